// The test hook, read from the environment; see test_hook.h.
#include "core/test_hook.h"

#include <cstdlib>

TestInterruption test_interruption() {
  TestInterruption hook;
  const char* value = std::getenv("MAKEPROJECT_TEST_HOOK_INTERRUPT");
  if (value == nullptr) return hook;
  std::string text = value;
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return hook;
  hook.step = std::atoi(text.substr(0, colon).c_str());
  hook.signal = text.substr(colon + 1);
  return hook;
}
