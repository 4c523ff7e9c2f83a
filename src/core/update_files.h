// The files of a plan as an update sees them: every file the plan's steps
// would leave in the project, each with what gives its bytes (the source a
// copy reads, or the template and tokens of a rewrite), read or hashed
// without writing anything; and the files a project holds, hashed as they
// are (platform/file_hashes.h, many at once), never through a link below
// the project's root. A file that
// several steps write (a template copied, then rewritten) is the last
// one's. Used by update_run.cc. Tested end to end by
// tests/update_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_UPDATE_FILES_H_
#define MAKEPROJECT_CORE_UPDATE_FILES_H_

#include <deque>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/placement.h"
#include "core/step_files.h"

// One file a plan writes.
struct PlannedFile {
  std::string path;      // as the plan writes it, below the project's root
  std::string relative;  // below the root, '/'-separated, as the answers file has it
  std::string source;    // the file whose bytes it gets: a copy's source, a
                         // rewrite's template
  const Step* rewrite = nullptr;  // the rewrite that writes it; nullptr: a copy
};

// The files of a plan. A file stays where it was first put, so that its
// relative path can key `at`.
struct PlannedFiles {
  std::deque<PlannedFile> files;  // in the order the steps first write them
  std::unordered_map<std::string_view, std::size_t> at;  // index of each file by its
                                                         // relative path
  std::vector<std::string> folders;  // the folders the plan's MD lines make
  // Where given before the walk: the files an answers file records, by
  // path; then each file's place among them (SIZE_MAX: none), looked up as
  // it is noted.
  const std::unordered_map<std::string_view, std::size_t>* recorded = nullptr;
  std::vector<std::size_t> places;
};

// The files the steps write below `root`, with `source_prefix` put before
// every source (empty: the working directory's package; else the build
// folder of another package, with its "\"). False, with the message in
// *refusal, where an XCOPY's source cannot be walked to its end.
bool planned_files(const std::vector<Step>& steps, const std::string& root,
                   const std::string& source_prefix, PlannedFiles* planned, std::string* refusal);

// The bytes the plan gives the file, read whole (a copy's source) or
// rewritten into memory. False, with the message in *refusal, when its
// source cannot be read.
bool planned_bytes(const PlannedFile& file, std::string* bytes, std::string* refusal);

// Their hash: a copy's, that of its source as host_hash_files found it,
// taken out of *source; a rewrite's made here. False, with the message in
// *refusal, when the source cannot be read.
bool planned_hash(const PlannedFile& file, FileHash* source, std::string* hash,
                  std::string* refusal);

// The hash of the project's file at `path`, as host_hash_files found it
// (links not followed), a view of found's: empty when nothing is there.
// False, with the message in *refusal, when something other than a file is
// there (a folder, a link) or the file cannot be read.
bool project_file_hash(const std::string& path, const FileHash& found, std::string_view* hash,
                       std::string* refusal);

// The bytes of the project's file at `path`; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string* bytes);

// True when no folder from below `root` down to the file at `path` is a
// link, nor anything else than a folder: a write or a removal there stays
// below the root; else *link names the first that is not. `checked` keeps
// what was found of each folder: "" where sound, else that first link.
bool reached_without_links(const std::string& root, const std::string& path,
                           std::unordered_map<std::string, std::string>* checked, std::string* link);

#endif  // MAKEPROJECT_CORE_UPDATE_FILES_H_
