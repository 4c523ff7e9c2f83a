// The host layer on Windows.
//
// Command lines go to the system's own interpreter through std::system
// (cmd.exe /c), after the console streams have been flushed so that the
// output of both shows in order. Paths are handed to the system calls as the
// program builds them: Windows itself resolves "\" and "/", drive letters,
// "." and ".." and ignores the case of names. Files are opened in binary
// mode; the CR LF line ends are the shared text-file reader's and writer's
// business. Built with MinGW-w64 or MSVC; tested under Wine by
// tests/wine_e2e_test.cc.

// The C runtime's fopen is what both compilers share; MSVC would otherwise
// warn about it and suggest its own fopen_s.
#define _CRT_SECURE_NO_WARNINGS
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host.h"

void host_prepare_console() { std::setvbuf(stdin, nullptr, _IONBF, 0); }

int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  return std::system(line.c_str());
}

// Lists every entry of a folder. A folder without a single entry (the root
// of an empty drive lacks even "." and "..") is an empty listing, not a
// failure.
bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    FolderEntry entry;
    entry.name = data.cFileName;
    entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries->push_back(entry);
  } while (FindNextFileA(handle, &data));
  FindClose(handle);
  return true;
}

bool host_path_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* host_open_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool host_accepts_rooted_path() { return false; }

std::string host_typed_path(const std::string& path) {
  std::string typed = path;
  for (char& c : typed)
    if (c == '/') c = '\\';
  return typed;
}

std::string host_full_path(const std::string& path) {
  DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::string full(size, '\0');
  DWORD length = GetFullPathNameA(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

bool host_path_too_long(const std::string& path) { return host_full_path(path).size() >= MAX_PATH; }
