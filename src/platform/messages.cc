// The table of the host layer's messages (messages.h): a row a reason, in
// the order of the reasons, each text in the words the Windows commands
// use, "%s" where it names something.
#include "platform/messages.h"

#include <cstddef>
#include <iterator>
#include <string>

namespace {

struct MessageRow {
  Reason reason;
  const char* text;
};

constexpr MessageRow kMessages[] = {
    {Reason::access_denied, "Access is denied.\n"},
    {Reason::disk_full, "There is not enough space on the disk.\n"},
    {Reason::name_too_long, "The filename or extension is too long.\n"},
    {Reason::file_not_found, "The system cannot find the file specified.\n"},
    {Reason::path_not_found, "The system cannot find the path specified.\n"},
    {Reason::bad_syntax, "The syntax of the command is incorrect.\n"},
    {Reason::copy_onto_itself, "The file cannot be copied onto itself.\n"},
    {Reason::folder_exists, "A subdirectory or file %s already exists.\n"},
    {Reason::unknown_command,
     "'%s' is not recognized as an internal or external command,\n"
     "operable program or batch file.\n"},
    {Reason::xcopy_access_denied, "Access denied\n"},
    {Reason::xcopy_disk_full, "Insufficient disk space\n"},
    {Reason::xcopy_parameters, "Invalid number of parameters\n"},
    {Reason::xcopy_file_not_found, "File not found - %s\n"},
    {Reason::xcopy_cyclic, "Cannot perform a cyclic copy\n"},
    {Reason::xcopy_onto_itself, "File cannot be copied onto itself\n"},
};

// Every reason has its row, at its own place.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i)
    if (static_cast<std::size_t>(kMessages[i].reason) != i) return false;
  return std::size(kMessages) == static_cast<std::size_t>(Reason::xcopy_onto_itself) + 1;
}
static_assert(rows_in_order(), "kMessages holds one row a reason, in the reasons' order");

}  // namespace

std::string message_text(Reason reason, const std::string& name) {
  std::string text = kMessages[static_cast<std::size_t>(reason)].text;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}
