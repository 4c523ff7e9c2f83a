// The console on POSIX hosts: standard input through the C library's
// buffered stdin, the arguments as main has them, and the two signals a
// write may raise (a reader of standard output gone, a file-size limit)
// turned into failures of that write. Tested by tests/console_test.cc and
// end to end.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

// The interpreter runs in-process and reads the program's own stream. A
// reader of standard output that goes away early must not end the program
// half-way through a project: the write fails instead, and is told at the
// end. A write beyond the file-size limit (ulimit -f) fails with EFBIG
// instead of ending the program, and the run is undone as on a full disk.
void host_prepare_console() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool host_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

int host_read_byte() { return std::getc(stdin); }

void host_unread_byte(int c) { std::ungetc(c, stdin); }

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}
