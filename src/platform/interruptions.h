// Interruptions: what an interruption does to a run, and to the command
// it is running (commands.h).
//
// While a project is being made, an interruption (SIGINT, SIGTERM or SIGHUP
// on POSIX; Ctrl+C, Ctrl+Break or the console closing on Windows) must not
// end the program half-way: it is recorded instead, the running command
// stops at its next safe point, and the program removes what the run made
// before it ends as the interruption would have ended it.
//
// On POSIX interruptions_posix.cc catches the signals; on Windows
// interruptions_windows.cc records the console's events, and ends the
// command job (commands.h) of a console that is closing. Tested end to
// end by tests/undo_e2e_test.cc and the Wine suite.
#ifndef MAKEPROJECT_PLATFORM_INTERRUPTIONS_H_
#define MAKEPROJECT_PLATFORM_INTERRUPTIONS_H_

#include <string>

// From now on the interruptions above are recorded, not acted on. A read
// that waits for an answer returns as at the end of input when one comes.
void host_catch_interruptions();

// The interruption recorded since host_catch_interruptions (the signal's
// number: SIGINT, SIGTERM, SIGHUP; on Windows SIGINT for Ctrl+C, SIGBREAK
// for Ctrl+Break, SIGTERM for the console closing), or 0.
int host_interruption();

// Says that the program has undone its run after an interruption. On
// Windows a console that is closing ends the program once its handler
// returns, and the handler waits for this (within the few seconds the
// system allows); on POSIX nothing waits for it.
void host_interruption_undone();

// Ends the program as the recorded interruption would have ended it: the
// signal's default action on POSIX (so the parent sees the signal), the
// status of a console interruption on Windows.
[[noreturn]] void host_end_by_interruption(int interruption);

// Test hook: raises the interruption named "INT", "TERM", "HUP" or "KILL"
// in the program itself, as if it had come from outside (on Windows the
// first three are recorded as the console's, "KILL" ends the process at
// once). False for any other name.
bool host_raise_for_test_hook(const std::string& name);

#endif  // MAKEPROJECT_PLATFORM_INTERRUPTIONS_H_
