// XCOPY as the POSIX interpreter runs it (xcopy_posix.cc).
#ifndef MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_
#define MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_

#include "platform/command_posix.h"

// Runs XCOPY: prints, asks and returns what the Windows command would.
int run_xcopy(const ParsedCommand& command);

#endif  // MAKEPROJECT_PLATFORM_XCOPY_POSIX_H_
