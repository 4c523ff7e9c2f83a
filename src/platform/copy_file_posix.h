// One file copied whole, as the POSIX interpreter's COPY and XCOPY copy
// each file (copy_file_posix.cc).
#ifndef MAKEPROJECT_PLATFORM_COPY_FILE_POSIX_H_
#define MAKEPROJECT_PLATFORM_COPY_FILE_POSIX_H_

#include <fcntl.h>

#include <cstdint>
#include <string>

// Why a file's copy failed.
struct CopyFailure {
  int error = 0;             // errno of the call that failed
  bool at_source = false;    // the source could not be opened as a file
  bool interrupted = false;  // an interruption stopped it
};

// A file named by the descriptor of its folder and its name there, so that
// the files of one folder are reached without walking the whole path each
// time; AT_FDCWD with a whole path for a single file.
struct Location {
  int folder = AT_FDCWD;
  std::string name;
};

// Copies the file `from` into a file it creates at `target`, with the
// source's permission bits and the owner's write bit (set again only where
// the umask took some away): the copy is the user's to change, though the
// package's file may be read-only. On any failure the file it created is
// removed. A temporary name may hold a dead process's leftover, which is
// replaced; a target's own name is never taken from anyone (EEXIST).
// With `hash`, the hash of the bytes copied (content_hash.h) is put there
// once the copy is whole.
bool write_new_file(const Location& from, const Location& target, bool temporary,
                    CopyFailure* failure, std::uint64_t* hash = nullptr);

enum class Copied { done, kept, failed };

// Copies `from` to `to` whole. Unless `*replace`, an existing target is
// asked about with `question` (Yes and All replace it, All also sets
// *replace), both before the copy and, should the target have appeared
// meanwhile, at the rename. `exists` is whether the target existed before.
// With `hash`, the hash of the bytes of a copy that is done goes there.
Copied copy_whole(const Location& from, const Location& to, bool exists,
                  const std::string& question, bool* replace, CopyFailure* failure,
                  std::uint64_t* hash = nullptr);

#endif  // MAKEPROJECT_PLATFORM_COPY_FILE_POSIX_H_
