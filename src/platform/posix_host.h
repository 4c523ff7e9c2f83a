// What the POSIX host layer keeps to itself, declared for its own units and
// their tests: the mapping of Windows paths onto the file system and the
// in-process command interpreter.
#ifndef MAKEPROJECT_PLATFORM_POSIX_HOST_H_
#define MAKEPROJECT_PLATFORM_POSIX_HOST_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/host.h"

// Turns a Windows path into a POSIX one: "\" and "/" separate, a leading
// drive "X:" or "/" stands for the root. In a relative path every component
// that names an existing entry is matched ignoring the case of A to Z (an
// exact match wins), and components that do not exist yet are kept as
// written. An absolute path, a standalone root and what lies below it, is
// kept as written throughout: its names are the user's, matched as POSIX
// matches them.
std::string map_to_posix_path(const std::string& path);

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

// Judges a POSIX path as host_check_source does; for a link refused, the
// number of the path's components up to and including it in *culprit.
SourceCheck check_source_path(const std::string& path, std::size_t* culprit);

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

// Runs one MD, COPY or XCOPY command line in-process and returns its status,
// printing and asking what the Windows interpreter would.
int interpret_command(const std::string& line);

#endif  // MAKEPROJECT_PLATFORM_POSIX_HOST_H_
