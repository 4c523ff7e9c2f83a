// The path splitter, shared by both hosts (path_split.cc): a path split by
// the Windows rules, the letter case of A to Z, and the temporary name
// beside a file that is written whole (paths.h). Tested by
// tests/path_split_test.cc.
#ifndef MAKEPROJECT_PLATFORM_PATH_SPLIT_H_
#define MAKEPROJECT_PLATFORM_PATH_SPLIT_H_

#include <cstddef>
#include <string>

// A path split by the Windows rules: "\" and "/" both separate.
struct PathParts {
  std::string drive;      // "c:" when the second character is ':', else empty
  std::string directory;  // up to and including the last separator
  std::string file_name;  // the last component up to its last '.'
  std::string extension;  // from that '.' on, or empty
};

PathParts split_path(const std::string& path);

// True for the two separators of Windows paths, "\" and "/".
bool is_separator(char c);

// The text with A to Z made lower (upper) case; every other byte stays as
// it is. The program's own matching of names (template folders, tags,
// options) folds these letters only; how the host's file system folds a
// name is host_case_folded's (paths.h).
std::string lower_case(std::string text);
std::string upper_case(std::string text);

// What a temporary name adds to its target's name: ".mp-", the process id
// in decimal, ".tmp". At most this many characters, for the longest process
// id of any host (ten digits), so that a check of path lengths can count it.
constexpr std::size_t kTemporarySuffixMaxLength = 18;

// A file name (the last component of a path) longer than this keeps only
// its first this many bytes in its temporary name (never half a UTF-8
// character), so that with the suffix it stays within the 255 that file
// systems allow a name.
constexpr std::size_t kTemporaryNameKept = 255 - kTemporarySuffixMaxLength;

// The temporary name for a target, in the target's own folder, of the given
// process: "<path>.mp-<process id>.tmp", the file name cut as above. Works
// on either form of path.
std::string host_temporary_name(const std::string& path, unsigned long process_id);

#endif  // MAKEPROJECT_PLATFORM_PATH_SPLIT_H_
