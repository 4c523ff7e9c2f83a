// Stands in for makeproject in the Wine suite: the harness starts it in the
// package's build folder, with the answers on standard input and any
// arguments, and it runs Wine with makeproject.exe, which inherits all of
// that and the Wine settings of the environment. The exit status is
// makeproject.exe's.
//
// A run must not hang the suite: Wine's interpreter asks its questions again
// and again once input has ended, printing each time, so a case that meets
// one by mistake would run until the suite's own time is up and fill the
// disk on the way. Both output streams therefore pass through here: the
// run is ended at once, with its whole process group, when it has run
// kLongestRunSeconds or printed more than kMostOutputBytes. The runner then
// writes one line on standard error naming the cause and exits with
// kCutStatus, which no run of makeproject.exe returns; what the run printed
// until then has been passed on, its end included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kLongestRunSeconds = 30;
constexpr long kMostOutputBytes = 1L << 20;
constexpr int kCutStatus = 125;

long long now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool write_all(int fd, const char* bytes, ssize_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, static_cast<size_t>(size));
    if (written <= 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

// Starts Wine in a process group of its own, its output streams on the two
// pipes' write ends, with the runner's own arguments for makeproject.exe.
pid_t start_wine(int out_pipe[2], int err_pipe[2], char** arguments) {
  pid_t child = fork();
  if (child != 0) return child;
  setpgid(0, 0);
  dup2(out_pipe[1], 1);
  dup2(err_pipe[1], 2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
  std::vector<char*> argv = {const_cast<char*>(MAKEPROJECT_WINE64),
                             const_cast<char*>(MAKEPROJECT_WINDOWS_BINARY)};
  for (char** argument = arguments; *argument != nullptr; ++argument) argv.push_back(*argument);
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

int cut(pid_t child, const char* why) {
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::fprintf(stderr, "\nwine_runner: run ended: %s\n", why);
  return kCutStatus;
}

// Passes on what is waiting on one stream, and forgets a stream that has
// ended; false once the run has printed too much.
bool pass_on(pollfd* stream, int to, long* printed) {
  char bytes[4096];
  ssize_t got;
  while (stream->fd >= 0 && (got = read(stream->fd, bytes, sizeof bytes)) != 0) {
    if (got < 0) return true;  // nothing more for now
    write_all(to, bytes, got);
    *printed += got;
    if (*printed > kMostOutputBytes) return false;
  }
  if (stream->fd >= 0) close(stream->fd);
  stream->fd = -1;
  return true;
}

}  // namespace

// The end of the run is the end of Wine's own process: a Wine server that a
// run starts inherits the pipes and may hold them open after it.
int main(int, char** argv) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return 127;
  pid_t child = start_wine(out_pipe, err_pipe, argv + 1);
  if (child < 0) return 127;
  setpgid(child, child);  // here too: the group must exist before a kill
  close(out_pipe[1]);
  close(err_pipe[1]);
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  long printed = 0;
  const long long deadline = now_ms() + kLongestRunSeconds * 1000LL;
  for (;;) {
    int wait_status = 0;
    bool ended = waitpid(child, &wait_status, WNOHANG) == child;
    if (!pass_on(&streams[0], 1, &printed) || !pass_on(&streams[1], 2, &printed))
      return cut(child, "more output than a run may print");
    if (ended) return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 127;
    long long left = deadline - now_ms();
    if (left <= 0) return cut(child, "no end within the time a run may take");
    // Woken by output; the end of the process is looked for every 20 ms.
    poll(streams, 2, static_cast<int>(left < 20 ? left : 20));
  }
}
