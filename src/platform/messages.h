// The host layer's messages, one table keyed by reason (messages.cc): what
// the Windows interpreter and its commands say where a command or a file
// call fails. Both hosts' failure texts turn the system's error into a
// reason and read its text here, and the POSIX interpreter prints its
// commands' messages from here, so that a message is written once for
// both. The program's own messages are the core's and the wizard's.
// Tested through the texts that tests/interpreter_test.cc and the
// end-to-end suites expect.
#ifndef MAKEPROJECT_PLATFORM_MESSAGES_H_
#define MAKEPROJECT_PLATFORM_MESSAGES_H_

#include <string>

enum class Reason {
  // The system's errors, as COPY, MD and the file calls tell them.
  access_denied,   // a refusal: no right, a read-only file system, a folder in the way
  disk_full,       // a full disk, a quota or a file-size limit
  name_too_long,   // a name or a path longer than the system takes
  file_not_found,  // no file of that name in a folder that is there
  path_not_found,  // anything else: a folder on the way missing, a name it cannot take
  // The commands' own.
  bad_syntax,        // COPY or MD without the arguments it takes
  copy_onto_itself,  // COPY of a file onto itself
  folder_exists,     // MD of a folder that is there already (named)
  unknown_command,   // a command word the interpreter does not know (named)
  // XCOPY's words.
  xcopy_access_denied,   // a file it could not copy, a folder it could not read
  xcopy_disk_full,       // a full disk
  xcopy_parameters,      // not two arguments
  xcopy_file_not_found,  // a source file or folder missing (named)
  xcopy_cyclic,          // a destination inside the source, with /S
  xcopy_onto_itself,     // a file onto itself
};

// The message for a reason, its line end included; `name` goes where the
// message names a file, a folder or a command word.
std::string message_text(Reason reason, const std::string& name = "");

#endif  // MAKEPROJECT_PLATFORM_MESSAGES_H_
