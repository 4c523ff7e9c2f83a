// The hash of a file's bytes: its value fixed (every answers file written
// holds it), its digits, and the same hash however the bytes are handed over.
#include "platform/content_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(ContentHashTest, ValuesAreXxh3WithSeedZeroInSixteenDigits) {
  // The empty input's value is the one xxHash publishes for XXH3-64; the
  // second keeps its leading zeros.
  EXPECT_EQ(content_hash_of(""), "2d06800538d394c2");
  EXPECT_EQ(content_hash_of("line 736\n"), "00684a73eb6e2944");
  ContentHash hash;
  content_hash_start(&hash);
  EXPECT_EQ(content_hash_digits(hash), "2d06800538d394c2");
  content_hash_add(&hash, std::string("line 736\n"));
  EXPECT_EQ(content_hash_digits(hash), "00684a73eb6e2944");
}

// The library buffers what it is handed in stripes and blocks of its own;
// pieces of every size, across those edges, give the hash of the whole.
TEST(ContentHashTest, PiecesGiveTheHashOfTheWhole) {
  std::mt19937 random(7);
  for (std::size_t size : {1u, 63u, 64u, 240u, 241u, 1024u, 1025u, 70000u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string whole = content_hash_of(bytes);
    for (std::size_t piece : {1u, 7u, 64u, 256u, 1000u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      ContentHash hash;
      content_hash_start(&hash);
      for (std::size_t at = 0; at < size; at += piece)
        content_hash_add(&hash, bytes.data() + at, std::min(piece, size - at));
      content_hash_add(&hash, bytes.data(), 0);
      EXPECT_EQ(content_hash_digits(hash), whole);
    }
  }
  // A restart forgets what came before; one more byte changes the hash.
  ContentHash hash;
  content_hash_start(&hash);
  content_hash_add(&hash, std::string("something"));
  content_hash_start(&hash);
  content_hash_add(&hash, std::string("abc"));
  EXPECT_EQ(content_hash_digits(hash), content_hash_of("abc"));
  EXPECT_NE(content_hash_of("abc"), content_hash_of("abc\n"));
}

TEST(ContentHashTest, TellsTheTextOfAHash) {
  EXPECT_TRUE(is_content_hash("00684a73eb6e2944"));
  for (const char* text : {"", "00684a73eb6e294", "00684a73eb6e29440", "00684A73EB6E2944",
                           "00684a73eb6e294g", " 0684a73eb6e2944"})
    EXPECT_FALSE(is_content_hash(text)) << text;
}

}  // namespace
