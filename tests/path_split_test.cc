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

}  // namespace
