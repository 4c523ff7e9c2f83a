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

struct DirectoryListing {
  HANDLE handle;  // INVALID_HANDLE_VALUE for a folder without entries
  WIN32_FIND_DATAA data;
  bool pending;  // data holds a name not yet delivered
};

namespace {

// Starts a search for every entry of a folder. A folder without a single
// entry (the root of an empty drive lacks even "." and "..") is an empty
// listing, not a failure.
bool find_first(const std::string& folder, HANDLE* handle, WIN32_FIND_DATAA* data) {
  *handle = FindFirstFileA((folder + "\\*").c_str(), data);
  return *handle != INVALID_HANDLE_VALUE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

DirectoryListing* open_directory_listing() {
  DirectoryListing* listing = new DirectoryListing;
  if (!find_first(".", &listing->handle, &listing->data)) {
    delete listing;
    return nullptr;
  }
  listing->pending = listing->handle != INVALID_HANDLE_VALUE;
  return listing;
}

bool next_directory_entry(DirectoryListing* listing, std::string* name) {
  if (listing->handle == INVALID_HANDLE_VALUE) return false;
  if (!listing->pending && !FindNextFileA(listing->handle, &listing->data)) return false;
  listing->pending = false;
  *name = listing->data.cFileName;
  return true;
}

void close_directory_listing(DirectoryListing* listing) {
  if (listing->handle != INVALID_HANDLE_VALUE) FindClose(listing->handle);
  delete listing;
}

bool list_subfolders(const std::string& folder, std::vector<std::string>* names) {
  HANDLE handle;
  WIN32_FIND_DATAA data;
  if (!find_first(folder, &handle, &data)) return false;
  if (handle == INVALID_HANDLE_VALUE) return true;
  do {
    std::string name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
      names->push_back(name);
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
