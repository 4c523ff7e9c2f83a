// The core's message texts, one table of constants, and the failure exit
// that writes them (messages.cc). Every text that a refusal or a failed
// generation prints comes from here. Tested by tests/placement_test.cc (the
// refusals of a plan) and end to end by tests/safety_e2e_test.cc,
// tests/hostile_e2e_test.cc, tests/undo_e2e_test.cc and
// tests/existing_paths_e2e_test.cc, which compare the messages byte for
// byte.
#ifndef MAKEPROJECT_CORE_MESSAGES_H_
#define MAKEPROJECT_CORE_MESSAGES_H_

#include <string>
#include <vector>

// Each with one "%s" for what it names.
constexpr const char* kOpenMessage = "Impossible to open '%s'\n";
constexpr const char* kReadMessage = "Impossible to read '%s'\n";
constexpr const char* kWriteMessage = "Impossible to write '%s'\n";
constexpr const char* kCopyMessage = "Impossible to copy '%s' subfolder\n";
constexpr const char* kCopyTargetMessage = "Impossible to copy '%s'\n";
constexpr const char* kPathMessage = "Wrong project path and name '%s' \n";
// The line after kPathMessage for a path that does not begin at a root:
// on a host that takes a leading "/", on Windows, and for one that begins
// with the shell's "~".
constexpr const char* kNotAbsoluteReason =
    "The path must be absolute, from / or a drive: /home/me/work/Blinky, say.\n";
constexpr const char* kNotAbsoluteReasonWindows =
    "The path must be absolute, from a drive: C:\\work\\Blinky, say.\n";
constexpr const char* kTildeReason =
    "The path must be absolute; makeproject does not expand ~, so type your home folder in full.\n";
constexpr const char* kNameMessage = "Wrong project name '%s'\n";
constexpr const char* kTemplateMessage = "Wrong template name '%s'\n";
constexpr const char* kLongPathMessage = "Path too long '%s'\n";
constexpr const char* kLongCommandMessage = "Command line too long '%s'\n";
// With the way out on a line of its own.
constexpr const char* kExistsMessage =
    "Project already exists '%s'\n"
    "Remove that folder, or run makeproject again with --force to make the project anew.\n";
constexpr const char* kReadOnlyMessage = "Package root not writable '%s'\n";
// Before the line of a failed copy: the file (or source folder) it was
// copying, and where to.
constexpr const char* kWhileCopyingMessage = "While copying '%s' to '%s'\n";
// A source reached through a link, named as the package holds it.
constexpr const char* kLinkOutsideMessage =
    "Link leads outside the package '%s'\n"
    "Copy the package with its links resolved, or run makeproject again with --follow-links.\n";
constexpr const char* kLinkLoopMessage = "Link loop '%s'\n";
// On standard output, while another run holds the folder this run shares
// with it.
constexpr const char* kWaitingMessage = "Waiting for another run in '%s'\n";
// After a failure's message, or alone after an interruption, when the run
// had made anything.
constexpr const char* kRemovedMessage =
    "The partial project was removed; nothing of this run is left.\n";

// An update's.
constexpr const char* kNotUpdatableMessage =
    "No project to update '%s'\n"
    "An update needs the folder <root>/build/<template>/projects/<name> of a project that\n"
    "makeproject made, with its answers file .makeproject.json.\n";
// With what is wrong after it, on a line of its own.
constexpr const char* kWrongAnswersMessage = "Wrong answers file '%s'\n";
constexpr const char* kProjectLinkMessage =
    "Link inside the project '%s'\n"
    "An update writes nothing through a link: put what it leads to in its place first.\n";
constexpr const char* kNewFileInTheWayMessage =
    "File in the way '%s'\n"
    "The update writes the package's version of a file beside it under this name:\n"
    "move that file away, then run the update again.\n";
constexpr const char* kOldPackageDiffersMessage =
    "The old package differs from the one '%s' was made from\n";
constexpr const char* kNoOldTemplateMessage = "No template '%s' in the old package '%s'\n";
constexpr const char* kUpdateBusyMessage = "Another run holds the project '%s'\n";
constexpr const char* kAlsoUpdatedMessage = "Also updated for: %s\n";
// After a failure's message, or alone after an interruption, when the
// update had changed anything.
constexpr const char* kUpdateUndoneMessage = "The update was undone; the project is as it was.\n";

// The message with its "%s" replaced by the argument; with two, each "%s"
// in turn by its own.
std::string formatted(const char* message, const std::string& argument);
std::string formatted(const char* message, const std::string& first, const std::string& second);

// The items as a list in words: "a", "a and b", "a, b and c".
std::string listed_with_and(const std::vector<std::string>& items);

// The failure exit: the message on standard error with its "%s" replaced by
// the argument, then wait_for_key; returns 1.
int report_failure(const char* message, const std::string& argument);

#endif  // MAKEPROJECT_CORE_MESSAGES_H_
