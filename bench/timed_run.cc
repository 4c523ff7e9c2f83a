// Runs one command for run.sh's copies and tells what it took, finer than
// GNU time, whose wall time is in hundredths of a second and whose own
// start is charged to the command: the clock here runs from just before the
// fork to the end of the wait, so a run of a few milliseconds is told
// within some microseconds, and every contender is charged the same.
//   timed_run <report> <folder> <input> <output> <errors> <command> [argument...]
// The command runs in <folder> with its standard streams from and to the
// three files; <report> gets one line: wall time and CPU time (user and
// system) in microseconds, and the peak resident memory in KB. Its status
// is the command's (127 where it could not be started, 128 + the signal
// that ended it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

long long microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

// In the child: the folder and the streams, then the command.
[[noreturn]] void start(char** argv) {
  const char* files[3] = {argv[3], argv[4], argv[5]};
  const int flags[3] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC};
  for (int stream = 0; stream < 3; ++stream) {
    int fd = open(files[stream], flags[stream] | O_CLOEXEC, 0666);
    if (fd < 0 || dup2(fd, stream) < 0) _exit(127);
  }
  if (chdir(argv[2]) != 0) _exit(127);
  execvp(argv[6], argv + 6);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: timed_run <report> <folder> <input> <output> <errors> <command> "
                 "[argument...]\n");
    return 2;
  }
  auto begin = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 127;
  }
  if (child == 0) start(argv);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 127;
    }
  }
  auto end = std::chrono::steady_clock::now();
  long long wall = std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count();
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror(argv[1]);
    return 127;
  }
  std::fprintf(report, "%lld %lld %ld\n", wall,
               microseconds(usage.ru_utime) + microseconds(usage.ru_stime), usage.ru_maxrss);
  std::fclose(report);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
