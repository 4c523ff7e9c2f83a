// The console: answers, prompts and messages over the standard streams.
//
// All input goes through the host's one input buffer (stdin's own, or on
// Windows a console's), one byte at a time, so the wizard's answers,
// wait_for_key and the interpreter's questions share one stream and see one
// another's leftovers exactly as "%d" and "%s" leave them.
// A path or name answer may hold blanks within double quotes. Answers typed
// at a terminal are also taken a line at a time (next_typed_answer), so
// that the wizard can tell an empty line from the line end of an answer.
// Tested by tests/console_test.cc.
#include "platform/console.h"

#include <cstdint>
#include <cstdio>

#include "platform/interruptions.h"
#include "platform/path_split.h"

namespace {

bool output_failed = false;
bool unattended = false;

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next byte, or EOF at the end of input. After an interruption every
// read ends as at the end of input: a read broken off by the signal (EINTR,
// the handler being installed without SA_RESTART) comes back as EOF and is
// not taken up again, and no later read waits.
int next_char() {
  if (host_interruption() != 0) return EOF;
  return host_read_byte();
}

void unread_char(int c) {
  if (c != EOF) host_unread_byte(c);
}

// Skips white space; returns the first other character (or EOF), unread.
int skip_blanks() {
  if (std::fflush(stdout) != 0) output_failed = true;
  int c = next_char();
  while (is_blank(c)) c = next_char();
  return c;
}

}  // namespace

void write_out(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) output_failed = true;
}

void write_out_line(const std::string& text) {
  write_out(text);
  if (std::fputc('\n', stdout) == EOF) output_failed = true;
}

void flush_out() {
  if (std::fflush(stdout) != 0) output_failed = true;
}

bool standard_output_failed() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) output_failed = true;
  return output_failed;
}

void write_err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

NumberStatus read_number(int* value) {
  int c = skip_blanks();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = next_char();
  }
  if (c < '0' || c > '9') {
    unread_char(c);  // like "%d", a lone sign is consumed and lost
    return NumberStatus::none;
  }
  // Accumulate as a negative number, which reaches INT32_MIN as well.
  std::int64_t magnitude = 0;
  bool too_large = false;
  while (c >= '0' && c <= '9') {
    if (!too_large) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > std::int64_t{INT32_MAX} + 1) too_large = true;
    }
    c = next_char();
  }
  unread_char(c);
  std::int64_t number = negative ? -magnitude : magnitude;
  if (too_large || number > INT32_MAX || number < INT32_MIN) return NumberStatus::out_of_range;
  *value = static_cast<int>(number);
  return NumberStatus::number;
}

namespace {

// A word up to the next white space. With `quotes` a word that begins
// with a double quote holds everything up to the next one, blanks too, and
// goes on after it to the next white space; those two quotes are dropped,
// every other one is kept. A quote left open ends at the end of the line,
// as a typed answer does.
WordStatus take_word(std::string* word, std::size_t max_length, bool quotes) {
  int c = skip_blanks();
  if (c == EOF) return WordStatus::none;
  std::string taken;
  bool too_long = false;
  bool quoted = quotes && c == '"';
  if (quoted) c = next_char();
  while (c != EOF && (quoted ? c != '\n' && c != '\r' : !is_blank(c))) {
    if (quoted && c == '"')
      quoted = false;
    else if (taken.size() < max_length)
      taken.push_back(static_cast<char>(c));
    else
      too_long = true;
    c = next_char();
  }
  unread_char(c);
  *word = taken;
  return too_long ? WordStatus::too_long : WordStatus::word;
}

}  // namespace

WordStatus read_word(std::string* word, std::size_t max_length) {
  return take_word(word, max_length, false);
}

WordStatus read_answer_word(std::string* word, std::size_t max_length) {
  return take_word(word, max_length, true);
}

namespace {

bool is_line_blank(int c) { return c != '\n' && c != EOF && is_blank(c); }

}  // namespace

TypedLine next_typed_answer(bool after_answer) {
  if (std::fflush(stdout) != 0) output_failed = true;
  int c = next_char();
  if (after_answer) {
    while (is_line_blank(c)) c = next_char();
    if (c == '\n') c = next_char();
  }
  while (is_line_blank(c)) c = next_char();
  if (c == '\n') return TypedLine::empty;
  if (c == EOF) return TypedLine::end;
  unread_char(c);
  return TypedLine::answer;
}

void skip_line() {
  int c = next_char();
  while (c != '\n' && c != EOF) c = next_char();
}

void wait_for_key() {
  std::fflush(stdout);
  if (!unattended) next_char();
}

void set_unattended() { unattended = true; }

bool console_unattended() { return unattended; }

OverwriteAnswer ask_overwrite(const std::string& question) {
  if (unattended) return OverwriteAnswer::no;
  for (;;) {
    write_out(question);
    std::string word;
    if (read_word(&word, 16) == WordStatus::none) return OverwriteAnswer::no;
    char c = upper_case(word.substr(0, 1))[0];
    if (c == 'Y') return OverwriteAnswer::yes;
    if (c == 'N') return OverwriteAnswer::no;
    if (c == 'A') return OverwriteAnswer::all;
  }
}
