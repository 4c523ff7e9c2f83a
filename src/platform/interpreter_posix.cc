// The command interpreter of the POSIX host: MD, COPY and XCOPY as the
// Windows interpreter runs them, done in-process with std::filesystem so
// that no shell ever sees a command line or a name.
//
// A command line splits into words at blanks; a stretch in double quotes
// belongs to one word and loses its quotes. Only /S, /Y and /-Y (any case)
// are switches; every other word is an argument, so "/home/me" is a path.
// What each command prints, asks and returns follows the Windows commands.
// Tested by tests/interpreter_test.cc.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host.h"

namespace fs = std::filesystem;

namespace {

struct ParsedCommand {
  std::string name;                    // the command word, upper case
  std::vector<std::string> arguments;  // the other words, quotes removed
  bool subfolders = false;             // /S
  bool overwrite = false;              // /Y, unless a later /-Y took it back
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
    if (word == "/S")
      command.subfolders = true;
    else if (word == "/Y")
      command.overwrite = true;
    else if (word == "/-Y")
      command.overwrite = false;
    else
      command.arguments.push_back(words[i]);
  }
  return command;
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  return path;
}

// The message the Windows interpreter gives for a failed file operation.
std::string failure_text(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system)
    return "Access is denied.\n";
  if (error == std::errc::no_space_on_device) return "There is not enough space on the disk.\n";
  if (error == std::errc::filename_too_long) return "The filename or extension is too long.\n";
  return "The system cannot find the path specified.\n";
}

enum class Answer { yes, no, all };

// Asks until an answer begins with Y, N or A; the end of input is No.
Answer ask(const std::string& question) {
  for (;;) {
    write_out(question);
    std::string word;
    if (read_word(&word, 16) == WordStatus::none) return Answer::no;
    char c = upper_case(word.substr(0, 1))[0];
    if (c == 'Y') return Answer::yes;
    if (c == 'N') return Answer::no;
    if (c == 'A') return Answer::all;
  }
}

bool exists_here(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

int run_md(const ParsedCommand& command) {
  if (command.arguments.empty()) {
    write_err("The syntax of the command is incorrect.\n");
    return 1;
  }
  int status = 0;
  for (const std::string& folder : command.arguments) {
    fs::path target = map_to_posix_path(folder);
    if (exists_here(target)) {
      write_err("A subdirectory or file " + folder + " already exists.\n");
      status = 1;
      continue;
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (error) {
      write_err(failure_text(error));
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

int run_copy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err("The syntax of the command is incorrect.\n");
    return 1;
  }
  const std::string& source_text = command.arguments[0];
  std::string shown = command.arguments[1];
  fs::path source = map_to_posix_path(source_text);
  fs::path destination = map_to_posix_path(shown);
  std::error_code error;
  if (!fs::is_regular_file(source, error))
    return copy_failed("The system cannot find the file specified.\n");
  if (fs::is_directory(destination, error)) {
    destination /= source.filename();
    shown = without_trailing_separators(shown);
    if (!is_separator(shown.back())) shown += "\\";
    shown += source.filename().string();
  }
  // A folder in the way of the file: Windows refuses to write there.
  if (fs::is_directory(destination, error)) return copy_failed("Access is denied.\n");
  if (exists_here(destination)) {
    if (fs::equivalent(source, destination, error))
      return copy_failed("The file cannot be copied onto itself.\n");
    if (!command.overwrite && ask("Overwrite " + shown + "? (Yes/No/All): ") == Answer::no) {
      write_out("        0 file(s) copied.\n");
      return 0;
    }
  }
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
  if (error) return copy_failed(failure_text(error));
  write_out("        1 file(s) copied.\n");
  return 0;
}

// One file that XCOPY will copy: its path below the source folder, as
// components.
using RelativePath = std::vector<std::string>;

// The files directly in `folder`, in listing order, then (with subfolders)
// those of each subfolder, in listing order.
void collect_files(const fs::path& folder, const RelativePath& below, bool subfolders,
                   std::vector<RelativePath>* files) {
  std::vector<std::string> folders;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code kind_error;
    if (it->is_directory(kind_error)) {
      folders.push_back(name);
    } else if (it->is_regular_file(kind_error)) {
      RelativePath file = below;
      file.push_back(name);
      files->push_back(file);
    }
  }
  if (!subfolders) return;
  for (const std::string& name : folders) {
    RelativePath deeper = below;
    deeper.push_back(name);
    collect_files(folder / name, deeper, true, files);
  }
}

std::string joined(const std::string& base, const RelativePath& below, char separator) {
  std::string path = base;
  for (const std::string& name : below) {
    if (!path.empty() && !is_separator(path.back())) path += separator;
    path += name;
  }
  return path;
}

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  fs::path a = fs::weakly_canonical(inner, error);
  fs::path b = fs::weakly_canonical(outer, error);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end() && mismatch.second != a.end();
}

int xcopy_stopped(int status, const std::string& message, int copied) {
  write_err(message);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return status;
}

int run_xcopy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err("Invalid number of parameters\n");
    return 4;
  }
  std::string source_text = command.arguments[0];
  if (source_text.size() >= 3 && source_text.compare(source_text.size() - 3, 3, "*.*") == 0)
    source_text.erase(source_text.size() - 3);
  source_text = without_trailing_separators(source_text);
  std::string destination_text = without_trailing_separators(command.arguments[1]);
  fs::path source = map_to_posix_path(source_text);
  fs::path destination = map_to_posix_path(destination_text);
  std::error_code error;
  if (!fs::is_directory(source, error)) return xcopy_stopped(4, "File not found - *.*\n", 0);
  if (command.subfolders && lies_inside(destination, source))
    return xcopy_stopped(4, "Cannot perform a cyclic copy\n", 0);

  std::vector<RelativePath> files;
  collect_files(source, {}, command.subfolders, &files);
  bool overwrite = command.overwrite;
  int copied = 0;
  for (const RelativePath& file : files) {
    write_out(joined(source_text, file, '\\') + "\n");
    fs::path from = source / joined("", file, '/');
    fs::path to = destination / joined("", file, '/');
    if (exists_here(to)) {
      if (fs::equivalent(from, to, error))
        return xcopy_stopped(4, "File cannot be copied onto itself\n", copied);
      if (!overwrite) {
        Answer answer =
            ask("Overwrite " + joined(destination_text, file, '\\') + " (Yes/No/All)? ");
        if (answer == Answer::no) continue;
        if (answer == Answer::all) overwrite = true;
      }
    }
    error.clear();
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
      bool full = error == std::errc::no_space_on_device;
      return xcopy_stopped(5, full ? "Insufficient disk space\n" : "Access denied\n", copied);
    }
    ++copied;
  }
  write_out(std::to_string(copied) + " File(s) copied\n");
  return 0;
}

}  // namespace

int interpret_command(const std::string& line) {
  ParsedCommand command = parse(line);
  if (command.name.empty()) return 0;
  if (command.name == "MD" || command.name == "MKDIR") return run_md(command);
  if (command.name == "COPY") return run_copy(command);
  if (command.name == "XCOPY") return run_xcopy(command);
  write_err("'" + split_words(line)[0] +
            "' is not recognized as an internal or external command,\n"
            "operable program or batch file.\n");
  return 1;
}
