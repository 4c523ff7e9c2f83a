// The host layer: everything the program needs of the system it runs on.
//
// The rest of the program sees paths only in their Windows form
// (`..\src\common`, `c:\work\proj\build\iar\projects\MyProj`) and never
// includes a system header. This is the one header it includes: the layer
// as a whole, gathered from its units, each declared by a header of its
// own, which the platform's own files include one by one:
//
//   commands.h       running a command line
//   console.h        the console: answers, prompts, messages, arguments
//   file_hashes.h    the hashes of many files at once
//   interruptions.h  what an interruption does
//   paths.h          the file system by Windows path, files written whole
//   record.h         undo, record and lock
//   sources.h        what a run reads: the links among its sources
//   path_split.h     the path splitter (shared by both hosts)
//   text_file.h      CR LF text files (shared by both hosts)
//
// Each host carries its calls in a room per header, a file a host, picked
// by the build: console_posix.cc and console_windows.cc, and so on. On
// Windows command lines go to cmd.exe; the POSIX host maps Windows paths
// onto its file system (posix_host.cc) and carries its own small
// interpreter for MD, COPY and XCOPY (interpreter_posix.cc and the rooms it
// uses). The README's Layout section lists every file of the layer.
#ifndef MAKEPROJECT_PLATFORM_HOST_H_
#define MAKEPROJECT_PLATFORM_HOST_H_

#include "platform/commands.h"
#include "platform/console.h"
#include "platform/file_hashes.h"
#include "platform/interruptions.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/record.h"
#include "platform/sources.h"
#include "platform/text_file.h"

#endif  // MAKEPROJECT_PLATFORM_HOST_H_
