// The hash of a file's bytes: XXH3-64 through xxHash's streaming state,
// compiled into this unit alone (XXH_INLINE_ALL), so that no other unit
// sees the library and both builds need only its header.
#include "platform/content_hash.h"

#include <cstdio>
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/paths.h"

namespace {

// The header gives the storage as a plain size and alignment so that it need not include xxHash; a
// library whose state outgrew either stops the build here, before the placement new could write
// past the array.
static_assert(sizeof(XXH3_state_t) <= sizeof(ContentHash::state) &&
                  alignof(XXH3_state_t) <= alignof(ContentHash),
              "ContentHash holds the library's state");

// The state that content_hash_start put in the hash's storage.
XXH3_state_t* state_of(ContentHash* hash) {
  // The state object lives inside an array of unsigned char, so a pointer cast from the array has
  // to pass through launder before it may be used to reach that object.
  return std::launder(reinterpret_cast<XXH3_state_t*>(hash->state));
}

const XXH3_state_t* state_of(const ContentHash& hash) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(hash.state));
}

std::string hex_digits(XXH64_hash_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits(16, '0');
  // Filled from the last digit backwards, four bits a turn, so a small value keeps its leading
  // zeros: 0x2f gives fourteen zeros and then "2f".
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 15];
  return digits;
}

}  // namespace

// Must come before any add or digest, since state_of presumes the object created here.
void content_hash_start(ContentHash* hash) { XXH3_64bits_reset(new (hash->state) XXH3_state_t); }

void content_hash_add(ContentHash* hash, const void* bytes, std::size_t size) {
  // An empty piece changes nothing, and its pointer, which may be null, never reaches the library.
  if (size > 0) XXH3_64bits_update(state_of(hash), bytes, size);
}

void content_hash_add(ContentHash* hash, const std::string& bytes) {
  content_hash_add(hash, bytes.data(), bytes.size());
}

std::string content_hash_digits(const ContentHash& hash) {
  return hex_digits(XXH3_64bits_digest(state_of(hash)));
}

std::uint64_t content_hash_number(const ContentHash& hash) {
  return XXH3_64bits_digest(state_of(hash));
}

std::string content_hash_text(std::uint64_t number) { return hex_digits(number); }

std::string content_hash_of(const std::string& bytes) {
  // The one-shot call gives the same value as streaming the same bytes in pieces of any size.
  return hex_digits(XXH3_64bits(bytes.data(), bytes.size()));
}

bool content_hash_of_file(const std::string& path, std::string* digits) {
  std::FILE* file = host_open_file(path, "rb");
  if (file == nullptr) return false;
  const bool read = content_hash_of_stream(file, digits);
  std::fclose(file);
  return read;
}

bool content_hash_of_stream(std::FILE* file, std::string* digits) {
  ContentHash hash;
  content_hash_start(&hash);
  char piece[1 << 16];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) content_hash_add(&hash, piece, got);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, and on an
  // error *digits is left as it was.
  if (std::ferror(file)) return false;
  *digits = content_hash_digits(hash);
  return true;
}

bool is_content_hash(const std::string& text) {
  // Upper-case digits are refused, as hex_digits never writes them.
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
