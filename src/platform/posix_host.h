// What the POSIX host layer keeps to itself, declared for its own units and
// their tests: the file unit (posix_host.cc) that the host's rooms and the
// interpreter share, the mapping of Windows paths onto the file system and
// the file primitives.
#ifndef MAKEPROJECT_PLATFORM_POSIX_HOST_H_
#define MAKEPROJECT_PLATFORM_POSIX_HOST_H_

#include <sys/stat.h>

#include <string>

// Turns a Windows path into a POSIX one: "\" and "/" separate, a leading
// drive "X:" or "/" stands for the root. In a relative path every component
// that names an existing entry is matched ignoring the case of A to Z (an
// exact match wins), and components that do not exist yet are kept as
// written. An absolute path, a standalone root and what lies below it, is
// kept as written throughout: its names are the user's, matched as POSIX
// matches them.
std::string map_to_posix_path(const std::string& path);

// The same mapping. Where it found the whole path as written (the usual
// case of an existing relative path, which it asks stat of first), *info
// holds that stat, links followed, so that the caller need not ask again;
// else info->st_mode is 0.
std::string map_to_posix_path(const std::string& path, struct stat* info);

// A POSIX path and a name in it joined by one "/"; an empty folder is the
// working directory, and the name alone its path.
std::string join(const std::string& folder, const std::string& name);

// More links than this on the way, and the rest of a path is kept as
// written: a loop of links, which no command could make a folder through.
constexpr int kMaxLinks = 40;

// `path` (a POSIX path) resolved the way the system resolves it while a
// command makes it, from the absolute folder `from`: component by component,
// a link followed where it stands, so that a ".." after a link leaves the
// link's target as the system's own ".." does; a component that does not
// exist is a plain folder yet to be made, a link that leads nowhere
// included, which leads where its target will be made. *links counts the
// links followed, up to kMaxLinks.
std::string resolve_from(const std::string& from, const std::string& path, int* links);

// `path` (a POSIX path) as std::filesystem::weakly_canonical gives it, with
// plain strings and fewer calls: the path's longest start that exists with
// every link followed (realpath), then the rest as written, "." dropped and
// "x/.." cut. Empty where a component cannot be looked up for another
// reason than that it is missing (no right to a folder, a loop of links),
// as weakly_canonical gives nothing then.
std::string weakly_resolved(const std::string& path);

// Whether anything is at the path, a link to nothing included.
bool entry_exists(const std::string& path);

// What the Windows interpreter says where a call failed with this errno: a
// refusal, a full disk (a quota or a file-size limit too), a name too long,
// or, for anything else, a path it cannot find.
std::string failure_text(int error);

// True for the errno of a full disk, a quota or a file-size limit.
bool disk_full(int error);

// What XCOPY says where it could not copy a file or read a source folder
// for this errno: "Insufficient disk space" or "Access denied".
std::string xcopy_failure_text(int error);

// Both name a file by a folder's descriptor (AT_FDCWD: the working
// directory) and a name or path from there, as openat does.

// Opens an existing regular file for reading without ever waiting: opened
// non-blocking, refused (errno ENOENT) unless fstat shows a regular file,
// then made blocking again. *info is that fstat. The descriptor, or -1.
int open_regular_file(int folder, const std::string& name, struct stat* info);

// Creates a file for writing that did not exist, with the permission bits
// `mode` less the umask, never through a link; a leftover under the name (a
// temporary name of this process's id, so a dead process's) is removed
// first. The descriptor, or -1 with errno.
int create_exclusive(int folder, const std::string& name, unsigned mode);

#endif  // MAKEPROJECT_PLATFORM_POSIX_HOST_H_
