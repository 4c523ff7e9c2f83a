// Placeholder replacement and the line-by-line rewrite of template files.
//
// Lines are read and rewritten whole, whatever their length, so a
// placeholder is always replaced wherever it stands in its line; memory
// grows with the longest line, not with the file. Every read, write and
// close is checked: a rewrite never ends in a cut file reported as done.
// Tested by tests/rewrite_test.cc.
#include <cstring>

#include "core/generation.h"
#include "platform/host.h"

namespace {

// The first occurrence of the placeholder in [first, last), or nullptr.
const char* find_placeholder(const char* first, const char* last, const std::string& placeholder) {
  const std::size_t size = placeholder.size();
  const char* text = placeholder.data();
  while (static_cast<std::size_t>(last - first) >= size) {
    first = static_cast<const char*>(std::memchr(first, text[0], (last - first) - size + 1));
    if (first == nullptr) return nullptr;
    // The last character first: it turns most false starts away cheaply.
    if (first[size - 1] == text[size - 1] && std::memcmp(first + 1, text + 1, size - 1) == 0)
      return first;
    ++first;
  }
  return nullptr;
}

// Copies [in, found) to out, then the value after it, for each occurrence
// from `found` on, searching [in, last); returns the end of what was
// written. `out` never passes `in`, so the text is rewritten in place.
char* put_values(char* out, const char* in, const char* found, const char* last,
                 const std::string& placeholder, const std::string& value) {
  while (found != nullptr) {
    std::size_t kept = static_cast<std::size_t>(found - in);
    if (out != in) std::memmove(out, in, kept);
    out += kept;
    std::memcpy(out, value.data(), value.size());
    out += value.size();
    in = found + placeholder.size();
    found = find_placeholder(in, last, placeholder);
  }
  std::size_t rest = static_cast<std::size_t>(last - in);
  if (out != in) std::memmove(out, in, rest);
  return out + rest;
}

// Widens a line of old_size bytes whose occurrences start at the offsets
// given, from its end towards its front: each piece of text moves once to
// its final place, and each value goes in before it.
void put_values_backwards(char* data, std::size_t old_size, const std::size_t* offsets,
                          std::size_t count, const std::string& placeholder,
                          const std::string& value) {
  char* out = data + old_size + count * (value.size() - placeholder.size());
  const char* in = data + old_size;
  while (count-- > 0) {
    const char* after = data + offsets[count] + placeholder.size();
    std::size_t kept = static_cast<std::size_t>(in - after);
    out -= kept;
    std::memmove(out, after, kept);
    out -= value.size();
    std::memcpy(out, value.data(), value.size());
    in = data + offsets[count];
  }
}

// Occurrences that a longer value replaces without a second search.
constexpr std::size_t kRememberedOccurrences = 64;

}  // namespace

// The line is rewritten in place, so a line of any length costs no memory
// beyond itself. A value no longer than the placeholder is written over it
// from the front. For a longer one the occurrences are counted and the line
// is widened once; with few occurrences their remembered offsets let the
// text move from the back, otherwise everything from the first occurrence
// is moved to the end of the widened line and written back to the front
// with the values put in.
void replace_token(std::string* line, const std::string& placeholder, const std::string& value) {
  if (placeholder.empty()) return;
  char* data = &(*line)[0];
  const char* end = data + line->size();
  const char* found = find_placeholder(data, end, placeholder);
  if (found == nullptr) return;
  std::size_t head = static_cast<std::size_t>(found - data);
  if (value.size() <= placeholder.size()) {
    char* last = put_values(data + head, found, found, end, placeholder, value);
    line->resize(static_cast<std::size_t>(last - data));
    return;
  }
  std::size_t offsets[kRememberedOccurrences] = {};
  std::size_t count = 0;
  for (const char* at = found; at != nullptr;
       at = find_placeholder(at + placeholder.size(), end, placeholder)) {
    if (count < kRememberedOccurrences) offsets[count] = static_cast<std::size_t>(at - data);
    ++count;
  }
  std::size_t old_size = line->size();
  std::size_t growth = count * (value.size() - placeholder.size());
  line->resize(old_size + growth);
  data = &(*line)[0];
  if (count <= kRememberedOccurrences) {
    put_values_backwards(data, old_size, offsets, count, placeholder, value);
    return;
  }
  std::memmove(data + head + growth, data + head, old_size - head);
  const char* moved = data + head + growth;
  put_values(data + head, moved, moved, data + old_size + growth, placeholder, value);
}

RewriteStatus rewrite_template(const std::string& template_path,
                               const std::string& destination_path, const TokenList& tokens) {
  TextReader reader;
  if (!open_text_reader(template_path, &reader)) return RewriteStatus::template_not_opened;
  TextWriter writer;
  if (!open_text_writer(destination_path, &writer)) {
    close_text_reader(&reader);
    return RewriteStatus::destination_not_opened;
  }
  RewriteStatus status = RewriteStatus::done;
  std::string line;
  for (;;) {
    ReadStatus read = read_text_line(&reader, &line);
    if (read == ReadStatus::end) break;
    if (read == ReadStatus::error) {
      status = RewriteStatus::template_not_read;
      break;
    }
    for (const Token& token : tokens) replace_token(&line, token.placeholder, token.value);
    if (!write_text(&writer, line)) {
      status = RewriteStatus::destination_not_written;
      break;
    }
  }
  close_text_reader(&reader);
  // A destination whose template or writes failed is never put in place.
  if (status != RewriteStatus::done)
    discard_text_writer(&writer);
  else if (!close_text_writer(&writer))
    status = RewriteStatus::destination_not_written;
  return status;
}
