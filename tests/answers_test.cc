// The answers file: the bytes its writer makes, read back by its reader,
// the texts the reader refuses and why, and the paths below a root.
#include "core/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/generation.h"

namespace {

// Assembles a whole answers file from its three pieces: the opening with the answers, one call per
// file, and the closing. The same writer has to see each file in order and then the closing,
// because the comma after an entry depends on whether another one follows.
std::string written(const std::string& version, const ProjectAnswers& answers,
                    const std::vector<AnsweredFile>& files) {
  AnswersWriter writer;
  std::string text = answers_opening(version, answers);
  for (const AnsweredFile& file : files) {
    // May be empty: an entry ends in ",\n" or "\n" depending on what comes next, so a file's own
    // line cannot be finished in the call that passes it.
    const std::string lines = answers_file_line(&writer, file);
    // Whole lines only: what is handed out can go to the disk at once.
    EXPECT_TRUE(lines.empty() || lines.back() == '\n') << lines;
    text += lines;
  }
  // The closing takes the writer too, since the last entry, the one without a comma, can only be
  // completed here.
  return text + answers_closing(&writer);
}

// Parses the text and compares each field with what went in. The ASSERT macros return from this
// helper only, so a caller carries on with its next statement after a failure here.
void expect_read_back(const std::string& text, const std::string& version,
                      const ProjectAnswers& answers, const std::vector<AnsweredFile>& files) {
  AnswersFile read;
  std::string error;
  ASSERT_TRUE(parse_answers(text, &read, &error)) << error;
  EXPECT_EQ(read.version, version);
  EXPECT_EQ(read.answers.template_name, answers.template_name);
  EXPECT_EQ(read.answers.project_name, answers.project_name);
  EXPECT_EQ(read.answers.debugger, answers.debugger);
  EXPECT_EQ(read.answers.device, answers.device);
  EXPECT_EQ(read.answers.project_option, answers.project_option);
  // Must stop here on a mismatch: the loop below indexes both lists by the size of the expected
  // one, and a shorter list would be read past its end.
  ASSERT_EQ(read.files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read.files[i].path, files[i].path);
    EXPECT_EQ(read.files[i].hash, files[i].hash);
  }
}

// The entries keep the order they were handed over in: main.c stays before FreeRTOSConfig.h,
// although a sort by bytes would swap them.
TEST(AnswersTest, WrittenOneFileALineAndReadBack) {
  const ProjectAnswers answers = {"iar_freertos", "blinky", "jlink", "256k", kProjectInPackage};
  const std::vector<AnsweredFile> files = {
      {"build/iar_freertos/projects/blinky/blinky.ewp", "5be2c3a1d0e4f697"},
      {"src/projects/blinky/main.c", "00684a73eb6e2944"},
      {"src/projects/blinky/FreeRTOSConfig.h", "ffffffffffffffff"},
  };
  const std::string text = written("1.0.0", answers, files);
  EXPECT_EQ(text,
            "{\n"
            "  \"makeproject\": \"1.0.0\",\n"
            "  \"answers\": {\n"
            "    \"template\": \"iar_freertos\",\n"
            "    \"name\": \"blinky\",\n"
            "    \"debugger\": \"jlink\",\n"
            "    \"device\": \"256k\",\n"
            "    \"standalone\": false\n"
            "  },\n"
            "  \"files\": [\n"
            "    {\"path\": \"build/iar_freertos/projects/blinky/blinky.ewp\", "
            "\"hash\": \"5be2c3a1d0e4f697\"},\n"
            "    {\"path\": \"src/projects/blinky/main.c\", \"hash\": \"00684a73eb6e2944\"},\n"
            "    {\"path\": \"src/projects/blinky/FreeRTOSConfig.h\", "
            "\"hash\": \"ffffffffffffffff\"}\n"
            "  ]\n"
            "}\n");
  expect_read_back(text, "1.0.0", answers, files);
}

// No debugger and no file; names that JSON escapes, letters beyond ASCII,
// and bytes that are not UTF-8, which a POSIX name may hold.
TEST(AnswersTest, EveryTextComesBackByteForByte) {
  // The empty debugger is written as null and must come back as an empty string. In the name, the
  // quotes, the tab and the backslash are escaped, while the Polish letters stay as their UTF-8
  // bytes.
  const ProjectAnswers answers = {"bf", "My \"Blinky\"\t\\ Zażółć", "", "64k", kProjectStandalone};
  const std::string text = written("1.0.0", answers, {});
  EXPECT_EQ(text,
            "{\n"
            "  \"makeproject\": \"1.0.0\",\n"
            "  \"answers\": {\n"
            "    \"template\": \"bf\",\n"
            "    \"name\": \"My \\\"Blinky\\\"\\t\\\\ Zażółć\",\n"
            "    \"debugger\": null,\n"
            "    \"device\": \"64k\",\n"
            "    \"standalone\": true\n"
            "  },\n"
            "  \"files\": [\n"
            "  ]\n"
            "}\n");
  expect_read_back(text, "1.0.0", answers, {});

  // The first letter is valid UTF-8 (c3 84), but the lone C4 opens a two-byte sequence that the
  // 'r' after it (72) cannot continue, so the name as a whole is not UTF-8.
  const ProjectAnswers latin1 = {"at", "Ärger\xC4r", "", "256k", kProjectStandalone};
  const std::vector<AnsweredFile> files = {
      {"src/drivers/caf\xE9.c", "0123456789abcdef"},           // Latin-1
      {"src/drivers/\xED\xA0\x80.c", "0123456789abcdef"},      // a surrogate's encoding
      {"src/drivers/\xC0\xAF.c", "0123456789abcdef"},          // an overlong '/'
      {"src/drivers/\xF0\x9F\x98\x80.c", "0123456789abcdef"},  // U+1F600, UTF-8
  };
  const std::string bytes = written("1.0.0", latin1, files);
  // One bad byte turns the whole text into hex, its valid part included: c384 is the first letter,
  // 72676572 is "rger", and c472 is the stray byte with the last 'r'.
  EXPECT_NE(bytes.find("    \"name\": {\"hex\": \"c38472676572c472\"},\n"), std::string::npos);
  EXPECT_NE(bytes.find("{\"path\": {\"hex\": \"7372632f647269766572732f636166e92e63\"}, "),
            std::string::npos);
  // A valid four-byte sequence is no reason for hex, so this path stays readable text.
  EXPECT_NE(bytes.find("{\"path\": \"src/drivers/\xF0\x9F\x98\x80.c\", "), std::string::npos);
  expect_read_back(bytes, "1.0.0", latin1, files);

  // Every printable ASCII character, which the writer puts between quotes
  // as it is unless JSON escapes it.
  ProjectAnswers ascii = answers;
  // Appends the 95 characters from 0x20 to 0x7E to the name already there. The end lies below the
  // largest value of a signed char, so the counter cannot overflow.
  for (char c = ' '; c <= '~'; ++c) ascii.project_name += c;
  const std::string plain = written("1.0.0", ascii, {{"src/a b;(c)~.c", "0123456789abcdef"}});
  EXPECT_NE(plain.find("{\"path\": \"src/a b;(c)~.c\", "), std::string::npos) << plain;
  expect_read_back(plain, "1.0.0", ascii, {{"src/a b;(c)~.c", "0123456789abcdef"}});
}

// A later version may add keys anywhere; the reader skips what it does not
// know, and takes the other layout JSON allows.
TEST(AnswersTest, ReaderSkipsUnknownKeysAndLayout) {
  // The keys come in another order than the writer's, with "files" before "answers" and "hash"
  // before "path". The "path" and "hash" inside "more" must not replace those of the entry around
  // them, nor the "files" inside "new" start another list. The device is given in hex, 3132386b
  // being "128k", and the missing "debugger" reads as empty.
  const std::string text =
      "{\"files\":[{\"size\":3,\"hash\":\"0123456789abcdef\",\"path\":\"a/b.c\","
      "\"more\":{\"path\":\"x\",\"hash\":[1]}}],"
      "\"new\":[{\"files\":{}}],\"makeproject\":\"2.0.0\","
      "\"answers\":{\"standalone\":true,\"device\":{\"hex\":\"3132386b\"},"
      "\"name\":\"n\",\"template\":\"uv\",\"colour\":null}}";
  expect_read_back(text, "2.0.0", {"uv", "n", "", "128k", kProjectStandalone},
                   {{"a/b.c", "0123456789abcdef"}});
}

TEST(AnswersTest, ReaderRefusesWhatIsNoAnswersFileAndSaysWhy) {
  // The length of this text counts: the case with a stray x after the closing brace expects its
  // error at column 141, so a change here moves that number.
  const std::string good_answers =
      "\"answers\": {\"template\": \"iar\", \"name\": \"p\", \"debugger\": null, "
      "\"device\": \"256k\", \"standalone\": false}";
  const auto with_files = [&](const std::string& files) {
    return "{\"makeproject\": \"1.0.0\", " + good_answers + ", \"files\": [" + files + "]}";
  };
  // The path goes between the quotes as it is, so a backslash in it must already be escaped for
  // JSON: a\\\\..\\\\x in the C++ source is a\\..\\x in the file and a\..\x once read.
  const auto with_path = [&](const std::string& path) {
    return with_files("{\"path\": \"" + path + "\", \"hash\": \"0123456789abcdef\"}");
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Entries are counted from 1 in the messages. The number 81985529216486895 equals
  // 0x0123456789abcdef, yet is refused because a hash must be text. The hex path 2e2e2f78 spells
  // "../x", which shows that the path check looks at the decoded bytes.
  const Case cases[] = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"{\n  \"makeproject\": \"1.0.0\",\n  \"answers\": {\n    \"template\": iar\n",
       "parse error at line 4, column 17: syntax error while parsing value - invalid literal; "
       "last read: '\"template\": i'"},
      {with_files("") + " x",
       "parse error at line 1, column 141: syntax error while parsing value - invalid literal; "
       "last read: '\"files\": []} x'; expected end of input"},
      {"[1]", "not an answers file: no object at the top"},
      {"\"text\"", "not an answers file: no object at the top"},
      {"{\"makeproject\": \"1.0.0\", " + good_answers + "}", "no \"files\""},
      {"{" + good_answers + ", \"files\": []}", "no \"makeproject\""},
      {"{\"makeproject\": \"1.0.0\", \"files\": []}", "no \"answers\""},
      {"{\"makeproject\": \"1.0.0\", \"answers\": [], \"files\": []}", "\"answers\" is no object"},
      {"{\"makeproject\": \"1.0.0\", \"answers\": {\"name\": \"p\", \"device\": \"256k\", "
       "\"standalone\": true}, \"files\": []}",
       "no \"template\""},
      {"{\"makeproject\": 1, " + good_answers + ", \"files\": []}",
       "\"makeproject\" has a value of the wrong kind"},
      {"{\"makeproject\": \"1.0.0\", \"answers\": {\"template\": \"iar\", \"name\": \"p\", "
       "\"device\": \"256k\", \"standalone\": 1}, \"files\": []}",
       "\"answers.standalone\" has a value of the wrong kind"},
      {"{\"makeproject\": \"1.0.0\", \"answers\": {\"template\": [\"iar\"]}, \"files\": []}",
       "\"answers.template\" has a value of the wrong kind"},
      {"{\"makeproject\": \"1.0.0\", " + good_answers + ", \"files\": {}}", "\"files\" is no list"},
      {with_files("\"a/b.c\""), "\"files\" entry 1 is no object"},
      {with_files("{\"path\": \"a/b.c\"}"), "\"files\" entry 1: no \"hash\""},
      {with_files("{\"hash\": \"0123456789abcdef\"}"), "\"files\" entry 1: no \"path\""},
      {with_files("{\"path\": \"a\", \"hash\": \"0123456789abcdef\"}, "
                  "{\"path\": \"b\", \"hash\": \"0123456789ABCDEF\"}"),
       "\"files\" entry 2: the hash is not 16 lower-case hex digits"},
      {with_files("{\"path\": \"a\", \"hash\": 81985529216486895}"),
       "\"files\" entry 1: \"hash\" has a value of the wrong kind"},
      {with_files("{\"path\": {\"hex\": \"6\"}, \"hash\": \"0123456789abcdef\"}"),
       "\"hex\" holds no pairs of hex digits"},
      {with_files("{\"path\": {\"hex\": \"2e2e2f78\"}, \"hash\": \"0123456789abcdef\"}"),
       "\"files\" entry 1: the path does not stay below the project's root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AnswersFile read;
    std::string error;
    EXPECT_FALSE(parse_answers(c.text, &read, &error));
    EXPECT_EQ(error, c.error);
  }
  // Every path an update could be led out of its root by.
  for (const char* path : {"", "/etc/passwd", "../x", "a/../../x", "a//b", "a/./b", "a/", ".",
                           "c:/x", "c:x", "a\\\\..\\\\..\\\\x", "\\\\\\\\server\\\\x"}) {
    SCOPED_TRACE(path);
    AnswersFile read;
    std::string error;
    EXPECT_FALSE(parse_answers(with_path(path), &read, &error));
    EXPECT_EQ(error, "\"files\" entry 1: the path does not stay below the project's root");
  }
  // Dots matter only when they make up a whole segment, so "..a", "b.." and ".x" pass. A colon is
  // accepted in "a/b:c", unlike the one after a leading drive letter in "c:x".
  for (const char* path : {"a", "..a/b..", ".x/y", "build/iar/projects/p/p.ewp", "a/b:c"}) {
    AnswersFile read;
    std::string error;
    EXPECT_TRUE(parse_answers(with_path(path), &read, &error)) << path << ": " << error;
  }
}

TEST(AnswersTest, PathsBelowTheRootAreRecordedWithSlashes) {
  struct Case {
    const char* root;
    const char* path;
    const char* relative;  // nullptr: not below the root
  };
  const Case cases[] = {
      {"..", "..\\build\\iar\\projects\\p\\p.ewp", "build/iar/projects/p/p.ewp"},
      {"..", "..\\src\\projects\\p\\main.c", "src/projects/p/main.c"},
      {"c:\\work\\new", "c:\\work\\new\\src\\common\\a.c", "src/common/a.c"},
      {"/home/me/new", "/home/me/new\\src/common\\a.c", "src/common/a.c"},
      {"c:\\", "c:\\src\\a.c", "src/a.c"},
      {"c:\\work\\new", "c:\\work\\newer\\a.c", nullptr},
      {"c:\\work\\new", "c:\\work\\new", nullptr},
      {"c:\\work\\new", "c:\\work\\new\\", nullptr},
      {"c:\\work\\new", "d:\\work\\new\\a.c", nullptr},
      {"", "a.c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.path);
    // A value no case expects as a result, to show that the output is left alone when the function
    // returns false.
    std::string relative = "unchanged";
    EXPECT_EQ(path_below_root(c.root, c.path, &relative), c.relative != nullptr);
    EXPECT_EQ(relative, c.relative != nullptr ? c.relative : "unchanged");
  }
}

// The list of a large standalone project is read without trouble.
TEST(AnswersTest, ReadsTwentyThousandFiles) {
  std::vector<AnsweredFile> files;
  // Spreads the files over 200 folders of 100 each: 12345 becomes src/drivers/d123/f12345.c.
  for (int i = 0; i < 20000; ++i)
    files.push_back({"src/drivers/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".c",
                     "0123456789abcdef"});
  const ProjectAnswers answers = {"cmake", "big", "", "256k", kProjectStandalone};
  expect_read_back(written("1.0.0", answers, files), "1.0.0", answers, files);
}

}  // namespace
