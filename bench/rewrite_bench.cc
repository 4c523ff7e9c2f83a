// Microbenchmarks of the placeholder replacement and the template rewrite.
//
// replace_token on single lines: a line without the placeholder (the common
// case), a typical line with two, and long lines full of them. rewrite_template
// on files of template lines and on one long line, written to a scratch
// folder under the system's temporary folder, with the IAR EWARM project
// file's token list. Bytes per second count the template's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_text.h"
#include "core/rewrite.h"

namespace fs = std::filesystem;

namespace {

const std::string kTemplate = "_template_";

void BM_ReplaceTokenNoMatch(benchmark::State& state) {
  const std::string line = "      <name>$PROJ_DIR$\\..\\..\\src\\drivers\\qnv_drv_gpio.c</name>\n";
  std::string work;
  for (auto _ : state) {
    work = line;
    replace_token(&work, kTemplate, kBenchProjectName);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ReplaceTokenNoMatch);

// A typical line with two occurrences; range(0) 0 puts in the shorter
// project name, 1 the longer linker file name (the line is widened).
void BM_ReplaceTokenTwoMatches(benchmark::State& state) {
  bool longer = state.range(0) == 1;
  const std::string line = longer ? "      <state>$PROJ_DIR$\\_linker_\\..\\_linker_</state>\n"
                                  : "      <state>$PROJ_DIR$\\..\\..\\src\\projects\\_template_\\"
                                    "_template_.c</state>\n";
  const std::string placeholder = longer ? "_linker_" : kTemplate;
  const std::string value = longer ? kBenchLinkerName : kBenchProjectName;
  std::string work;
  for (auto _ : state) {
    work = line;
    replace_token(&work, placeholder, value);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ReplaceTokenTwoMatches)->Arg(0)->Arg(1);

// A line of range(0) bytes with a placeholder every 30 to 60 bytes; range(1)
// as above.
void BM_ReplaceTokenLongLine(benchmark::State& state) {
  const std::string line = long_line_text(static_cast<std::size_t>(state.range(0)));
  bool longer = state.range(1) == 1;
  const std::string placeholder = longer ? "_linker_" : kTemplate;
  const std::string value = longer ? kBenchLinkerName : kBenchProjectName;
  std::string work;
  for (auto _ : state) {
    work = line;
    replace_token(&work, placeholder, value);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_ReplaceTokenLongLine)->ArgsProduct({{1 << 10, 1 << 16, 1 << 22}, {0, 1}});

// A scratch folder for the rewrite benchmarks, removed at exit.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("makeproject-bench-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const ScratchFolder& scratch() {
  static ScratchFolder folder;
  return folder;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

const TokenList kIarProjectTokens = {{"_template_", kBenchProjectName},
                                     {"_linker_", kBenchLinkerName}};

void run_rewrite(benchmark::State& state, const std::string& name, const std::string& text) {
  fs::path source = scratch().path() / (name + ".ewp");
  fs::path destination = scratch().path() / (name + ".out");
  write_file(source, text);
  for (auto _ : state) {
    if (rewrite_template(source.string(), destination.string(), kIarProjectTokens) !=
        RewriteStatus::done)
      state.SkipWithError("rewrite failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  fs::remove(source);
  fs::remove(destination);
}

void BM_RewriteTemplate(benchmark::State& state) {
  run_rewrite(state, "lines", template_text(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_RewriteTemplate)->Arg(1 << 16)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_RewriteTemplateLongLine(benchmark::State& state) {
  run_rewrite(state, "long_line", long_line_text(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_RewriteTemplateLongLine)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
