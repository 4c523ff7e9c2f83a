// What a run reads: how the host judges the links among a run's sources
// against the package, and what its own COPY and XCOPY tell of a copy:
// what a failed one was copying, and the hashes of the bytes they copied.
//
// A package is something users download: a link in it must not carry what
// lies outside it (a user's ~/.ssh) into a project, and a link back into a
// folder on its own way would be copied without end. A source a run reads
// counts as lying where its links lead; the package is the folder given to
// host_guard_sources, its real path resolved.
//
// sources_posix.cc and sources_windows.cc judge the links; the POSIX
// XCOPY (xcopy_posix.cc) tells what it was copying when it failed, and it
// and COPY (interpreter_posix.cc) hash what they copy as it passes, so
// that the answers file costs the copy no second read of its files.
// Tested by tests/interpreter_test.cc and end to end.
#ifndef MAKEPROJECT_PLATFORM_SOURCES_H_
#define MAKEPROJECT_PLATFORM_SOURCES_H_

#include <cstdint>
#include <string>
#include <vector>

// How a source stands to the package.
enum class SourceCheck {
  inside,   // no link on its way, or every link leads inside the package
  outside,  // a link on its way leads out of the package
  loop,     // a link on its way leads back into a folder on that way (the
            // folder that holds it or one above), or into a loop of links
};

// From now on (for the rest of the process) the sources are judged against
// this package: with `follow_links`, links may lead out of it; loops are
// refused either way. Until it is called, links may lead anywhere.
void host_guard_sources(const std::string& package, bool follow_links);

// Judges a file or folder the run reads, by its Windows path, one link at a
// time from the working directory: at the first link that leads outside or
// loops, *link names it as the path does (the path cut after that link).
// A path that names nothing further on is inside as far as it goes.
SourceCheck host_check_source(const std::string& path, std::string* link);

// True when the host's own XCOPY stops at a source folder it cannot list
// and at a link of its source tree that host_check_source refuses, and
// tells it through host_failed_copy (the POSIX interpreter). Where it does
// not (cmd's XCOPY passes over an unreadable subfolder and follows every
// link), the program walks each XCOPY's source before handing it over.
bool host_checks_source_trees();

// What the host's own XCOPY was copying when it failed, as the command
// names it (its arguments joined with the path below them).
struct FailedCopy {
  // The file; or the source folder it could not list, or the link it
  // stopped at (when `link` is not `inside`).
  std::string source;
  std::string target;                      // where that file or folder was copied to
  SourceCheck link = SourceCheck::inside;  // outside or loop: stopped at a link
};

// After an XCOPY that failed: what it was copying, where the host's own
// interpreter tells it (POSIX); false where it cannot tell.
bool host_failed_copy(FailedCopy* failed);

// The files of one folder that the host's own COPY or XCOPY copied, and
// the hashes of their bytes (content_hash.h), in the order it copied them:
// for XCOPY the files of the folder in its listing order, for COPY its one
// file. The names are kept in one text and each hash as a number, so that
// what a copy of many thousand files keeps is its names and 8 bytes a file.
struct CopiedFolder {
  std::string below;                  // the folder below the command's source, its
                                      // components joined by "\"; empty for the
                                      // source itself and for COPY
  std::string names;                  // the files' names, each followed by a NUL
  std::vector<std::uint64_t> hashes;  // a file's hash, one a file
  std::vector<bool> copied;           // false for a file kept as it was (No)
};

// After a COPY or an XCOPY that succeeded: the hashes of what it copied,
// a folder at a time in its order, handed over once, where the host's own
// interpreter hashes as it copies (POSIX); false where it cannot tell
// (Windows, whose cmd.exe copies), and the program reads the files itself.
bool host_copied_hashes(std::vector<CopiedFolder>* folders);

#endif  // MAKEPROJECT_PLATFORM_SOURCES_H_
