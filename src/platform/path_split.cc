// Splits a path into drive, directory, file name and extension by the
// Windows rules, on every host, and folds the letter case of A to Z, as the
// program's own matching of names does. Also names the temporary file
// beside a target. Tested by tests/path_split_test.cc.
#include "platform/path_split.h"

PathParts split_path(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  std::size_t last_separator = rest.find_last_of("\\/");
  if (last_separator != std::string::npos) {
    parts.directory = rest.substr(0, last_separator + 1);
    rest = rest.substr(last_separator + 1);
  }
  std::size_t last_dot = rest.rfind('.');
  if (last_dot == std::string::npos) {
    parts.file_name = rest;
  } else {
    parts.file_name = rest.substr(0, last_dot);
    parts.extension = rest.substr(last_dot);
  }
  return parts;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string host_temporary_name(const std::string& path, unsigned long process_id) {
  std::string suffix = ".mp-" + std::to_string(process_id) + ".tmp";
  std::size_t name_start = path.find_last_of("\\/");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  std::size_t end = path.size();
  if (end - name_start > kTemporaryNameKept) {
    end = name_start + kTemporaryNameKept;
    // Never half a UTF-8 character: continuation bytes are 10xxxxxx.
    while (end > name_start && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  }
  return path.substr(0, end) + suffix;
}
