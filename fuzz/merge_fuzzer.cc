// Fuzzes the three-way merge. The input, cut at its first two NUL bytes, is
// base, ours and theirs. merge_texts never fails on its own (no crash, no
// sanitizer finding), and keeps diff3's plain laws:
//   - a side that changed nothing takes the other's text, cleanly;
//   - the same text on both sides is that text, cleanly;
//   - the sides swapped give as many conflicts, and where there is none,
//     the same text.
// Run longer with
//   build-fuzz/fuzz/merge_fuzzer -max_total_time=600 fuzz/corpus/merge
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/merge.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& input, const std::string& detail) {
  std::fprintf(stderr, "merge_fuzzer: %s\n  input:  '%s'\n  detail: '%s'\n", what,
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

void expect_clean(const std::string& input, const char* what, const std::string& base,
                  const std::string& ours, const std::string& theirs, const std::string& expected) {
  std::string merged;
  if (merge_texts(base, ours, theirs, &merged) != 0 || merged != expected)
    fail(what, input, merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string texts[3];
  int at = 0;
  for (char c : input) {
    if (c == '\0' && at < 2)
      ++at;
    else
      texts[at] += c;
  }
  const std::string &base = texts[0], &ours = texts[1], &theirs = texts[2];
  expect_clean(input, "a side that changed nothing does not give the other's", base, base, theirs,
               theirs);
  expect_clean(input, "a side that changed nothing does not give the other's", base, ours, base,
               ours);
  expect_clean(input, "the same text on both sides is not that text", base, ours, ours, ours);
  std::string merged, swapped;
  const std::size_t conflicts = merge_texts(base, ours, theirs, &merged);
  if (merge_texts(base, theirs, ours, &swapped) != conflicts)
    fail("the sides swapped give another number of conflicts", input, merged + "\n|\n" + swapped);
  if (conflicts == 0 && merged != swapped)
    fail("the sides swapped give another clean merge", input, merged + "\n|\n" + swapped);
  return 0;
}
