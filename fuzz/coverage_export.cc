// Linked into makeproject_covered, the makeproject that the dialogue fuzzer
// runs: the program itself (its own main and libraries, built with the
// fuzzer's coverage counters) plus this unit, which hands the counters to
// the fuzzer when the program exits. The fuzzer names an open file in
// MAKEPROJECT_COVERAGE_FD and reads the counters back from it after the
// run; without that variable the program runs as it always does.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

struct CounterRange {
  uint8_t* start;
  uint8_t* stop;
};
CounterRange g_ranges[8];  // one a module that registers counters
int g_range_count = 0;

void export_counters() {
  const char* fd_text = getenv("MAKEPROJECT_COVERAGE_FD");
  if (fd_text == nullptr) return;
  int fd = atoi(fd_text);
  off_t at = 0;
  for (int i = 0; i < g_range_count; ++i) {
    size_t size = static_cast<size_t>(g_ranges[i].stop - g_ranges[i].start);
    if (pwrite(fd, g_ranges[i].start, size, at) != static_cast<ssize_t>(size)) return;
    at += static_cast<off_t>(size);
  }
}

}  // namespace

// Called by the instrumentation for each module before main; replaces the
// sanitizer runtime's empty default.
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop) {
  if (g_range_count == 0) atexit(export_counters);
  if (g_range_count < 8) g_ranges[g_range_count++] = {start, stop};
}
