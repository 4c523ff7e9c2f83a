// Writes the inputs of the whole-process benchmarks (run.sh):
//   bench_inputs template <file> <megabytes>     template lines
//   bench_inputs long-line <file> <megabytes>    one line of placeholders
//   bench_inputs sources <src folder> <files> <megabytes>
// The sources go below <src folder>/common, drivers and quorlink (two, six
// and two files in ten), spread over 25 subfolders each, a third of them one
// level deeper; file sizes vary from half to one and a half of the average.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

bool write_bytes(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Template lines in pieces of 8 MB, so that memory stays small.
bool write_template(const fs::path& path, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string piece;
  std::size_t written = 0, number = 0;
  bool ok = true;
  while (ok && written < bytes) {
    piece.clear();
    while (piece.size() < 8 * kMegabyte && written + piece.size() < bytes)
      append_template_line(number++, &piece);
    ok = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    written += piece.size();
  }
  return std::fclose(file) == 0 && ok;
}

bool write_sources(const fs::path& src, std::size_t files, std::size_t bytes) {
  static const char* const kTop[10] = {"common",  "common",  "drivers", "drivers",  "drivers",
                                       "drivers", "drivers", "drivers", "quorlink", "quorlink"};
  std::size_t average = bytes / files;
  for (std::size_t i = 0; i < files; ++i) {
    fs::path folder = src / kTop[i % 10];
    std::size_t sub = (i / 10) % 25;
    if (sub != 0) folder /= "mod" + std::to_string(sub);
    if (sub != 0 && (i / 250) % 3 == 0) folder /= "impl";
    std::error_code error;
    fs::create_directories(folder, error);
    std::size_t size = average / 2 + (i * 7919) % average;
    std::string name = "qnv_module" + std::to_string(i) + (i % 2 == 0 ? ".c" : ".h");
    if (error || !write_bytes(folder / name, source_text(i, size))) return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_inputs template <file> <megabytes>\n"
               "       bench_inputs long-line <file> <megabytes>\n"
               "       bench_inputs sources <src folder> <files> <megabytes>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string what = argv[1];
  bool ok;
  if (what == "template" && argc == 4) {
    ok = write_template(argv[2], std::strtoull(argv[3], nullptr, 10) * kMegabyte);
  } else if (what == "long-line" && argc == 4) {
    ok = write_bytes(argv[2], long_line_text(std::strtoull(argv[3], nullptr, 10) * kMegabyte));
  } else if (what == "sources" && argc == 5) {
    std::size_t files = std::strtoull(argv[3], nullptr, 10);
    ok =
        files > 0 && write_sources(argv[2], files, std::strtoull(argv[4], nullptr, 10) * kMegabyte);
  } else {
    return usage();
  }
  if (!ok) std::perror(argv[2]);
  return ok ? 0 : 1;
}
