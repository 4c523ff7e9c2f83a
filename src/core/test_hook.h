// The test hook of a run's steps: MAKEPROJECT_TEST_HOOK_INTERRUPT=<step>:<signal>
// raises the interruption just before that step, counted from 1 over the
// steps that run (one past the last: after it), so that the tests can stop
// a generation or an update at every step boundary. Unset, it does nothing.
// Used by execution.cc and update_apply.cc; tested end to end by
// tests/undo_e2e_test.cc and tests/update_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_TEST_HOOK_H_
#define MAKEPROJECT_CORE_TEST_HOOK_H_

#include <string>

struct TestInterruption {
  int step = 0;  // 0: none
  std::string signal;
};

// The hook as the environment sets it.
TestInterruption test_interruption();

#endif  // MAKEPROJECT_CORE_TEST_HOOK_H_
