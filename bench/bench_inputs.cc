// Writes the inputs of the whole-process benchmarks (run.sh):
//   bench_inputs template <file> <megabytes>     template lines
//   bench_inputs long-line <file> <megabytes>    one line of placeholders
//   bench_inputs sources <src folder> <files> <megabytes>
//   bench_inputs answers <standalone root> <template> <name>
// The answers file is the one a run writes for a standalone project just
// made, its debugger the first: every file of the project's own folders and
// the shared sources, each with the hash of its bytes, for the runs that
// write none themselves.
// The sources go below <src folder>/common, drivers and quorlink (two, six
// and two files in ten), spread over 25 subfolders each, a third of them one
// level deeper; file sizes vary from half to one and a half of the average.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_text.h"
#include "core/answers.h"
#include "core/generation.h"
#include "platform/content_hash.h"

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

// The answers file of the standalone project <template>/<name> just made
// below `root`.
bool write_answers(const fs::path& root, const std::string& tpl, const std::string& name) {
  const std::string project = "build/" + tpl + "/projects/" + name + "/";
  const std::string sources = "src/projects/" + name + "/";
  std::vector<AnsweredFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().lexically_relative(root).generic_string();
    const bool shared = path.compare(0, 4, "src/") == 0 && path.compare(0, 13, "src/projects/") != 0;
    if (path.compare(0, project.size(), project) != 0 &&
        path.compare(0, sources.size(), sources) != 0 && !shared)
      continue;
    std::FILE* file = std::fopen(entry.path().c_str(), "rb");
    if (file == nullptr) return false;
    ContentHash hash;
    content_hash_start(&hash);
    char piece[1 << 16];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
      content_hash_add(&hash, piece, got);
    std::fclose(file);
    files.push_back({path, content_hash_digits(hash)});
  }
  std::sort(files.begin(), files.end(),
            [](const AnsweredFile& a, const AnsweredFile& b) { return a.path < b.path; });
  AnswersWriter writer;
  std::string text = answers_opening(MAKEPROJECT_VERSION, {tpl, name, "jlink", "256k", kProjectStandalone});
  for (const AnsweredFile& file : files) text += answers_file_line(&writer, file);
  return write_bytes(root / project / kAnswersFileName, text + answers_closing(&writer));
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_inputs template <file> <megabytes>\n"
               "       bench_inputs long-line <file> <megabytes>\n"
               "       bench_inputs sources <src folder> <files> <megabytes>\n"
               "       bench_inputs answers <standalone root> <template> <name>\n");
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
  } else if (what == "answers" && argc == 5) {
    ok = write_answers(argv[2], argv[3], argv[4]);
  } else {
    return usage();
  }
  if (!ok) std::perror(argv[2]);
  return ok ? 0 : 1;
}
