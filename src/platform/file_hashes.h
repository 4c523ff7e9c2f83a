// The hashes of many files at once, as an update reads a project and the
// package it is updated to: each file's bytes hashed (content_hash.h) as
// they are read, never held whole. On POSIX a few threads share the files
// (up to 8, fewer for few files), each file opened once and read in
// pieces, also while the caller goes on with other work; on Windows they
// are read one after the other.
// file_hashes_posix.cc and file_hashes_windows.cc are the pair. Tested end
// to end by tests/update_e2e_test.cc and the Wine suite.
#ifndef MAKEPROJECT_PLATFORM_FILE_HASHES_H_
#define MAKEPROJECT_PLATFORM_FILE_HASHES_H_

#include <string>
#include <string_view>
#include <vector>

// What was found at one path.
enum class HashedKind {
  file,    // a regular file, hashed
  none,    // nothing there
  folder,  // a folder
  link,    // a link, not followed (only where links are not followed)
  other,   // anything else: a device, a pipe
  failed,  // a file that could not be opened or read
};

struct FileHash {
  HashedKind kind = HashedKind::none;
  std::string hash;   // for a file
  std::string error;  // for a failure: the host's reason, in COPY's words
};

// One file to hash: its Windows path, `folder` + "\" + `path` where a
// folder is given (so that the many files of one root or source need no
// path made for each), else `path`. The texts are the caller's: they must
// outlive the hashing.
struct FileToHash {
  std::string_view path;
  bool follow_links = false;  // a link at the path taken as what it leads to
                              // (the package's sources, whose links the run
                              // has judged); else as a link
  std::string_view folder;
};

// Hashes the files, *hashes in their order.
void host_hash_files(const std::vector<FileToHash>& files, std::vector<FileHash>* hashes);

// Hashing begun, to be finished: on POSIX its threads hash the files while
// the caller goes on with other work (on Windows nothing is done until the
// finish). Every hashing begun must be finished.
struct FileHashing;
FileHashing* host_begin_hashing(std::vector<FileToHash> files);
// Waits for the hashing and hands its hashes over, in the files' order.
void host_finish_hashing(FileHashing* hashing, std::vector<FileHash>* hashes);

#endif  // MAKEPROJECT_PLATFORM_FILE_HASHES_H_
