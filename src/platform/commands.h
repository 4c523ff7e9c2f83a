// Commands: one of the program's command lines run through the host's
// interpreter. On POSIX the interpreter is the program's own, in-process:
// interpreter_posix.cc runs the line. On Windows interruptions_windows.cc
// hands it to cmd.exe in a job that the system ends with the program, and
// that an interruption ends too (interruptions.h). Tested by
// tests/interpreter_test.cc, and end to end by every suite.
#ifndef MAKEPROJECT_PLATFORM_COMMANDS_H_
#define MAKEPROJECT_PLATFORM_COMMANDS_H_

#include <string>

// Runs one command line through the host's command interpreter, waits for it
// and returns its status (0 is success). The console streams are flushed
// first, so that everything shows in order. Nothing the command does goes on
// after the program has ended, however it ended.
int host_run_command(const std::string& line);

#endif  // MAKEPROJECT_PLATFORM_COMMANDS_H_
