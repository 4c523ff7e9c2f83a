// The path splitter: drive, directory, file name and extension by the
// Windows rules, "\" and "/" both separating, on every host.
#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"

namespace {

struct SplitCase {
  const char* path;
  const char* parts;  // drive|directory|file name|extension
};

const SplitCase kSplitCases[] = {
    {"C:\\Work\\NewDir\\Proj.X", "C:|\\Work\\NewDir\\|Proj|.X"},
    {"c:/w/p", "c:|/w/|p|"},
    {"Work\\NewDir\\Proj", "|Work\\NewDir\\|Proj|"},
    {"C:Proj", "C:||Proj|"},
    {"C:\\Work\\", "C:|\\Work\\||"},
    {"\\\\server\\share\\x", "|\\\\server\\share\\|x|"},
    {"", "|||"},
    {"c:\\a\\my.proj.x", "c:|\\a\\|my.proj|.x"},
    {"/home/me/proj", "|/home/me/|proj|"},
    {"c:\\a.b\\c", "c:|\\a.b\\|c|"},
    {"c:\\a/b\\c.d", "c:|\\a/b\\|c|.d"},
    {"c:\\a\\.x", "c:|\\a\\||.x"},
    {"c:\\a\\b.", "c:|\\a\\|b|."},
    {"proj", "||proj|"},
    {"x:", "x:|||"},
};

std::string dump(const PathParts& parts) {
  return parts.drive + "|" + parts.directory + "|" + parts.file_name + "|" + parts.extension;
}

TEST(SplitPathTest, SplitsByWindowsRules) {
  for (const SplitCase& row : kSplitCases) {
    PathParts parts = split_path(row.path);
    EXPECT_EQ(dump(parts), row.parts) << "path: " << row.path;
    // Nothing is lost or added: the four parts join back to the path.
    EXPECT_EQ(parts.drive + parts.directory + parts.file_name + parts.extension, row.path)
        << "path: " << row.path;
  }
}

// The temporary name lies beside its target and carries the process id;
// the longest id of any host stays within the documented suffix length.
TEST(TemporaryNameTest, BesideTheTargetWithTheProcessId) {
  EXPECT_EQ(host_temporary_name("..\\src\\x.c", 42), "..\\src\\x.c.mp-42.tmp");
  EXPECT_EQ(host_temporary_name("/a/b", 7), "/a/b.mp-7.tmp");
  EXPECT_NE(host_temporary_name("x", 1), host_temporary_name("x", 11));
  EXPECT_EQ(host_temporary_name("", 4294967295UL).size(), kTemporarySuffixMaxLength);
  // A long name is cut so that the temporary name fits 255 bytes, never in
  // the middle of a character.
  std::string longest(255, 'n');
  EXPECT_EQ(host_temporary_name("d\\" + longest, 4294967295UL),
            "d\\" + longest.substr(0, kTemporaryNameKept) + ".mp-4294967295.tmp");
  std::string wide = std::string(kTemporaryNameKept - 1, 'n') + "\xc5\x82zz";
  EXPECT_EQ(host_temporary_name(wide, 1), std::string(kTemporaryNameKept - 1, 'n') + ".mp-1.tmp");
}

}  // namespace
