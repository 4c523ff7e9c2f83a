// Text files, shared by both hosts (text_file.cc).
//
// Files hold CR LF line ends on disk and LF in memory: reading turns each
// CR LF into LF, writing turns each LF into CR LF. A lone CR stays as it is,
// and Ctrl-Z is an ordinary character. Lines may have any length.
// Tested by tests/text_file_test.cc.
#ifndef MAKEPROJECT_PLATFORM_TEXT_FILE_H_
#define MAKEPROJECT_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/content_hash.h"

// How many bytes the reader takes from its file at a time.
constexpr std::size_t kTextReadSize = 1 << 16;

struct TextReader {
  std::FILE* file = nullptr;
  std::string buffer;      // bytes read from the file and not yet delivered
  std::size_t offset = 0;  // first undelivered byte of buffer
  bool at_end = false;
};

enum class ReadStatus { line, end, error };

bool open_text_reader(const std::string& path, TextReader* reader);
// Delivers the next line, its LF included (the last line may lack one).
ReadStatus read_text_line(TextReader* reader, std::string* line);
// Delivers the next piece of the text, in *data and *size: what one read of
// the file gave, its CR LF made LF, and valid until the next call. A CR that
// ends a read is held back until the next byte is known, so a piece never
// ends between the two halves of a CR LF; `line` stands for a piece here.
// A reader is read by lines or by pieces, not both.
ReadStatus read_text_piece(TextReader* reader, const char** data, std::size_t* size);
void close_text_reader(TextReader* reader);

// Writes a file whole (see "Files written whole" in paths.h): the bytes go
// to a temporary file, which becomes the target only at a successful close.
// The bytes handed to the file are hashed on the way (content_hash.h).
struct TextWriter {
  std::FILE* file = nullptr;
  std::string buffer;  // converted bytes not yet handed to the file
  bool failed = false;
  std::string target;     // the file being made, as given
  std::string temporary;  // where its bytes go until the close
  ContentHash hash;       // of the bytes handed to the file so far
  std::string* memory = nullptr;  // a writer into memory: the bytes go
                                  // here, and no file is made
};

bool open_text_writer(const std::string& path, TextWriter* writer);
// A writer whose bytes, CR LF and all, are appended to *bytes instead of a
// file: what a file written by it would hold. Closed as any writer.
void open_memory_writer(std::string* bytes, TextWriter* writer);
// False once any write has failed.
bool write_text(TextWriter* writer, const std::string& text);
bool write_text(TextWriter* writer, const char* data, std::size_t size);
// Writes what is buffered, closes and puts the file in place; false when
// anything failed, and then the target is as it was before the writer.
// *hash, when given, gets the hash of the file's bytes.
bool close_text_writer(TextWriter* writer, std::string* hash = nullptr);
// Closes without putting the file in place (its input failed): the target
// stays as it was.
void discard_text_writer(TextWriter* writer);

#endif  // MAKEPROJECT_PLATFORM_TEXT_FILE_H_
