// The command interpreter of the POSIX host: MD, COPY and XCOPY as the
// Windows interpreter runs them, done in-process so that no shell ever sees
// a command line or a name. This room reads the command line and runs MD
// and COPY; each file is copied whole by copy_file_posix.cc, and XCOPY is
// xcopy_posix.cc's, whose files of new folders a pool of threads copies
// (folder_runs_posix.cc, copy_pool_posix.cc).
//
// A command line splits into words at blanks; a stretch in double quotes
// belongs to one word and loses its quotes. Only /S, /Y and /-Y (any case)
// are switches; every other word is an argument, so "/home/me" is a path.
// What each command prints, asks and returns follows the Windows commands.
// Tested by tests/interpreter_test.cc, in both ways of copying, and end
// to end by tests/undo_e2e_test.cc.
#include "platform/interpreter_posix.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/command_posix.h"
#include "platform/commands.h"
#include "platform/console.h"
#include "platform/copy_file_posix.h"
#include "platform/messages.h"
#include "platform/path_split.h"
#include "platform/posix_host.h"
#include "platform/copy_report_posix.h"
#include "platform/xcopy_posix.h"

namespace fs = std::filesystem;

namespace {

// The switches and what each sets; the last of /Y and /-Y counts.
struct Switch {
  const char* word;  // upper case
  bool ParsedCommand::*flag;
  bool value;
};
constexpr Switch kSwitches[] = {
    {"/S", &ParsedCommand::subfolders, true},
    {"/Y", &ParsedCommand::overwrite, true},
    {"/-Y", &ParsedCommand::overwrite, false},
};

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

ParsedCommand parse(const std::string& line) {
  ParsedCommand command;
  std::vector<std::string> words = split_words(line);
  if (words.empty()) return command;
  command.name = upper_case(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string word = upper_case(words[i]);
    const Switch* found = nullptr;
    for (const Switch& row : kSwitches)
      if (word == row.word) found = &row;
    if (found != nullptr)
      command.*found->flag = found->value;
    else
      command.arguments.push_back(words[i]);
  }
  return command;
}

int run_md(const ParsedCommand& command) {
  if (command.arguments.empty()) {
    write_err(message_text(Reason::bad_syntax));
    return 1;
  }
  int status = 0;
  for (const std::string& folder : command.arguments) {
    fs::path target = map_to_posix_path(folder);
    if (entry_exists(target)) {
      write_err(message_text(Reason::folder_exists, folder));
      status = 1;
      continue;
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (error) {
      write_err(failure_text(error.value()));
      status = 1;
    }
  }
  return status;
}

int copy_failed(const std::string& message) {
  write_err(message);
  write_out("        0 file(s) copied.\n");
  return 1;
}

// COPY's words for a file that could not be copied.
std::string copy_failure_text(const CopyFailure& failure) {
  if (failure.at_source && failure.error == ENOENT) return message_text(Reason::file_not_found);
  return failure_text(failure.error);
}

int run_copy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err(message_text(Reason::bad_syntax));
    return 1;
  }
  const std::string& source_text = command.arguments[0];
  std::string shown = command.arguments[1];
  // The mapping's own stat of the source, where it made one, tells what
  // the source is.
  struct stat found;
  fs::path source = map_to_posix_path(source_text, &found);
  fs::path destination = map_to_posix_path(shown);
  std::error_code error;
  if (found.st_mode != 0 ? !S_ISREG(found.st_mode) : !fs::is_regular_file(source, error))
    return copy_failed(message_text(Reason::file_not_found));
  if (fs::is_directory(destination, error)) {
    destination /= source.filename();
    shown = without_trailing_separators(shown);
    if (!is_separator(shown.back())) shown += "\\";
    shown += source.filename().string();
    // A folder in the way of the file: Windows refuses to write there.
    if (fs::is_directory(destination, error))
      return copy_failed(message_text(Reason::access_denied));
  }
  bool exists = entry_exists(destination);
  if (exists && fs::equivalent(source, destination, error))
    return copy_failed(message_text(Reason::copy_onto_itself));
  bool replace = command.overwrite;
  CopyFailure failure;
  std::uint64_t hash = 0;
  switch (copy_whole({AT_FDCWD, source.string()}, {AT_FDCWD, destination.string()}, exists,
                     "Overwrite " + shown + "? (Yes/No/All): ", &replace, &failure, &hash)) {
    case Copied::done:
      note_copied_file(source.filename().string(), hash);
      write_out("        1 file(s) copied.\n");
      return 0;
    case Copied::kept:
      write_out("        0 file(s) copied.\n");
      return 0;
    case Copied::failed:
      break;
  }
  if (failure.interrupted) return 1;
  return copy_failed(copy_failure_text(failure));
}

}  // namespace

int interpret_command(const std::string& line) {
  forget_failed_copy();
  forget_copied_hashes();
  ParsedCommand command = parse(line);
  if (command.name.empty()) return 0;
  if (command.name == "MD" || command.name == "MKDIR") return run_md(command);
  if (command.name == "COPY") return run_copy(command);
  if (command.name == "XCOPY") return run_xcopy(command);
  write_err(message_text(Reason::unknown_command, split_words(line)[0]));
  return 1;
}

int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  int status = interpret_command(line);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
