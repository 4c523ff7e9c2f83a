// Reading answers the way "%d" and "%s" read them, from standard input,
// and where an answer typed at a terminal begins:
// what is taken, what is left unread for the next read, and the limits.
// Standard input is reopened on a scratch file for each case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "test_support.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Makes `text` the whole of standard input.
  void feed(const std::string& text) {
    fs::path file = scratch_.path() / ("in" + std::to_string(++inputs_));
    std::ofstream(file, std::ios::binary) << text;
    std::error_code error;
    ASSERT_EQ(fs::file_size(file, error), text.size()) << "cannot write " << file;
    ASSERT_NE(std::freopen(file.c_str(), "rb", stdin), nullptr) << "cannot reopen standard input";
  }

  // Everything still unread on standard input.
  static std::string unread() {
    std::string rest;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) rest.push_back(static_cast<char>(c));
    return rest;
  }

  ScratchFolder scratch_;
  int inputs_ = 0;
};

const char* status_name(NumberStatus status) {
  switch (status) {
    case NumberStatus::number:
      return "number";
    case NumberStatus::out_of_range:
      return "out_of_range";
    case NumberStatus::none:
      return "none";
  }
  return "?";
}

const char* status_name(WordStatus status) {
  switch (status) {
    case WordStatus::word:
      return "word";
    case WordStatus::too_long:
      return "too_long";
    case WordStatus::none:
      return "none";
  }
  return "?";
}

constexpr int kBefore = 12345;  // the value a number has before the read

struct NumberCase {
  const char* input;
  NumberStatus status;
  int value;         // after the read; kBefore when untouched
  const char* rest;  // still unread afterwards
};

const NumberCase kNumberCases[] = {
    {"  42\n", NumberStatus::number, 42, "\n"},
    {"\n\n\t 5 6", NumberStatus::number, 5, " 6"},
    {"-7", NumberStatus::number, -7, ""},
    {"+3", NumberStatus::number, 3, ""},
    {"007x", NumberStatus::number, 7, "x"},
    {"12abc", NumberStatus::number, 12, "abc"},
    {"1-2", NumberStatus::number, 1, "-2"},
    {"2147483647", NumberStatus::number, INT_MAX, ""},
    {"-2147483648\n", NumberStatus::number, INT_MIN, "\n"},
    {"x", NumberStatus::none, kBefore, "x"},
    {"  name\n", NumberStatus::none, kBefore, "name\n"},
    {"-x", NumberStatus::none, kBefore, "x"},  // like "%d": the sign is gone
    {"+ 1", NumberStatus::none, kBefore, " 1"},
    {"", NumberStatus::none, kBefore, ""},
    {" \n\t\n", NumberStatus::none, kBefore, ""},
    // Too large for 32 bits: every digit is taken, the value is not used.
    {"2147483648 z", NumberStatus::out_of_range, kBefore, " z"},
    {"-2147483649\n", NumberStatus::out_of_range, kBefore, "\n"},
    {"99999999999999999999z", NumberStatus::out_of_range, kBefore, "z"},
    {"-99999999999999999999999999999999", NumberStatus::out_of_range, kBefore, ""},
};

TEST_F(ConsoleTest, ReadNumber) {
  for (const NumberCase& row : kNumberCases) {
    feed(row.input);
    int value = kBefore;
    NumberStatus status = read_number(&value);
    EXPECT_STREQ(status_name(status), status_name(row.status)) << "input: " << row.input;
    if (row.status != NumberStatus::out_of_range) {
      EXPECT_EQ(value, row.value) << "input: " << row.input;
    }
    EXPECT_EQ(unread(), row.rest) << "input: " << row.input;
  }
}

TEST_F(ConsoleTest, AnswersOnOneLineAndTheKeyAfterThem) {
  feed("1 2\t1 MyProj\nz");
  int toolchain = 0, debugger = 0, option = 0;
  std::string name;
  EXPECT_EQ(read_number(&toolchain), NumberStatus::number);
  EXPECT_EQ(read_number(&debugger), NumberStatus::number);
  EXPECT_EQ(read_number(&option), NumberStatus::number);
  EXPECT_EQ(read_word(&name, 999), WordStatus::word);
  EXPECT_EQ(toolchain, 1);
  EXPECT_EQ(debugger, 2);
  EXPECT_EQ(option, 1);
  EXPECT_EQ(name, "MyProj");
  wait_for_key();  // takes the line end typed after the name
  EXPECT_EQ(unread(), "z");

  feed("");
  wait_for_key();  // the end of input is ignored
  EXPECT_EQ(unread(), "");
}

struct WordCase {
  std::string what;
  std::string input;
  WordStatus status;
  std::string word;  // after the read; "old" when untouched
  std::string rest;
};

std::vector<WordCase> word_cases() {
  const std::string w999(999, 'w'), w1000 = std::string(999, 'w') + "v";
  return {
      {"first word", "  abc def", WordStatus::word, "abc", " def"},
      {"tab and line end end a word", "a\tb\r\nc", WordStatus::word, "a", "\tb\r\nc"},
      {"empty lines skipped", "\n\n  name\n", WordStatus::word, "name", "\n"},
      {"up to the end of input", "last", WordStatus::word, "last", ""},
      {"any byte but white space", "c:\\my\"dir%\xC3\xA9 x", WordStatus::word,
       "c:\\my\"dir%\xC3\xA9", " x"},
      {"999 characters", w999 + " x", WordStatus::word, w999, " x"},
      {"1000 characters are refused and consumed", w1000 + "\nnext", WordStatus::too_long, w999,
       "\nnext"},
      {"far too long", std::string(5000, 'w') + "!", WordStatus::too_long, w999, ""},
      {"end of input", "", WordStatus::none, "old", ""},
      {"only white space", " \n\t\r\n", WordStatus::none, "old", ""},
  };
}

TEST_F(ConsoleTest, ReadWord) {
  for (const WordCase& row : word_cases()) {
    feed(row.input);
    std::string word = "old";
    WordStatus status = read_word(&word, 999);
    EXPECT_STREQ(status_name(status), status_name(row.status)) << row.what;
    EXPECT_EQ(word, row.word) << row.what;
    EXPECT_EQ(unread(), row.rest) << row.what;
  }
}

// A path or name answer: a word that begins with a double quote keeps its
// blanks up to the closing one, and those quotes are dropped; everything
// else as ReadWord.
std::vector<WordCase> answer_word_cases() {
  const std::string w999(999, 'w');
  return {
      {"plain word", "Blinky 2", WordStatus::word, "Blinky", " 2"},
      {"quoted path", "\"C:\\Users\\John Smith\\Blinky\" Next", WordStatus::word,
       "C:\\Users\\John Smith\\Blinky", " Next"},
      {"a quote inside a word is kept", "a\"b c", WordStatus::word, "a\"b", " c"},
      {"the word goes on after the closing quote", "\"a b\"\\c\"d e", WordStatus::word,
       "a b\\c\"d", " e"},
      {"a tab kept", "\"a\tb\"\n", WordStatus::word, "a\tb", "\n"},
      {"empty quotes", "\"\" x", WordStatus::word, "", " x"},
      {"open quote runs to the line end", "\"New Board\nBlinky\n", WordStatus::word,
       "New Board", "\nBlinky\n"},
      {"open quote before CR LF", "\"New Board\r\nx", WordStatus::word, "New Board",
       "\r\nx"},
      {"open quote at the end of input", "\"y z", WordStatus::word, "y z", ""},
      {"999 characters besides the quotes", "\"" + w999 + "\"\n", WordStatus::word, w999, "\n"},
      {"1000 characters in quotes", "\"" + w999 + " \"\n", WordStatus::too_long, w999, "\n"},
      {"end of input", "", WordStatus::none, "old", ""},
  };
}

TEST_F(ConsoleTest, ReadAnswerWord) {
  for (const WordCase& row : answer_word_cases()) {
    feed(row.input);
    std::string word = "old";
    WordStatus status = read_answer_word(&word, 999);
    EXPECT_STREQ(status_name(status), status_name(row.status)) << row.what;
    EXPECT_EQ(word, row.word) << row.what;
    EXPECT_EQ(unread(), row.rest) << row.what;
  }
}

const char* status_name(TypedLine line) {
  switch (line) {
    case TypedLine::answer:
      return "answer";
    case TypedLine::empty:
      return "empty";
    case TypedLine::end:
      return "end";
  }
  return "?";
}

// Where a typed answer begins: after an answer only a line end left behind
// it is passed over, so that a line typed empty is told apart from the end
// of the line that held the last answer, and a second answer on that line
// is found.
TEST_F(ConsoleTest, NextTypedAnswer) {
  const struct {
    const char* what;
    const char* input;
    bool after_answer;
    TypedLine line;
    const char* rest;
  } cases[] = {
      {"an answer", "  12\n", false, TypedLine::answer, "12\n"},
      {"an empty line", "\nnext\n", false, TypedLine::empty, "next\n"},
      {"a line of blanks", " \t\r\nnext", false, TypedLine::empty, "next"},
      {"the end of input", " \t", false, TypedLine::end, ""},
      {"the last answer's line end", "\n3\n", true, TypedLine::answer, "3\n"},
      {"blanks after the last answer", "  \t\n3\n", true, TypedLine::answer, "3\n"},
      {"then an empty line", "\n\nnext", true, TypedLine::empty, "next"},
      {"a second answer on the line", " 3 x\n", true, TypedLine::answer, "3 x\n"},
      {"the end after the last answer", "\n", true, TypedLine::end, ""},
  };
  for (const auto& c : cases) {
    feed(c.input);
    EXPECT_STREQ(status_name(next_typed_answer(c.after_answer)), status_name(c.line)) << c.what;
    EXPECT_EQ(unread(), c.rest) << c.what;
  }
  feed("wrong answer\nnext");
  skip_line();
  EXPECT_EQ(unread(), "next");
}

}  // namespace
