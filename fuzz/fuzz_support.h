// What the fuzzers share: a failing input shown as readable text.
#ifndef MAKEPROJECT_FUZZ_FUZZ_SUPPORT_H_
#define MAKEPROJECT_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <string>

// The bytes as text: printable ASCII as it is, everything else (and the
// backslash) as \xNN.
inline std::string printable(const std::string& bytes) {
  std::string text;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

#endif  // MAKEPROJECT_FUZZ_FUZZ_SUPPORT_H_
