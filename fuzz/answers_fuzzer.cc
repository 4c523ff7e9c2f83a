// Fuzzes the answers file's reader and writer with the same bytes.
//
// As a text: parse_answers never fails on its own (no crash, no sanitizer
// finding) and, where it reads the text, writing what it read and reading
// that again gives the same answers and files, and the same bytes when
// written once more.
//
// As values: the bytes, cut at NUL bytes, become the answers and the
// files' paths (any bytes: a POSIX name need not be UTF-8); what the writer
// makes of them is read back as they were, every path the reader would
// refuse left out beforehand.
// Run longer with
//   build-fuzz/fuzz/answers_fuzzer -max_total_time=600 fuzz/corpus/answers
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/answers.h"
#include "core/generation.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& input, const std::string& detail) {
  std::fprintf(stderr, "answers_fuzzer: %s\n  input:  '%s'\n  detail: '%s'\n", what,
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

std::string written(const AnswersFile& answers) {
  AnswersWriter writer;
  std::string text = answers_opening(answers.version, answers.answers);
  for (const AnsweredFile& file : answers.files) text += answers_file_line(&writer, file);
  return text + answers_closing(&writer);
}

bool same(const AnswersFile& a, const AnswersFile& b) {
  if (a.version != b.version || a.answers.template_name != b.answers.template_name ||
      a.answers.project_name != b.answers.project_name ||
      a.answers.debugger != b.answers.debugger || a.answers.device != b.answers.device ||
      a.answers.project_option != b.answers.project_option || a.files.size() != b.files.size())
    return false;
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].path != b.files[i].path || a.files[i].hash != b.files[i].hash) return false;
  return true;
}

// What the reader refuses of a path, said plainly.
bool path_allowed(const std::string& path) {
  if (path.empty() || path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':'))
    return false;
  std::string component;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') {
      component += path[at];
      continue;
    }
    if (component.empty() || component == "." || component == "..") return false;
    component.clear();
  }
  return true;
}

void check_text(const std::string& input) {
  AnswersFile read;
  std::string error;
  if (!parse_answers(input, &read, &error)) {
    if (error.empty()) fail("refused without a reason", input, "");
    return;
  }
  const std::string text = written(read);
  AnswersFile again;
  if (!parse_answers(text, &again, &error)) fail("what was read does not read back", input, error);
  if (!same(read, again)) fail("what was read reads back otherwise", input, text);
  if (written(again) != text) fail("writing twice gives other bytes", input, text);
}

void check_values(const std::string& input) {
  std::vector<std::string> parts(1);
  for (char c : input) {
    if (c == '\0')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  parts.resize(std::max<std::size_t>(parts.size(), 5));
  AnswersFile answers;
  answers.version = parts[0];
  answers.answers = {parts[1], parts[2], parts[3], parts[4],
                     parts[0].size() % 2 == 0 ? kProjectInPackage : kProjectStandalone};
  for (std::size_t i = 5; i < parts.size(); ++i)
    if (path_allowed(parts[i])) answers.files.push_back({parts[i], "0123456789abcdef"});
  AnswersFile read;
  std::string error;
  const std::string text = written(answers);
  if (!parse_answers(text, &read, &error)) fail("a written file is refused", input, error);
  if (!same(answers, read)) fail("a written file reads back otherwise", input, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_text(input);
  check_values(input);
  return 0;
}
