// Text files with CR LF line ends on disk, over binary streams.
//
// The C runtime's text mode differs between hosts (and stops reading at
// Ctrl-Z on Windows), so both hosts use this reader and writer instead: a
// rewritten file is byte-identical wherever it was made. Read by lines, a
// line is held whole, so memory grows with the longest line, never with the
// file; read by pieces (as the rewrite reads), a piece is one read of the
// file, so memory stays flat whatever the file holds. The writer makes its
// file whole: its bytes go to a temporary file beside the target, renamed
// over the target only at a successful close.
// Tested by tests/text_file_test.cc.
#include "platform/text_file.h"

#include <cstring>

#include "platform/paths.h"

namespace {

constexpr std::size_t kChunk = kTextReadSize;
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

// Hands over the line that ends with the LF at buffer[end], its CR LF made
// LF; a CR elsewhere stays. A line longer than a chunk fills the buffer from
// its front (the buffer was emptied before each read), so the buffer itself
// becomes the line and only the bytes after it are copied: memory stays at
// one copy of the longest line.
void deliver_line(TextReader* reader, std::size_t end, std::string* line) {
  std::size_t begin = reader->offset;
  std::size_t length = end + 1 - begin;  // the LF included
  bool cr_lf = end > begin && reader->buffer[end - 1] == '\r';
  if (begin == 0 && length > kChunk) {
    line->assign(reader->buffer, end + 1, std::string::npos);
    line->swap(reader->buffer);
    reader->offset = 0;
  } else {
    line->assign(reader->buffer.data() + begin, length);
    reader->offset = end + 1;
  }
  if (cr_lf) {
    line->resize(length - 1);
    line->back() = '\n';
  } else {
    line->resize(length);
  }
}

// Turns each CR LF of the bytes into LF, in place; the new size. Only a CR
// is looked at, so a text without one costs a single scan.
std::size_t lf_for_cr_lf(char* bytes, std::size_t size) {
  const char* end = bytes + size;
  char* cr = static_cast<char*>(std::memchr(bytes, '\r', size));
  if (cr == nullptr) return size;
  char* out = cr;
  const char* in = cr;
  while (in != end) {
    // `in` is at a CR: it goes unless an LF follows.
    const char* next = in + 1;
    if (next == end || *next != '\n') *out++ = '\r';
    const void* found = next == end ? nullptr : std::memchr(next, '\r', end - next);
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
    std::memmove(out, next, stop - next);
    out += stop - next;
    in = stop;
  }
  return static_cast<std::size_t>(out - bytes);
}

bool flush_writer(TextWriter* writer) {
  if (writer->memory != nullptr) {
    writer->memory->append(writer->buffer);
  } else if (!writer->buffer.empty() && !writer->failed) {
    content_hash_add(&writer->hash, writer->buffer);
    if (std::fwrite(writer->buffer.data(), 1, writer->buffer.size(), writer->file) !=
        writer->buffer.size()) {
      host_note_stream_failure();
      writer->failed = true;
    }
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
      deliver_line(reader, static_cast<const char*>(found) - reader->buffer.data(), line);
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

ReadStatus read_text_piece(TextReader* reader, const char** data, std::size_t* size) {
  std::string& buffer = reader->buffer;
  // What went out last time is dropped; a CR held back stays at the front.
  buffer.erase(0, reader->offset);
  reader->offset = 0;
  for (;;) {
    bool got = fill(reader);
    if (!got && std::ferror(reader->file)) return ReadStatus::error;
    if (!got && buffer.empty()) return ReadStatus::end;
    buffer.resize(lf_for_cr_lf(&buffer[0], buffer.size()));
    std::size_t held = !reader->at_end && buffer.back() == '\r' ? 1 : 0;
    if (buffer.size() > held) {
      *data = buffer.data();
      *size = buffer.size() - held;
      reader->offset = *size;
      return ReadStatus::line;
    }
  }
}

void close_text_reader(TextReader* reader) {
  if (reader->file != nullptr) std::fclose(reader->file);
  reader->file = nullptr;
}

bool open_text_writer(const std::string& path, TextWriter* writer) {
  *writer = TextWriter();
  writer->target = path;
  writer->file = host_create_temporary(path, &writer->temporary);
  if (writer->file == nullptr) return false;
  // The writer buffers by itself; the stream's own buffer would only copy
  // every byte once more.
  std::setvbuf(writer->file, nullptr, _IONBF, 0);
  writer->buffer.reserve(kWriteBuffer);
  content_hash_start(&writer->hash);
  return true;
}

void open_memory_writer(std::string* bytes, TextWriter* writer) {
  *writer = TextWriter();
  writer->memory = bytes;
  writer->buffer.reserve(kWriteBuffer);
}

bool write_text(TextWriter* writer, const std::string& text) {
  return write_text(writer, text.data(), text.size());
}

bool write_text(TextWriter* writer, const char* data, std::size_t size) {
  std::size_t from = 0;
  while (from < size) {
    const void* found = std::memchr(data + from, '\n', size - from);
    std::size_t end = found ? static_cast<const char*>(found) - data : size;
    std::size_t length = end - from;
    if (writer->buffer.size() + length + 2 > kWriteBuffer) {
      if (!flush_writer(writer)) return false;
      // A piece that does not fit the buffer goes to the file without a copy.
      if (length + 2 > kWriteBuffer) {
        if (writer->memory != nullptr) {
          writer->memory->append(data + from, length);
        } else {
          content_hash_add(&writer->hash, data + from, length);
          if (std::fwrite(data + from, 1, length, writer->file) != length) {
            host_note_stream_failure();
            writer->failed = true;
          }
        }
        if (writer->failed) return false;
        length = 0;
      }
    }
    writer->buffer.append(data + from, length);
    if (found) writer->buffer.append("\r\n", 2);
    from = end + (found ? 1 : 0);
  }
  return !writer->failed;
}

bool close_text_writer(TextWriter* writer, std::string* hash) {
  bool ok = flush_writer(writer);
  if (ok && hash != nullptr) *hash = content_hash_digits(writer->hash);
  if (writer->memory != nullptr) return ok;
  if (ok && std::fflush(writer->file) != 0) {
    host_note_stream_failure();
    ok = false;
  }
  if (std::fclose(writer->file) != 0 && ok) {
    host_note_stream_failure();
    ok = false;
  }
  writer->file = nullptr;
  if (ok) ok = host_replace_file(writer->temporary, writer->target);
  if (!ok) host_remove_file(writer->temporary);
  return ok;
}

void discard_text_writer(TextWriter* writer) {
  if (writer->file == nullptr) return;  // none opened, or one into memory
  std::fclose(writer->file);
  writer->file = nullptr;
  host_remove_file(writer->temporary);
}
