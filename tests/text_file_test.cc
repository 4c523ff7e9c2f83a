// The CR LF text files: the reader turns CR LF into LF and nothing else,
// by lines and by pieces alike, the writer turns every LF into CR LF, at any
// line length and wherever the reader's internal chunks happen to end.
// Generated files are also checked against a plain reference reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "test_support.h"

namespace {

// The size of the chunks the reader fetches, as its interface shows it:
// after the first line of a file larger than any chunk, the bytes read but
// not yet delivered and that line make one chunk. 0 when it cannot tell.
constexpr std::size_t kProbeSize = 1 << 22;

std::size_t measure_reader_chunk() {
  ScratchFolder scratch;
  fs::path file = scratch.path() / "probe.txt";
  const std::string first = "a\n";
  write_file(file, first + std::string(kProbeSize - first.size(), 'x'));
  TextReader reader;
  if (!open_text_reader(file.string(), &reader)) return 0;
  std::string line;
  ReadStatus status = read_text_line(&reader, &line);
  std::size_t chunk = reader.buffer.size() - reader.offset + first.size();
  close_text_reader(&reader);
  return status == ReadStatus::line && line == first ? chunk : 0;
}

std::size_t reader_chunk() {
  static const std::size_t chunk = measure_reader_chunk();
  return chunk;
}

// What the reader should deliver, the slow and obvious way: cut after each
// LF, and drop a CR that stands right before an LF.
std::vector<std::string> reference_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    line.push_back(c);
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every line the reader delivers for the file "t.txt" of the working
// directory; a read error shows as a last line "<error>".
std::vector<std::string> read_lines() {
  std::vector<std::string> lines;
  TextReader reader;
  if (!open_text_reader("t.txt", &reader)) return {"<not opened>"};
  std::string line;
  for (;;) {
    ReadStatus status = read_text_line(&reader, &line);
    if (status == ReadStatus::end) break;
    if (status == ReadStatus::error) {
      lines.push_back("<error>");
      break;
    }
    lines.push_back(line);
  }
  // The end stays the end.
  if (read_text_line(&reader, &line) != ReadStatus::end) lines.push_back("<more after the end>");
  close_text_reader(&reader);
  return lines;
}

// The text the reader delivers by pieces for "t.txt", put together; a read
// error shows as "<error>" at its end, and a piece that is empty or longer
// than one read of the file as "<piece of N bytes>" in its place.
std::string read_pieces() {
  TextReader reader;
  if (!open_text_reader("t.txt", &reader)) return "<not opened>";
  std::string text;
  for (;;) {
    const char* data = nullptr;
    std::size_t size = 0;
    ReadStatus status = read_text_piece(&reader, &data, &size);
    if (status == ReadStatus::end) break;
    if (status == ReadStatus::error) {
      text += "<error>";
      break;
    }
    if (size == 0 || size > kTextReadSize)
      text += "<piece of " + std::to_string(size) + " bytes>";
    else
      text.append(data, size);
  }
  close_text_reader(&reader);
  return text;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// Short names for the tables below.
std::string many(char c, std::size_t n) { return std::string(n, c); }

struct ReadCase {
  std::string what;
  std::string bytes;  // on disk
  std::vector<std::string> lines;
};

std::vector<ReadCase> read_cases(std::size_t chunk) {
  return {
      {"CR LF to LF", "a\r\nbc\r\n", {"a\n", "bc\n"}},
      {"lone LF", "a\nb\n", {"a\n", "b\n"}},
      {"no final line end", "a\r\nlast", {"a\n", "last"}},
      {"lone CR stays", "a\rb\r\n\r", {"a\rb\n", "\r"}},
      {"CR CR LF", "a\r\r\n", {"a\r\n"}},
      {"LF CR", "a\n\rb", {"a\n", "\rb"}},
      {"Ctrl-Z",
       "a\x1a"
       "b\r\n\x1a\r\nc",
       {"a\x1a"
        "b\n",
        "\x1a\n", "c"}},
      {"empty lines", "\r\n\n\r\n", {"\n", "\n", "\n"}},
      {"empty file", "", {}},
      {"NUL inside a line", std::string("a\0b\r\n", 5), {std::string("a\0b\n", 4)}},
      {"lines far longer than a chunk",
       many('x', 3 * chunk + 17) + "\r\n" + many('y', chunk) + "\r\nz",
       {many('x', 3 * chunk + 17) + "\n", many('y', chunk) + "\n", "z"}},
      {"CR LF split across the chunk boundary",
       many('a', chunk - 1) + "\r\nb\r\n",
       {many('a', chunk - 1) + "\n", "b\n"}},
      {"lone CR at the chunk's end",
       many('a', chunk - 1) + "\rb\r\n",
       {many('a', chunk - 1) + "\rb\n"}},
      {"file of exactly one chunk", many('a', chunk - 2) + "\r\n", {many('a', chunk - 2) + "\n"}},
      {"one chunk without a line end", many('a', chunk), {many('a', chunk)}},
      {"line end first in the second chunk", many('a', chunk) + "\r\n", {many('a', chunk) + "\n"}},
  };
}

class TextFileTest : public ::testing::Test {
 protected:
  // The chunk-boundary cases need a boundary inside their files.
  void SetUp() override {
    ASSERT_GT(chunk_, 2u) << "the reader's chunk size does not show";
    ASSERT_LT(chunk_, kProbeSize) << "the reader took the whole file in one chunk";
  }

  fs::path at(const std::string& name) const { return scratch_.path() / name; }

  const std::size_t chunk_ = reader_chunk();
  ScratchFolder scratch_;
  InFolder in_{scratch_.path()};
};

TEST_F(TextFileTest, ReaderDeliversLines) {
  for (const ReadCase& row : read_cases(chunk_)) {
    write_file(at("t.txt"), row.bytes);
    EXPECT_TRUE(read_lines() == row.lines) << row.what;
    EXPECT_TRUE(read_pieces() == joined(row.lines)) << row.what << ", by pieces";
  }
}

TEST_F(TextFileTest, ReaderAgreesWithTheReferenceOnGeneratedFiles) {
  // Bytes from a small alphabet rich in line-end characters, in files whose
  // sizes straddle one, two and three chunks.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a'};
  std::mt19937 random(20150601);
  for (std::size_t size : {chunk_ - 1, chunk_, chunk_ + 1, 2 * chunk_ + 1, 3 * chunk_ - 3}) {
    for (int round = 0; round < 4; ++round) {
      std::string bytes(size, 'a');
      for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
      write_file(at("t.txt"), bytes);
      EXPECT_TRUE(read_lines() == reference_lines(bytes)) << size << " bytes, round " << round;
      EXPECT_TRUE(read_pieces() == joined(reference_lines(bytes)))
          << size << " bytes, round " << round << ", by pieces";
    }
  }
}

TEST_F(TextFileTest, MissingFileIsNotOpened) {
  TextReader reader;
  EXPECT_FALSE(open_text_reader("missing.txt", &reader));
  TextWriter writer;
  EXPECT_FALSE(open_text_writer("missing\\t.txt", &writer));
  fs::create_directory(at("folder"));
  EXPECT_FALSE(open_text_writer("folder", &writer));
}

struct WriteCase {
  std::string what;
  std::vector<std::string> pieces;  // handed to write_text one after the other
  std::string bytes;                // on disk
};

std::vector<WriteCase> write_cases(std::size_t chunk) {
  return {
      {"LF to CR LF", {"a\nb\n"}, "a\r\nb\r\n"},
      {"a CR before an LF stays", {"a\r\n"}, "a\r\r\n"},
      {"lone CR", {"a\rb"}, "a\rb"},
      {"Ctrl-Z", {"\x1a\n\x1a"}, "\x1a\r\n\x1a"},
      {"no final line end", {"a\nlast"}, "a\r\nlast"},
      {"pieces run together", {"a", "b\n", "", "\n", "c"}, "ab\r\n\r\nc"},
      {"nothing written", {}, ""},
      {"long lines and many of them",
       {many('x', 3 * chunk) + "\n", many('y', 5) + "\n" + many('z', chunk - 1), "\n"},
       many('x', 3 * chunk) + "\r\n" + many('y', 5) + "\r\n" + many('z', chunk - 1) + "\r\n"},
  };
}

TEST_F(TextFileTest, WriterWritesCrLf) {
  for (const WriteCase& row : write_cases(chunk_)) {
    write_file(at("t.txt"), "old contents, longer than some results\r\n");
    TextWriter writer;
    ASSERT_TRUE(open_text_writer("t.txt", &writer)) << row.what;
    for (const std::string& piece : row.pieces) EXPECT_TRUE(write_text(&writer, piece)) << row.what;
    std::string hash;
    EXPECT_TRUE(close_text_writer(&writer, &hash)) << row.what;
    EXPECT_TRUE(read_file(at("t.txt")) == row.bytes) << row.what;
    // The hash is of the bytes on disk, also of those written past the buffer.
    EXPECT_EQ(hash, content_hash_of(row.bytes)) << row.what;
  }
}

TEST_F(TextFileTest, WhatTheWriterWritesTheReaderReadsBack) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\x1a\r.\n";
  text += "last";
  TextWriter writer;
  ASSERT_TRUE(open_text_writer("t.txt", &writer));
  EXPECT_TRUE(write_text(&writer, text));
  EXPECT_TRUE(close_text_writer(&writer));
  std::string back;
  for (const std::string& line : read_lines()) back += line;
  EXPECT_TRUE(back == text);
}

// A full disk: a short file fails only at the close, a long one already
// while it is written; either way the target stays as it was and no
// temporary file is left.
TEST_F(TextFileTest, WriterReportsAFullDisk) {
  write_file(at("full.txt"), "before\r\n");
  Tree before = read_tree(".");
  {
    FileSizeLimit full(0);
    ASSERT_TRUE(full.ok());
    TextWriter small;
    ASSERT_TRUE(open_text_writer("full.txt", &small));
    write_text(&small, "a\n");
    EXPECT_FALSE(close_text_writer(&small));

    TextWriter large;
    ASSERT_TRUE(open_text_writer("full.txt", &large));
    EXPECT_FALSE(write_text(&large, many('x', 4 * chunk_) + "\n"));
    EXPECT_FALSE(write_text(&large, "more\n"));
    EXPECT_FALSE(close_text_writer(&large));
  }
  EXPECT_EQ(read_tree("."), before);
}

// Until the close the target is what it was; a discarded writer leaves it
// so. A link at the target is replaced, never written through, and the
// permission bits of a file replaced are kept; a read-only one is replaced
// too, by a file its owner can write.
TEST_F(TextFileTest, WriterMakesItsFileWholeAtTheClose) {
  write_file(at("t.txt"), "old\r\n");
  fs::permissions(at("t.txt"), fs::perms(0640));
  TextWriter writer;
  ASSERT_TRUE(open_text_writer("t.txt", &writer));
  EXPECT_TRUE(write_text(&writer, many('x', 4 * chunk_) + "\n"));
  EXPECT_EQ(read_file(at("t.txt")), "old\r\n");
  EXPECT_TRUE(close_text_writer(&writer));
  EXPECT_EQ(read_file(at("t.txt")), many('x', 4 * chunk_) + "\r\n");
  EXPECT_EQ(fs::status(at("t.txt")).permissions(), fs::perms(0640));

  TextWriter discarded;
  ASSERT_TRUE(open_text_writer("t.txt", &discarded));
  EXPECT_TRUE(write_text(&discarded, "new\n"));
  discard_text_writer(&discarded);
  EXPECT_EQ(read_file(at("t.txt")), many('x', 4 * chunk_) + "\r\n");

  write_file(at("read-only.txt"), "old\r\n");
  fs::permissions(at("read-only.txt"), fs::perms(0444));
  TextWriter over_read_only;
  ASSERT_TRUE(open_text_writer("read-only.txt", &over_read_only));
  EXPECT_TRUE(write_text(&over_read_only, "new\n"));
  EXPECT_TRUE(close_text_writer(&over_read_only));
  EXPECT_EQ(read_file(at("read-only.txt")), "new\r\n");
  EXPECT_EQ(fs::status(at("read-only.txt")).permissions(), fs::perms(0644));
  fs::remove(at("read-only.txt"));

  write_file(at("outside.txt"), "outside");
  fs::create_symlink(at("outside.txt"), at("link.txt"));
  fs::create_symlink(at("nowhere.txt"), at("dangling.txt"));
  for (const char* name : {"link.txt", "dangling.txt"}) {
    TextWriter through;
    ASSERT_TRUE(open_text_writer(name, &through)) << name;
    EXPECT_TRUE(write_text(&through, "made\n")) << name;
    EXPECT_TRUE(close_text_writer(&through)) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(name)))) << name;
    EXPECT_EQ(read_file(at(name)), "made\r\n") << name;
  }
  // Nothing written through a link, and no temporary file left.
  EXPECT_EQ(read_tree("."), (Tree{{"dangling.txt", "made\r\n"},
                                  {"link.txt", "made\r\n"},
                                  {"outside.txt", "outside"},
                                  {"t.txt", many('x', 4 * chunk_) + "\r\n"}}));
}

// A leftover under this process's temporary name is a dead run's and is
// replaced; a folder at the target or in its place refuses the writer.
TEST_F(TextFileTest, WriterOverALeftoverAndAFolder) {
  write_file(at(host_temporary_name("t.txt", host_process_id())), "leftover");
  TextWriter writer;
  ASSERT_TRUE(open_text_writer("t.txt", &writer));
  EXPECT_TRUE(write_text(&writer, "made\n"));
  EXPECT_TRUE(close_text_writer(&writer));
  EXPECT_EQ(read_tree("."), (Tree{{"t.txt", "made\r\n"}}));

  fs::create_directory(at("folder"));
  TextWriter refused;
  EXPECT_FALSE(open_text_writer("folder", &refused));
  EXPECT_FALSE(open_text_writer("missing\\t.txt", &refused));
  EXPECT_EQ(read_tree("."), (Tree{{"folder/", ""}, {"t.txt", "made\r\n"}}));
}

}  // namespace
