// Text for the benchmarks: template lines of the kind an IDE project file
// holds, one long line full of placeholders, and shared source files. The
// same generator feeds the microbenchmarks and the whole-process runs, so
// both measure the same bytes. Every line ends in CR LF, as a template's
// lines do.
#ifndef MAKEPROJECT_BENCH_BENCH_TEXT_H_
#define MAKEPROJECT_BENCH_BENCH_TEXT_H_

#include <cstddef>
#include <string>

// The placeholders of the IAR EWARM project file and the values the
// benchmarks put in for them.
constexpr const char* kBenchProjectName = "benchproj";
constexpr const char* kBenchLinkerName = "QNVxxR256_flash.icf";

// Appends the template line with the given number (CR LF included) to *text.
// Lines are 40 to 130 bytes, 1.5 placeholders a line on average, and one
// line in eight carries none.
void append_template_line(std::size_t number, std::string* text);

// About `bytes` of template lines, whole lines only.
std::string template_text(std::size_t bytes);

// One line of about `bytes`, with "_template_" and "_linker_" every 30 to
// 60 bytes, closed by CR LF.
std::string long_line_text(std::size_t bytes);

// The contents of shared source file number `number`: C text of `bytes`
// bytes, its first line naming the file.
std::string source_text(std::size_t number, std::size_t bytes);

#endif  // MAKEPROJECT_BENCH_BENCH_TEXT_H_
