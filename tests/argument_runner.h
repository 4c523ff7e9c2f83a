// Runs a program with arguments, for the tests of the options and of the
// install: its standard input is a pipe that holds the given bytes and is
// closed at its far end (or no standard input at all), and what the pipe
// still holds after the run tells whether the program read any of it.
// Standard output and error go to files, so a long output never blocks.
#ifndef MAKEPROJECT_TESTS_ARGUMENT_RUNNER_H_
#define MAKEPROJECT_TESTS_ARGUMENT_RUNNER_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_support.h"

enum class Stdin {
  pipe,    // a pipe holding the input, its far end closed
  closed,  // file descriptor 0 closed
};

struct ArgumentRun {
  RunResult result;
  std::string unread;  // what the pipe still held when the program ended
};

// Runs `program` (a path, or a name looked up on PATH) in `folder`.
inline ArgumentRun run_with_arguments(const std::string& program, const fs::path& folder,
                                      const std::vector<std::string>& arguments,
                                      const std::string& input = "", Stdin mode = Stdin::pipe) {
  ArgumentRun run;
  ScratchFolder io;
  int in[2];
  // The input must fit the pipe's buffer, which holds at least 4 KB.
  if (input.size() > 4096 || pipe(in) != 0) return run;
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
  close(in[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int out = open((io.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((io.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    if (mode == Stdin::pipe)
      dup2(in[0], 0);
    else
      close(0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  char buffer[4096];
  for (ssize_t n; (n = read(in[0], buffer, sizeof buffer)) > 0;) run.unread.append(buffer, n);
  close(in[0]);
  run.result.out = read_file(io.path() / "out");
  run.result.err = read_file(io.path() / "err");
  run.result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

// True when a program of that name is on PATH.
inline bool on_path(const std::string& name) {
  return run_with_arguments("sh", ".", {"-c", "command -v \"$0\" >/dev/null", name})
             .result.status == 0;
}

#endif  // MAKEPROJECT_TESTS_ARGUMENT_RUNNER_H_
