// Placeholder replacement in one line, and the rewrite of template files on
// a real scratch disk: lines of any length, CR LF on disk, every way a
// rewrite can fail, generated templates against the line-wise rewrite with
// placeholders across every read of the file, and memory that stays flat.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/rewrite.h"
#include "platform/host.h"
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
    std::string hash;
    EXPECT_EQ(rewrite_template("tpl\\a.txt", "out\\a.txt", kTokens, &hash), RewriteStatus::done)
        << row.what;
    EXPECT_TRUE(read_file(at("out/a.txt")) == row.expected) << row.what;
    EXPECT_EQ(hash, content_hash_of(row.expected)) << row.what;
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

// --- The streaming rewrite against the line-wise one ---------------------------

// The rewrite as it once was done, line by line: each line of the template
// (up to and including its LF, a CR LF read as LF) rewritten whole by
// replace_token, token after token, and every LF written as CR LF.
std::string line_wise_rewrite(const std::string& bytes, const TokenList& tokens) {
  std::string out;
  std::string line;
  auto put_line = [&] {
    for (const Token& token : tokens) replace_token(&line, token.placeholder, token.value);
    out += crlf(line);
    line.clear();
  };
  for (char c : bytes) {
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    line += c;
    if (c == '\n') put_line();
  }
  if (!line.empty()) put_line();
  return out;
}

// The seed of the generated cases: MAKEPROJECT_TEST_SEED when it is set, so
// that a failure can be run again, else a fresh one.
unsigned generated_seed() {
  if (const char* forced = std::getenv("MAKEPROJECT_TEST_SEED"))
    return static_cast<unsigned>(std::strtoul(forced, nullptr, 10));
  return std::random_device()();
}

// Placeholders of the generated token lists: the program's own, short ones
// that overlap themselves, one with a lone CR, and one with an LF inside,
// which a line end must stop.
const char* const kGeneratedPlaceholders[] = {"_template_", "_linker_", "_debuggertool_", "_ab_",
                                              "aa",         "_",        "x\ry",           "q\nr"};
// Values: empty, shorter and longer than their placeholder, holding other
// placeholders whole or cut, and line ends.
const char* const kGeneratedValues[] = {"",           "v",          "myproj", "QNVxxR256_flash.icf",
                                        "<_linker_>", "_lin",       "ker_",   "a\nb\r\n",
                                        "x\r",        "_template_", "aaa",    "q\n",
                                        "_ab_ab"};
// What a template is made of besides those: line ends of every kind,
// Ctrl-Z and plain text.
const char* const kGeneratedText[] = {"\r\n", "\n", "\r", "\x1a", "<a>", " text ", "q", "x"};

template <typename T, std::size_t N>
const T& pick(std::mt19937& random, const T (&pool)[N]) {
  return pool[random() % N];
}

TokenList generated_tokens(std::mt19937& random) {
  TokenList tokens;
  for (std::size_t n = 1 + random() % 5; n > 0; --n)
    tokens.push_back({pick(random, kGeneratedPlaceholders), pick(random, kGeneratedValues)});
  return tokens;
}

// A template of pieces of placeholders whole and cut, values and text, with
// one of the token list's placeholders across each of the first reads' ends,
// cut there at each of its places in turn, and after them a CR LF across the
// next end.
std::string generated_template(std::mt19937& random, const TokenList& tokens) {
  std::vector<std::string> across;  // what stands across each end, in turn
  for (const Token& token : tokens)
    for (std::size_t cut = 1; cut < token.placeholder.size(); ++cut)
      across.push_back(token.placeholder.substr(0, cut) + "|" + token.placeholder.substr(cut));
  across.push_back("\r|\n");
  std::string bytes;
  while (bytes.size() < (across.size() + 1) * kTextReadSize) {
    std::string piece;
    switch (random() % 4) {
      case 0:
        piece = pick(random, kGeneratedPlaceholders);
        break;
      case 1:
        piece = pick(random, kGeneratedPlaceholders);
        piece = random() % 2 ? piece.substr(0, piece.size() / 2) : piece.substr(piece.size() / 2);
        break;
      case 2:
        piece = pick(random, kGeneratedValues);
        break;
      default:
        piece = pick(random, kGeneratedText);
    }
    bytes += piece;
  }
  for (std::size_t end = 0; end < across.size(); ++end) {
    const std::string& text = across[end];
    std::size_t cut = text.find('|');
    bytes.replace((end + 1) * kTextReadSize - cut, text.size() - 1,
                  text.substr(0, cut) + text.substr(cut + 1));
  }
  return bytes;
}

// The position of the first byte where two texts differ.
std::size_t first_difference(const std::string& a, const std::string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

// Both the rewrite to a file and the rewrite into memory.
TEST_F(RewriteTemplateTest, AgreesWithTheLineWiseRewriteOnGeneratedTemplates) {
  const unsigned seed = generated_seed();
  std::printf("generated with MAKEPROJECT_TEST_SEED=%u\n", seed);
  SCOPED_TRACE("MAKEPROJECT_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 12; ++round) {
    TokenList tokens = generated_tokens(random);
    std::string bytes = generated_template(random, tokens);
    write_file(at("tpl/a.txt"), bytes);
    ASSERT_EQ(rewrite_template("tpl\\a.txt", "out\\a.txt", tokens), RewriteStatus::done);
    std::string expected = line_wise_rewrite(bytes, tokens);
    std::string written = read_file(at("out/a.txt"));
    // Into memory, the same bytes.
    std::string in_memory;
    ASSERT_EQ(rewrite_template_bytes("tpl\\a.txt", tokens, &in_memory), RewriteStatus::done);
    EXPECT_EQ(in_memory == expected, true) << "round " << round << ": the rewrite into memory";
    if (written == expected) continue;
    std::string list;
    for (const Token& token : tokens)
      list += " [" + token.placeholder + "] -> [" + token.value + "]";
    FAIL() << "round " << round << ", tokens" << list << ": " << written.size()
           << " bytes written, " << expected.size() << " expected, first difference at byte "
           << first_difference(written, expected);
  }
}

// The peak memory, in kilobytes, of a child process that rewrites the
// template; -1 when the rewrite failed.
long rewrite_peak_kilobytes(const std::string& template_path, const TokenList& tokens) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0)
    _exit(rewrite_template(template_path, "out\\big.txt", tokens) == RewriteStatus::done ? 0 : 1);
  int status = 0;
  rusage usage = {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
#ifdef __APPLE__
  return usage.ru_maxrss / 1024;  // bytes there
#else
  return usage.ru_maxrss;
#endif
}

// A template of one 48 MB line and one of 48 MB of short lines each take
// no more memory to rewrite than a small one, give or take a few MB.
TEST_F(RewriteTemplateTest, MemoryStaysFlatInTheSizeOfTheTemplateAndItsLines) {
  constexpr std::size_t kLarge = 48 << 20;
  constexpr long kMostGrowth = 8 * 1024;  // kilobytes
  write_file(at("tpl/small.txt"), "<a>_template_</a>\r\n");
  write_file(at("tpl/line.txt"), repeated("abc_template_x_linker_", kLarge / 22) + "\r\n");
  write_file(at("tpl/lines.txt"), repeated("<b>_template_ _linker_</b>\r\n", kLarge / 28));
  const long small = rewrite_peak_kilobytes("tpl\\small.txt", kTokens);
  ASSERT_GT(small, 0);
  for (const char* name : {"line", "lines"}) {
    long large = rewrite_peak_kilobytes(std::string("tpl\\") + name + ".txt", kTokens);
    ASSERT_GT(large, 0) << name;
    EXPECT_LT(large - small, kMostGrowth)
        << name << ": " << large << " kB against " << small << " kB for a small template";
  }
  EXPECT_EQ(read_file(at("out/big.txt")).size(), kLarge / 28 * 35);
}

}  // namespace
