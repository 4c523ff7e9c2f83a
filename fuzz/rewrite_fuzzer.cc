// Fuzzes the template rewrite: arbitrary template bytes and token lists go
// through rewrite_template on a scratch disk, and the file it writes is
// compared byte for byte with a deliberately plain second implementation
// (whole file in memory, one character at a time, explicit comparisons) and
// with the CR LF rules of the text files: every LF on disk follows a CR, and
// with nothing replaced the output is the input with each lone LF made
// CR LF (CR LF and lone CR kept).
//
// Input: byte 0 gives the token count (low 3 bits, 0 to 7) and how many
// times the template is repeated (high 5 bits, 1 to 32, so templates cross
// the reader's and writer's 64 KiB buffers); then per token a length byte
// and the placeholder, a length byte and the value; the rest is the
// template. Run longer with
//   build-fuzz/fuzz/rewrite_fuzzer -max_total_time=600 fuzz/corpus/rewrite
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/rewrite.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string g_template_path;  // in the scratch folder
std::string g_destination_path;

// Reads `size` bytes from the front of the input, fewer at its end.
std::string take(const uint8_t** data, size_t* left, size_t size) {
  if (size > *left) size = *left;
  std::string bytes(reinterpret_cast<const char*>(*data), size);
  *data += size;
  *left -= size;
  return bytes;
}

// One length byte from the front of the input; 0 at its end.
size_t take_length(const uint8_t** data, size_t* left) {
  if (*left == 0) return 0;
  size_t length = **data;
  ++*data;
  --*left;
  return length;
}

// Every occurrence of placeholder replaced by value, scanning left to right
// and comparing character by character; a replaced stretch is skipped whole.
std::string replace_plainly(const std::string& text, const std::string& placeholder,
                            const std::string& value) {
  if (placeholder.empty()) return text;
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    bool match = i + placeholder.size() <= text.size();
    for (size_t k = 0; match && k < placeholder.size(); ++k)
      if (text[i + k] != placeholder[k]) match = false;
    if (match) {
      result += value;
      i += placeholder.size();
    } else {
      result += text[i];
      ++i;
    }
  }
  return result;
}

// What the rewrite must write: the file cut into lines after each LF, a
// CR LF at a line's end taken as LF, the tokens applied in their order, and
// every LF written as CR LF.
std::string expected_rewrite(const std::string& file, const TokenList& tokens) {
  std::string out;
  size_t i = 0;
  while (i < file.size()) {
    std::string line;
    while (i < file.size()) {
      char c = file[i++];
      line += c;
      if (c == '\n') break;
    }
    size_t n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') line.erase(n - 2, 1);
    for (const Token& token : tokens) line = replace_plainly(line, token.placeholder, token.value);
    for (char c : line) {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  return out;
}

// The input with each LF that does not follow a CR made CR LF.
std::string with_crlf(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) out += '\r';
    out += file[i];
  }
  return out;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void remove_scratch() {
  std::error_code error;
  fs::remove_all(fs::path(g_template_path).parent_path(), error);
}

[[noreturn]] void fail(const char* what, const TokenList& tokens, const std::string& file,
                       const std::string& expected, const std::string& written) {
  std::fprintf(stderr, "rewrite_fuzzer: %s\n", what);
  for (const Token& token : tokens)
    std::fprintf(stderr, "  token '%s' -> '%s'\n", printable(token.placeholder).c_str(),
                 printable(token.value).c_str());
  std::fprintf(stderr, "  template: '%s'\n  expected: '%s'\n  written:  '%s'\n",
               printable(file.substr(0, 400)).c_str(), printable(expected.substr(0, 400)).c_str(),
               printable(written.substr(0, 400)).c_str());
  remove_scratch();
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "makeproject-rewrite-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("rewrite_fuzzer: mkdtemp");
    std::exit(1);
  }
  g_template_path = pattern + "/template.txt";
  g_destination_path = pattern + "/written.txt";
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned header = data[0];
  ++data;
  --size;
  TokenList tokens;
  for (unsigned t = 0; t < (header & 7u) && size > 0; ++t) {
    Token token;
    token.placeholder = take(&data, &size, take_length(&data, &size));
    token.value = take(&data, &size, take_length(&data, &size));
    tokens.push_back(token);
  }
  std::string piece = take(&data, &size, size);
  std::string file;
  for (unsigned r = 0; r < 1 + (header >> 3); ++r) file += piece;

  write_bytes(g_template_path, file);
  RewriteStatus status = rewrite_template(g_template_path, g_destination_path, tokens);
  std::string written = read_bytes(g_destination_path);
  std::string expected = expected_rewrite(file, tokens);
  if (status != RewriteStatus::done) fail("the rewrite did not succeed", tokens, file, "", written);
  if (written != expected)
    fail("the rewrite differs from the plain implementation", tokens, file, expected, written);
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r'))
      fail("an LF on disk without its CR", tokens, file, expected, written);
  // The same template with no tokens: only the line ends may change.
  status = rewrite_template(g_template_path, g_destination_path, TokenList());
  written = read_bytes(g_destination_path);
  if (status != RewriteStatus::done || written != with_crlf(file))
    fail("with nothing replaced, the line ends came out wrong", {}, file, with_crlf(file), written);
  return 0;
}
