// Interruptions on POSIX hosts: SIGINT, SIGTERM and SIGHUP recorded by a
// handler, never acted on, until the program has undone its run and ends
// itself by the signal it got. The command lines themselves run in-process
// (commands.h: interpreter_posix.cc). Tested end to end by
// tests/undo_e2e_test.cc.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/interruptions.h"

namespace {

// The first interruption caught; later ones add nothing. An atomic, since
// the interpreter's copying threads read it while the handler may write it.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler writes it");

void note_signal(int number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, number);
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

// Without SA_RESTART, so that a read waiting for an answer returns at once
// and the run can be undone instead of waiting for a key nobody presses.
void host_catch_interruptions() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int number : kInterruptions) sigaction(number, &action, nullptr);
}

int host_interruption() { return caught_signal.load(); }

// Nothing waits for the undo here: a signal's handler only records it.
void host_interruption_undone() {}

void host_end_by_interruption(int interruption) {
  std::fflush(stdout);
  std::fflush(stderr);
  signal(interruption, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interruption);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(interruption);
  _exit(128 + interruption);
}

bool host_raise_for_test_hook(const std::string& name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"KILL", SIGKILL}};
  for (const auto& row : kSignals)
    if (name == row.name) return raise(row.number) == 0;
  return false;
}
