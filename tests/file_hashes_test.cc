// The hashes of many files at once, on a scratch disk: what each path
// holds (a file of any size, nothing, a folder, a link followed or not, a
// pipe, which is never waited on), relative paths written with other
// letter case, a path given below a folder, and the hashing begun and
// finished later, which gives the same hashes in the same order.
#include "platform/file_hashes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/content_hash.h"
#include "platform/host.h"
#include "test_support.h"

namespace {

const char* kind_name(HashedKind kind) {
  switch (kind) {
    case HashedKind::file:
      return "file";
    case HashedKind::none:
      return "none";
    case HashedKind::folder:
      return "folder";
    case HashedKind::link:
      return "link";
    case HashedKind::other:
      return "other";
    case HashedKind::failed:
      return "failed";
  }
  return "?";
}

TEST(FileHashesTest, EachPathAsItIs) {
  ScratchFolder scratch;
  InFolder here(scratch.path());
  const std::string big(200000, 'x');  // more than one read
  write_file(scratch.path() / "Sub" / "small.c", "int x;\r\n");
  write_file(scratch.path() / "Sub" / "big.bin", big);
  write_file(scratch.path() / "Sub" / "empty", "");
  fs::create_symlink("small.c", scratch.path() / "Sub" / "link.c");
  ASSERT_EQ(mkfifo((scratch.path() / "Sub" / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool follow_links;
    HashedKind kind;
    std::string hash;  // for a file
    std::string folder = "";  // the path's folder, given apart
  };
  const std::string absolute = scratch.path().string() + "/Sub/";
  const std::string root = scratch.path().string();
  const Case cases[] = {
      {"Sub\\small.c", false, HashedKind::file, content_hash_of("int x;\r\n")},
      {"sub\\SMALL.c", false, HashedKind::file, content_hash_of("int x;\r\n")},
      {absolute + "big.bin", false, HashedKind::file, content_hash_of(big)},
      {"Sub\\empty", false, HashedKind::file, content_hash_of("")},
      {"Sub\\missing.c", false, HashedKind::none, ""},
      {"Nowhere\\missing.c", false, HashedKind::none, ""},
      {"Sub\\small.c\\below", false, HashedKind::none, ""},
      {"Sub", false, HashedKind::folder, ""},
      {"Sub\\link.c", false, HashedKind::link, ""},
      {"Sub\\link.c", true, HashedKind::file, content_hash_of("int x;\r\n")},
      {"Sub\\pipe", false, HashedKind::other, ""},
      // The folder given apart: a root's files by their '/'-separated
      // paths, the package's by their rest below a source folder.
      {"Sub/small.c", false, HashedKind::file, content_hash_of("int x;\r\n"), root},
      {"Sub//big.bin", false, HashedKind::file, content_hash_of(big), root + "\\"},
      {"Sub/missing.c", false, HashedKind::none, "", root},
      {"Sub/link.c", false, HashedKind::link, "", root},
      {"small.c", false, HashedKind::file, content_hash_of("int x;\r\n"), "Sub"},
      {"SMALL.c", true, HashedKind::file, content_hash_of("int x;\r\n"), "sub"},
      {"below/small.c", false, HashedKind::none, "", "Sub"},
  };
  std::vector<FileToHash> files;
  for (const Case& c : cases) files.push_back({c.path, c.follow_links, c.folder});
  // Enough copies of the list that several threads share it.
  std::vector<FileToHash> many;
  for (int round = 0; round < 40; ++round) many.insert(many.end(), files.begin(), files.end());
  std::vector<FileHash> hashes;
  host_hash_files(many, &hashes);
  std::vector<FileHash> later;
  host_finish_hashing(host_begin_hashing(many), &later);
  ASSERT_EQ(hashes.size(), many.size());
  ASSERT_EQ(later.size(), many.size());
  for (std::size_t i = 0; i < many.size(); ++i) {
    const Case& c = cases[i % files.size()];
    SCOPED_TRACE((c.folder.empty() ? "" : c.folder + " + ") + c.path +
                 (c.follow_links ? ", links followed" : ""));
    for (const std::vector<FileHash>* found : {&hashes, &later}) {
      EXPECT_STREQ(kind_name((*found)[i].kind), kind_name(c.kind));
      EXPECT_EQ((*found)[i].hash, c.hash);
    }
  }
}

}  // namespace
