// The command interpreter of the POSIX host (interpreter_posix.cc), which
// host_run_command runs each line through; declared for the tests and the
// fuzzers, which run lines through it directly.
#ifndef MAKEPROJECT_PLATFORM_INTERPRETER_POSIX_H_
#define MAKEPROJECT_PLATFORM_INTERPRETER_POSIX_H_

#include <string>

// Runs one MD, COPY or XCOPY command line in-process and returns its status,
// printing and asking what the Windows interpreter would.
int interpret_command(const std::string& line);

#endif  // MAKEPROJECT_PLATFORM_INTERPRETER_POSIX_H_
