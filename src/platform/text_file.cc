// Text files with CR LF line ends on disk, over binary streams.
//
// The C runtime's text mode differs between hosts (and stops reading at
// Ctrl-Z on Windows), so both hosts use this reader and writer instead: a
// rewritten file is byte-identical wherever it was made. Lines are held
// whole, so memory grows with the longest line, never with the file.
// Tested by tests/text_file_test.cc.
#include <cstring>

#include "platform/host.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kWriteBuffer = 1 << 16;

// Reads the next chunk onto the end of reader->buffer; false at the end of
// the file or on an error (reader->at_end tells which happened first).
bool fill(TextReader* reader) {
  if (reader->at_end) return false;
  std::size_t old_size = reader->buffer.size();
  reader->buffer.resize(old_size + kChunk);
  std::size_t got = std::fread(&reader->buffer[old_size], 1, kChunk, reader->file);
  reader->buffer.resize(old_size + got);
  if (got < kChunk) reader->at_end = true;
  return got > 0;
}

bool flush_writer(TextWriter* writer) {
  if (!writer->buffer.empty() && !writer->failed) {
    if (std::fwrite(writer->buffer.data(), 1, writer->buffer.size(), writer->file) !=
        writer->buffer.size())
      writer->failed = true;
  }
  writer->buffer.clear();
  return !writer->failed;
}

}  // namespace

bool open_text_reader(const std::string& path, TextReader* reader) {
  *reader = TextReader();
  reader->file = host_open_file(path, "rb");
  return reader->file != nullptr;
}

ReadStatus read_text_line(TextReader* reader, std::string* line) {
  std::size_t searched = reader->offset;
  for (;;) {
    const char* start = reader->buffer.data() + searched;
    const void* found = std::memchr(start, '\n', reader->buffer.size() - searched);
    if (found != nullptr) {
      std::size_t end = static_cast<const char*>(found) - reader->buffer.data();
      std::size_t length = end - reader->offset;
      // CR LF becomes LF; a CR elsewhere stays.
      if (length > 0 && reader->buffer[end - 1] == '\r')
        line->assign(reader->buffer, reader->offset, length - 1).push_back('\n');
      else
        line->assign(reader->buffer, reader->offset, length + 1);
      reader->offset = end + 1;
      return ReadStatus::line;
    }
    searched = reader->buffer.size();
    // Drop what has been delivered before reading more.
    if (reader->offset > 0) {
      reader->buffer.erase(0, reader->offset);
      searched -= reader->offset;
      reader->offset = 0;
    }
    if (!fill(reader)) break;
  }
  if (std::ferror(reader->file)) return ReadStatus::error;
  if (reader->buffer.size() > reader->offset) {
    line->assign(reader->buffer, reader->offset, std::string::npos);
    reader->offset = reader->buffer.size();
    return ReadStatus::line;
  }
  return ReadStatus::end;
}

void close_text_reader(TextReader* reader) {
  if (reader->file != nullptr) std::fclose(reader->file);
  reader->file = nullptr;
}

bool open_text_writer(const std::string& path, TextWriter* writer) {
  *writer = TextWriter();
  writer->file = host_open_file(path, "wb");
  return writer->file != nullptr;
}

bool write_text(TextWriter* writer, const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
    std::size_t end = found ? static_cast<const char*>(found) - text.data() : text.size();
    writer->buffer.append(text, from, end - from);
    if (found) writer->buffer.append("\r\n");
    from = end + (found ? 1 : 0);
    if (writer->buffer.size() >= kWriteBuffer && !flush_writer(writer)) return false;
  }
  return !writer->failed;
}

bool close_text_writer(TextWriter* writer) {
  bool ok = flush_writer(writer);
  if (std::fflush(writer->file) != 0) ok = false;
  if (std::fclose(writer->file) != 0) ok = false;
  writer->file = nullptr;
  return ok;
}
