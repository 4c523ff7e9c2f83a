// The hash of a file's bytes, as the answers file records it: xxHash's
// XXH3, 64 bits, seed 0, written as 16 lower-case hex digits. XXH3 rather
// than XXH64: it is the faster of the two on every size, most of all on the
// small files most of a project is made of, and its value is fixed (since
// xxHash 0.8.0) and the same on every host, whatever the byte order and the
// instructions the build uses. The bytes are handed over in pieces, as a
// copy or a rewrite passes them on, so no file is ever held whole for its
// hash. Not a guard against anyone: it tells whether bytes changed.
// Tested by tests/content_hash_test.cc.
#ifndef MAKEPROJECT_PLATFORM_CONTENT_HASH_H_
#define MAKEPROJECT_PLATFORM_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A hash under way: the library's state, kept here without an allocation.
struct ContentHash {
  alignas(64) unsigned char state[576];
};

// Starts a hash of no bytes.
void content_hash_start(ContentHash* hash);

// Adds the next `size` bytes.
void content_hash_add(ContentHash* hash, const void* bytes, std::size_t size);
void content_hash_add(ContentHash* hash, const std::string& bytes);

// The hash of the bytes added so far, as 16 lower-case hex digits; more
// bytes may follow.
std::string content_hash_digits(const ContentHash& hash);

// The same as a number, for a copy that keeps many of them, and the
// number's digits.
std::uint64_t content_hash_number(const ContentHash& hash);
std::string content_hash_text(std::uint64_t number);

// The hash of bytes held whole.
std::string content_hash_of(const std::string& bytes);

// The hash of a regular file's bytes, read a piece at a time through
// host_open_file (paths.h); false when it cannot be opened or read.
bool content_hash_of_file(const std::string& path, std::string* digits);

// The hash of what is left of an open stream, read to its end a piece at
// a time (the stream stays open); false when a read fails.
bool content_hash_of_stream(std::FILE* file, std::string* digits);

// True for the text of a hash: 16 lower-case hex digits.
bool is_content_hash(const std::string& text);

#endif  // MAKEPROJECT_PLATFORM_CONTENT_HASH_H_
