// Placeholder replacement in one line, and the rewrite of template files on
// a real scratch disk: whole lines of any length, CR LF on disk, and every
// way a rewrite can fail.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/generation.h"
#include "test_support.h"

namespace {

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// --- replace_token -------------------------------------------------------------

struct ReplaceCase {
  const char* line;
  const char* placeholder;
  const char* value;
  const char* expected;
};

const ReplaceCase kReplaceCases[] = {
    {"<a>_template_</a><b>_template_</b>\n", "_template_", "myproj",
     "<a>myproj</a><b>myproj</b>\n"},
    {"_template__template_", "_template_", "ab", "abab"},
    {"x_template_", "_template_", "x_template_y", "xx_template_y"},
    {"[_template_][_template_]", "_template_", "_template__template_",
     "[_template__template_][_template__template_]"},
    {"_TEMPLATE_ _Template_ _template", "_template_", "v", "_TEMPLATE_ _Template_ _template"},
    {"a_template_b", "_template_", "", "ab"},
    {"_linker_linker_", "_linker_", "L", "Llinker_"},
    {"no placeholder here", "_linker_", "L", "no placeholder here"},
    {"", "_template_", "v", ""},
    {"_template_", "_template_", "QNVxxR256_flash.icf", "QNVxxR256_flash.icf"},
    {"<a>_linker_</a><b>_linker_</b>", "_linker_", "QNVxxR256_flash.icf",
     "<a>QNVxxR256_flash.icf</a><b>QNVxxR256_flash.icf</b>"},
    {"_linker_linker_", "_linker_", "QNVxxR256_flash.ld", "QNVxxR256_flash.ldlinker_"},
    {"a_template_b_template_", "_template_", "0123456789", "a0123456789b0123456789"},
};

TEST(ReplaceTokenTest, EveryOccurrenceLeftToRight) {
  for (const ReplaceCase& row : kReplaceCases) {
    std::string line = row.line;
    replace_token(&line, row.placeholder, row.value);
    EXPECT_EQ(line, row.expected) << "line: " << row.line << " placeholder: " << row.placeholder
                                  << " value: " << row.value;
  }
}

// The obvious way, for comparison: build the result from scratch.
std::string reference_replace(const std::string& line, const std::string& placeholder,
                              const std::string& value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(placeholder, from)) != std::string::npos;
       from = at + placeholder.size())
    out += line.substr(from, at - from) + value;
  return out + line.substr(from);
}

TEST(ReplaceTokenTest, AgreesWithTheReferenceOnGeneratedLines) {
  // Pieces that make whole, overlapping and broken placeholders next to each
  // other; values shorter, as long as and longer than the placeholder.
  const char* const pieces[] = {"_ab_", "_ab", "ab_", "_", "b", "x", "_ab_ab_"};
  const char* const values[] = {"", "v", "vvvv", "vvvvvvvvv", "_ab_", "<_ab_>", "ab"};
  std::mt19937 random(20150601);
  for (int round = 0; round < 2000; ++round) {
    std::string line;
    // Every fourth line is long enough to hold far more than 64 occurrences.
    int pieces_in_line = static_cast<int>(random() % (round % 4 == 0 ? 400 : 40));
    for (int n = pieces_in_line; n > 0; --n)
      line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    const std::string value = values[round % (sizeof values / sizeof values[0])];
    std::string replaced = line;
    replace_token(&replaced, "_ab_", value);
    ASSERT_EQ(replaced, reference_replace(line, "_ab_", value))
        << "line: " << line << " value: " << value;
  }
}

std::string applied(std::string line, const TokenList& tokens) {
  for (const Token& token : tokens) replace_token(&line, token.placeholder, token.value);
  return line;
}

TEST(ReplaceTokenTest, ATokenListAppliesItsPairsInOrder) {
  const std::string line = "<name>_template_</name><linker>_linker_</linker>";
  // The name holds the later placeholder, so the later pair changes it too.
  EXPECT_EQ(applied(line, {{"_template_", "a_linker_b"}, {"_linker_", "QNVxxR256_flash.icf"}}),
            "<name>aQNVxxR256_flash.icfb</name><linker>QNVxxR256_flash.icf</linker>");
  // In the other order the name goes in last and stays as it is.
  EXPECT_EQ(applied(line, {{"_linker_", "QNVxxR256_flash.icf"}, {"_template_", "a_linker_b"}}),
            "<name>a_linker_b</name><linker>QNVxxR256_flash.icf</linker>");
}

// --- rewrite_template --------------------------------------------------------------

const TokenList kTokens = {{"_template_", "myproj"}, {"_linker_", "QNVxxR256_flash.icf"}};

struct RewriteCase {
  std::string what;
  std::string template_bytes;
  std::string expected;  // the destination's bytes
};

std::vector<RewriteCase> rewrite_cases() {
  std::vector<RewriteCase> cases = {
      {"CR LF lines", "<a>_template_</a>\r\n<b>_linker_</b>\r\n",
       "<a>myproj</a>\r\n<b>QNVxxR256_flash.icf</b>\r\n"},
      {"lone LF becomes CR LF", "one _template_\ntwo\n", "one myproj\r\ntwo\r\n"},
      {"mixed line ends", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n"},
      {"lone CR kept", "a\rb_template_\r\nc\r", "a\rbmyproj\r\nc\r"},
      {"CR before CR LF kept", "a\r\r\n", "a\r\r\n"},
      {"Ctrl-Z is an ordinary character", "a\x1a_template_\r\n\x1a\r\nend\r\n",
       "a\x1amyproj\r\n\x1a\r\nend\r\n"},
      {"last line without line end", "first\r\nlast _template_", "first\r\nlast myproj"},
      {"empty lines", "\r\n\r\n\n", "\r\n\r\n\r\n"},
      {"empty template", "", ""},
      {"a placeholder that is not on the list stays", "_debuggertool_ _usetarget_ _template_\r\n",
       "_debuggertool_ _usetarget_ myproj\r\n"},
      // A line of 1025 characters whose placeholder starts at offset 995.
      {"1025-character line", std::string(995, 'a') + "_template_" + std::string(20, 'b') + "\r\n",
       std::string(995, 'a') + "myproj" + std::string(20, 'b') + "\r\n"},
  };
  // 200,000 characters and more on one line, placeholders throughout, some of
  // them across every internal buffer boundary.
  std::size_t times = 200000 / 22 + 1;
  cases.push_back({"200,000-character line",
                   "<" + repeated("abc_template_x_linker_", times) + ">\r\nnext\r\n",
                   "<" + repeated("abcmyprojxQNVxxR256_flash.icf", times) + ">\r\nnext\r\n"});
  return cases;
}

class RewriteTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_.path() / "tpl");
    fs::create_directory(scratch_.path() / "out");
  }

  fs::path at(const std::string& relative) const { return scratch_.path() / relative; }

  ScratchFolder scratch_;
  InFolder in_{scratch_.path()};
};

TEST_F(RewriteTemplateTest, WholeLinesWithCrLfOnDisk) {
  for (const RewriteCase& row : rewrite_cases()) {
    write_file(at("tpl/a.txt"), row.template_bytes);
    // A destination that holds more than the result: it is emptied first.
    write_file(at("out/a.txt"), std::string(300000, 'o'));
    EXPECT_EQ(rewrite_template("tpl\\a.txt", "out\\a.txt", kTokens), RewriteStatus::done)
        << row.what;
    EXPECT_TRUE(read_file(at("out/a.txt")) == row.expected) << row.what;
  }
}

TEST_F(RewriteTemplateTest, ParentFolderWrittenWithOtherLetterCase) {
  write_file(at("tpl/a.txt"), "_template_\r\n");
  EXPECT_EQ(rewrite_template("TPL\\a.txt", "OUT\\b.txt", kTokens), RewriteStatus::done);
  EXPECT_EQ(read_file(at("out/b.txt")), "myproj\r\n");
}

TEST_F(RewriteTemplateTest, MissingTemplateLeavesTheDestinationAlone) {
  write_file(at("out/kept.txt"), "kept\r\n");
  EXPECT_EQ(rewrite_template("tpl\\missing.txt", "out\\kept.txt", kTokens),
            RewriteStatus::template_not_opened);
  EXPECT_EQ(read_file(at("out/kept.txt")), "kept\r\n");
  EXPECT_EQ(rewrite_template("tpl\\missing.txt", "out\\new.txt", kTokens),
            RewriteStatus::template_not_opened);
  EXPECT_FALSE(fs::exists(at("out/new.txt")));
}

TEST_F(RewriteTemplateTest, FolderInPlaceOfTheDestinationIsNotOpened) {
  write_file(at("tpl/a.txt"), "_template_\r\n");
  fs::create_directory(at("out/a.txt"));
  EXPECT_EQ(rewrite_template("tpl\\a.txt", "out\\a.txt", kTokens),
            RewriteStatus::destination_not_opened);
  EXPECT_EQ(rewrite_template("tpl\\a.txt", "nowhere\\a.txt", kTokens),
            RewriteStatus::destination_not_opened);
  EXPECT_TRUE(fs::is_directory(at("out/a.txt")));
}

TEST_F(RewriteTemplateTest, FailedWriteIsReported) {
  write_file(at("out/full.txt"), "before\r\n");
  // A short file fails only when it is flushed at the close; a long one
  // already while it is written. The destination stays as it was.
  for (const std::string& bytes : {std::string("_template_\r\n"), repeated("line\r\n", 50000)}) {
    write_file(at("tpl/a.txt"), bytes);
    FileSizeLimit full(0);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(rewrite_template("tpl\\a.txt", "out\\full.txt", kTokens),
              RewriteStatus::destination_not_written)
        << bytes.size() << " bytes";
  }
  EXPECT_EQ(read_tree(at("out")), (Tree{{"full.txt", "before\r\n"}}));
}

TEST_F(RewriteTemplateTest, AFolderIsNoTemplate) {
  // A folder would open for reading on POSIX; it is refused like a missing
  // template, and an existing destination is neither made nor emptied.
  fs::create_directory(at("tpl/folder"));
  write_file(at("out/a.txt"), "kept\r\n");
  EXPECT_EQ(rewrite_template("tpl\\folder", "out\\a.txt", kTokens),
            RewriteStatus::template_not_opened);
  EXPECT_EQ(rewrite_template("tpl\\folder", "out\\b.txt", kTokens),
            RewriteStatus::template_not_opened);
  EXPECT_EQ(read_file(at("out/a.txt")), "kept\r\n");
  EXPECT_FALSE(fs::exists(at("out/b.txt")));
}

}  // namespace
