// Placeholder replacement and the streaming rewrite of template files.
//
// A template is rewritten as it is read, a piece at a time, whatever the
// length of its lines, so memory stays flat in the size of the file and of
// its longest line. The tokens work as a chain: each replaces its own
// placeholder in what the one before it passes on, and passes the result to
// the next (the last to the writer). So a value put in by one token is
// searched by the later ones, never by its own, exactly as if each line were
// rewritten whole with replace_token applied token by token. Each token
// holds back the few bytes at the end of what it has seen that could begin
// its placeholder, and finishes them with what comes next: a placeholder
// split between two reads, or between two pieces passed on, is replaced all
// the same. Where a placeholder holds an LF before its last byte, the
// template is passed on a line at a time and every token lets go of what it
// holds at each line end, as a placeholder never reaches over a line end.
// Every read, write and close is checked: a rewrite never ends in a cut file
// reported as done. Tested by tests/rewrite_test.cc, against the line-wise
// rewrite on generated templates.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/rewrite.h"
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

namespace {

// The chain of tokens a rewrite passes its text through.
struct TokenChain {
  const TokenList* tokens;
  std::vector<std::string> held;  // for each token, the end of what it has
                                  // seen that could begin its placeholder
  std::vector<std::string> out;   // for each token, its result not yet
                                  // passed on
  TextWriter* writer;
};

// A token's result is passed on once it holds this many bytes (and at the
// end of each text handed to it), so each stage sees long texts and a few
// calls, while memory stays a few times this.
constexpr std::size_t kPassOnSize = 1 << 14;

void pass_on(TokenChain* chain, std::size_t stage, const char* text, std::size_t size,
             bool line_end);

// Hands the stage's result so far to the next stage.
void pass_result(TokenChain* chain, std::size_t stage, bool line_end) {
  std::string& out = chain->out[stage];
  pass_on(chain, stage + 1, out.data(), out.size(), line_end);
  out.clear();
}

// Adds text to the stage's result; a long text with nothing before it goes
// on as it is, without a copy.
void put(TokenChain* chain, std::size_t stage, const char* text, std::size_t size) {
  std::string& out = chain->out[stage];
  if (out.empty() && size >= kPassOnSize) {
    pass_on(chain, stage + 1, text, size, false);
    return;
  }
  out.append(text, size);
  if (out.size() >= kPassOnSize) pass_result(chain, stage, false);
}

// Replaces the stage's placeholder in the text from its front: what comes
// before each occurrence and the value in its place go to the stage's
// result, then the rest up to the last bytes that could begin an occurrence
// that later text completes; returns where those begin.
std::size_t replace_in(TokenChain* chain, std::size_t stage, const char* text, std::size_t size) {
  const Token& token = (*chain->tokens)[stage];
  const std::size_t length = token.placeholder.size();
  std::size_t from = 0;
  for (const char* found;
       (found = find_placeholder(text + from, text + size, token.placeholder)) != nullptr;) {
    std::size_t at = static_cast<std::size_t>(found - text);
    put(chain, stage, text + from, at - from);
    put(chain, stage, token.value.data(), token.value.size());
    from = at + length;
  }
  std::size_t stop = size - std::min(size - from, length - 1);
  put(chain, stage, text + from, stop - from);
  return stop;
}

// Hands text to a stage of the chain (one past the last token: the
// writer), which passes its result on before it returns, all but what it
// holds. `line_end`: the text ends a line of the template, and the stage
// lets go of what it holds too.
void pass_on(TokenChain* chain, std::size_t stage, const char* text, std::size_t size,
             bool line_end) {
  if (chain->writer->failed) return;
  if (stage == chain->tokens->size()) {
    write_text(chain->writer, text, size);
    return;
  }
  std::string& held = chain->held[stage];
  const std::size_t length = (*chain->tokens)[stage].placeholder.size();
  if (length == 0 || (size == 0 && held.empty())) {
    pass_on(chain, stage + 1, text, size, line_end);
    return;
  }
  if (!held.empty()) {
    // An occurrence that begins in what is held ends within the first
    // length - 1 bytes of the text, so those are enough to settle it.
    const std::size_t before = held.size();
    held.append(text, std::min(size, length - 1));
    std::size_t stop = replace_in(chain, stage, held.data(), held.size());
    if (stop < before) {
      // The text was too short to settle it: all of it is held now.
      held.erase(0, stop);
      size = 0;
    } else {
      text += stop - before;
      size -= stop - before;
      held.clear();
    }
  }
  if (size > 0) {
    std::size_t stop = replace_in(chain, stage, text, size);
    held.assign(text + stop, size - stop);
  }
  if (line_end) {
    chain->out[stage] += held;
    held.clear();
  }
  pass_result(chain, stage, line_end);
}

// True when a placeholder holds an LF before its last byte: the text must
// then go through the chain a line at a time.
bool reaches_over_line_ends(const TokenList& tokens) {
  for (const Token& token : tokens) {
    const std::string& placeholder = token.placeholder;
    if (placeholder.size() > 1 && placeholder.find('\n') < placeholder.size() - 1) return true;
  }
  return false;
}

// A piece of the template into the chain, a line at a time where `by_line`.
void pass_piece(TokenChain* chain, const char* text, std::size_t size, bool by_line) {
  if (!by_line) {
    pass_on(chain, 0, text, size, false);
    return;
  }
  while (size > 0) {
    const void* found = std::memchr(text, '\n', size);
    std::size_t length = found ? static_cast<const char*>(found) - text + 1 : size;
    pass_on(chain, 0, text, length, found != nullptr);
    text += length;
    size -= length;
  }
}

// At the end of the template: what each stage holds, in the chain's order.
void finish_chain(TokenChain* chain) {
  for (std::size_t stage = 0; stage < chain->tokens->size(); ++stage) {
    chain->out[stage].swap(chain->held[stage]);
    pass_result(chain, stage, false);
  }
}

// The template from the open reader through the chain to the open writer;
// both are closed, and the writer's file put in place only when all went
// well, the hash of its bytes in *hash when given.
RewriteStatus rewrite_through(TextReader* reader, TextWriter* writer, const TokenList& tokens,
                              std::string* hash) {
  RewriteStatus status = RewriteStatus::done;
  TokenChain chain{&tokens, std::vector<std::string>(tokens.size()),
                   std::vector<std::string>(tokens.size()), writer};
  const bool by_line = reaches_over_line_ends(tokens);
  for (;;) {
    const char* piece = nullptr;
    std::size_t size = 0;
    ReadStatus read = read_text_piece(reader, &piece, &size);
    if (read == ReadStatus::end) break;
    if (read == ReadStatus::error) {
      status = RewriteStatus::template_not_read;
      break;
    }
    pass_piece(&chain, piece, size, by_line);
    if (writer->failed) break;
  }
  if (status == RewriteStatus::done) finish_chain(&chain);
  if (status == RewriteStatus::done && writer->failed)
    status = RewriteStatus::destination_not_written;
  close_text_reader(reader);
  // A destination whose template or writes failed is never put in place.
  if (status != RewriteStatus::done)
    discard_text_writer(writer);
  else if (!close_text_writer(writer, hash))
    status = RewriteStatus::destination_not_written;
  return status;
}

}  // namespace

RewriteStatus rewrite_template(const std::string& template_path,
                               const std::string& destination_path, const TokenList& tokens,
                               std::string* hash) {
  TextReader reader;
  if (!open_text_reader(template_path, &reader)) return RewriteStatus::template_not_opened;
  TextWriter writer;
  if (!open_text_writer(destination_path, &writer)) {
    close_text_reader(&reader);
    return RewriteStatus::destination_not_opened;
  }
  return rewrite_through(&reader, &writer, tokens, hash);
}

RewriteStatus rewrite_template_bytes(const std::string& template_path, const TokenList& tokens,
                                     std::string* bytes) {
  bytes->clear();
  TextReader reader;
  if (!open_text_reader(template_path, &reader)) return RewriteStatus::template_not_opened;
  TextWriter writer;
  open_memory_writer(bytes, &writer);
  return rewrite_through(&reader, &writer, tokens, nullptr);
}
