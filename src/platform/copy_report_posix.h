// What the POSIX interpreter's last COPY or XCOPY leaves for the program to
// ask about once it has ended: the file or folder a failed copy stopped at
// (host_failed_copy) and the hash of each file it copied
// (host_copied_hashes). Both hold from the copy until the next command
// starts.
#ifndef MAKEPROJECT_PLATFORM_COPY_REPORT_POSIX_H_
#define MAKEPROJECT_PLATFORM_COPY_REPORT_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sources.h"

// Notes what the failing copy was copying: the source and target as the
// command names them, and the link it refused, if that was the failure.
void note_failed_copy(const std::string& source, const std::string& target, SourceCheck link);

// Forgets what the last copy that failed was copying, as the next command
// starts.
void forget_failed_copy();

// Begins a folder whose files are copied in order now: the folder below
// the copy's source ("" for its top), its `count` names, each closed by a
// NUL.
void note_copied_folder(const std::string& below, const std::string& names, std::size_t count);

// The next file of that folder: its hash where it was copied.
void note_copied(bool copied, std::uint64_t hash);

// Notes the hash of the one file a COPY copied.
void note_copied_file(const std::string& name, std::uint64_t hash);

// Forgets the hashes of what the last copy copied, as the next command
// starts.
void forget_copied_hashes();

#endif  // MAKEPROJECT_PLATFORM_COPY_REPORT_POSIX_H_
