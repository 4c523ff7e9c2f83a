// The core's messages put together: a message with what it names put in
// for its "%s", and the failure exit that writes one and waits for a key.
// The texts themselves are the constants of messages.h. Tested by
// tests/placement_test.cc (the refusals of a plan, formatted) and end to
// end by tests/safety_e2e_test.cc and tests/wizard_e2e_test.cc (the failure
// exit, its message and its wait).
#include "core/messages.h"

#include "platform/host.h"

std::string formatted(const char* message, const std::string& argument) {
  std::string text = message;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::string formatted(const char* message, const std::string& first, const std::string& second) {
  std::string text = message;
  std::size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  text.replace(at, 2, first);
  at = text.find("%s", at + first.size());
  if (at != std::string::npos) text.replace(at, 2, second);
  return text;
}

std::string listed_with_and(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

int report_failure(const char* message, const std::string& argument) {
  write_err(formatted(message, argument));
  wait_for_key();
  return 1;
}
