// Paths and files: the host's file system, reached by Windows paths. What
// is at a path, listing a folder, opening files and writing them whole,
// and how the host takes, shows, resolves and measures a path.
//
// paths_posix.cc maps each path onto the POSIX file system (with
// posix_host.cc); paths_windows.cc hands it to the system's wide calls.
// Tested by tests/interpreter_test.cc (the mapping), tests/text_file_test.cc
// (files written whole) and end to end.
#ifndef MAKEPROJECT_PLATFORM_PATHS_H_
#define MAKEPROJECT_PLATFORM_PATHS_H_

#include <cstdio>
#include <string>
#include <vector>

// --- The working directory and the file system -----------------------------

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;  // a folder, also through a link
  bool is_link = false;    // a symbolic link (on Windows also a junction)
};

// Lists a folder by its Windows path ("." is the working directory): every
// entry in the file system's order, "." and ".." included. False when the
// folder cannot be opened or a read of it fails (what was read until then
// stays in *entries); *error, when given, then holds what the host's XCOPY
// says of a source folder it cannot read ("Access denied\n").
bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries,
                 std::string* error = nullptr);

// True when anything, file or folder, exists at the path.
bool host_path_exists(const std::string& path);

// What a write at a path meets: nothing; a folder, also through a link; or
// any other entry: a file, or a link that leads nowhere, which a write
// would follow.
enum class TargetKind { none, folder, other };
TargetKind host_target_kind(const std::string& path);

// True when the file at the path, itself and not a link, may not be
// written by its owner: the read-only attribute on Windows, no owner write
// bit on POSIX.
bool host_file_read_only(const std::string& path);

// Lets the owner write the file at the path: its read-only attribute
// cleared on Windows, the owner's write bit added on POSIX. A link or a
// folder there is left as it is.
void host_make_file_writable(const std::string& path);

// True when a file that the host's COPY makes may come out read-only: on
// Windows, whose COPY keeps a source's read-only attribute; never on POSIX,
// whose COPY gives every file it makes the owner's write bit.
bool host_copy_keeps_read_only();

// True when `file` and `copy` are regular files of the same bytes; `copy`
// is taken as it is at its path, and a link there is no copy of anything.
bool host_same_file_contents(const std::string& file, const std::string& copy);

// Opens a file by its Windows path in binary mode ("rb" or "wb");
// nullptr on failure. Only a regular file opens for reading, and the open
// never waits (a named pipe is refused, not waited on).
std::FILE* host_open_file(const std::string& path, const char* mode);

// --- Files written whole --------------------------------------------------------
//
// A file the program writes never shows half-made under its own name: it is
// written under a temporary name beside it, then renamed over it once
// complete (a file or a link already there is replaced whole, never written
// through), and removed on any failure. Each process has temporary names of
// its own, so two runs writing one file never mix their bytes, and a later
// run that knows a killed run's process id finds that run's leftovers.
//
// Their names are path_split.h's (host_temporary_name).

// This process's id, as temporary names and the run record carry it.
unsigned long host_process_id();

// Creates this process's temporary file for the target (by its Windows path)
// for writing in binary mode: exclusively, so a link placed at that name is
// never followed. A leftover under the name is a dead process's (the id is
// this one's) and is removed first. Refused when the target is a folder; a
// read-only file there is replaced all the same, and the file that takes
// its place can be written by its owner. Where no file is at the target, a
// `mode_source` given (a Windows path) lends the new file its permission
// bits with the owner's write bit, as a copy of it would have (POSIX; the
// Windows file has no attributes either way). Sets *temporary to the
// temporary name; nullptr on failure.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary,
                                 const std::string& mode_source = std::string());

// Renames a complete temporary file over its target (Windows paths),
// replacing whatever file or link is there, a read-only one too; false on
// failure.
bool host_replace_file(const std::string& temporary, const std::string& target);

// Removes a file or a link itself (a temporary file whose writing failed,
// or what the run record undoes). True when nothing is left there.
bool host_remove_file(const std::string& path);

// Why the last of these file calls that failed on this thread failed, in
// the words of the host's COPY ("Access is denied.\n", "The system cannot
// find the file specified.\n" and the like): host_open_file,
// host_create_temporary, host_replace_file, or a write or close of a stream
// they opened, which its writer notes with host_note_stream_failure right
// after it fails.
std::string host_file_failure();
void host_note_stream_failure();

// --- How a path is taken, shown and measured -----------------------------------

// True when a standalone project path may start with "/" instead of a drive
// letter (POSIX hosts).
bool host_accepts_rooted_path();

// A typed standalone path as the program takes it: on Windows every "/"
// becomes "\", since the interpreter reads "/" as the start of a switch,
// and A to Z are made lower case (lower_case), which names the same
// folders there (see host_case_folded); on POSIX, whose names keep their
// case, the path stays exactly as typed.
std::string host_typed_path(const std::string& path);

// A path as the lines written for the user show it (the closing line, the
// refusals that name a folder): as it is on disk, in the host's own
// separators. On POSIX the mapped path, "/" between its components, each
// existing one of a relative path named as the file system names it and an
// absolute one (a standalone root) as written; on Windows the path as the
// program writes it.
std::string host_shown_path(const std::string& path);

// The absolute form of a path as the host resolves it, in the host's own
// separators: on POSIX the mapped path resolved from the working directory
// as the system will resolve it when a command makes it (component by
// component, each symbolic link followed where it stands, a link that leads
// nowhere to where its target would be made, a missing component a plain
// folder, ".." the parent of what the path has reached so far); on
// Windows the system's full path name, its existing part named as the file
// system names it (links and junctions followed, short names made long).
std::string host_full_path(const std::string& path);

// True when the host's file system can carry the text in a name or a path:
// on Windows, whose names are UTF-16, only UTF-8 text; on POSIX, whose
// names are bytes, any text.
bool host_can_name(const std::string& text);

// The text with the case of its letters folded as the host's file system
// folds it when it compares names, so that two names it takes for one fold
// alike: on Windows every letter that has an upper-case form is made upper
// case by the system's file-system casing; on POSIX A to Z are made lower
// case, as the program's own matching of names ignores only their case.
std::string host_case_folded(const std::string& text);

// True when the host's own commands cannot use the path: on Windows when
// its full path reaches 260 characters; never on POSIX, whose limits the
// program checks itself.
bool host_path_too_long(const std::string& path);

// True when host_path_too_long may hold for some path (Windows); where it
// never does, nobody needs to walk a tree to ask it of every file.
bool host_has_path_limit();

// True unless the folder at the path, or where it does not exist yet the
// nearest folder above it that does, is refused for writing (no right to
// it, or a read-only file system); *refused, when given, then names that
// folder as host_full_path names it. POSIX asks access(2); Windows, whose
// access rules only a write can ask, makes a hidden file there and deletes
// it at once. Whatever else is wrong with the path is left to the commands.
bool host_folder_writable(const std::string& path, std::string* refused = nullptr);

#endif  // MAKEPROJECT_PLATFORM_PATHS_H_
