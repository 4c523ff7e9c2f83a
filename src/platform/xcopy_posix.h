// XCOPY as the POSIX interpreter runs it (xcopy_posix.cc).
#ifndef MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_
#define MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_

#include <cstdint>
#include <string>

#include "platform/command_posix.h"

// Runs XCOPY: prints, asks and returns what the Windows command would.
int run_xcopy(const ParsedCommand& command);

// Forgets what the last XCOPY that failed was copying, as the next command
// starts (host_failed_copy tells it until then).
void forget_failed_copy();

// Notes the hash of the one file a COPY copied, for host_copied_hashes.
void note_copied_file(const std::string& name, std::uint64_t hash);

// Forgets the hashes of what the last copy copied, as the next command
// starts (host_copied_hashes tells them until then).
void forget_copied_hashes();

#endif  // MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_
