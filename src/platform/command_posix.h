// A command line as the rooms of the POSIX interpreter share it: split
// into its command, its switches and its arguments by interpreter_posix.cc,
// which runs MD and COPY itself and hands XCOPY to xcopy_posix.cc. Also
// what COPY and XCOPY both do to a path argument before they map it.
#ifndef MAKEPROJECT_PLATFORM_COMMAND_POSIX_H_
#define MAKEPROJECT_PLATFORM_COMMAND_POSIX_H_

#include <string>
#include <vector>

#include "platform/path_split.h"

// A command line's words, as the interpreter reads them.
struct ParsedCommand {
  std::string name;                    // the command word, upper case
  std::vector<std::string> arguments;  // the other words, quotes removed
  bool subfolders = false;             // /S
  bool overwrite = false;              // /Y, unless a later /-Y took it back
};

// The path without the separators it ends in; a path of one separator
// stays as it is.
inline std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  return path;
}

#endif  // MAKEPROJECT_PLATFORM_COMMAND_POSIX_H_
