// The host layer on Windows.
//
// Command lines go to the system's own interpreter through std::system
// (cmd.exe /c), after the console streams have been flushed so that the
// output of both shows in order. Paths are used as the program builds them.
#include <windows.h>

#include <cstdlib>

#include "platform/host.h"

int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  return std::system(line.c_str());
}

struct DirectoryListing {
  HANDLE handle;
  WIN32_FIND_DATAA data;
  bool pending;  // data holds a name not yet delivered
};

DirectoryListing* open_directory_listing() {
  DirectoryListing* listing = new DirectoryListing;
  listing->handle = FindFirstFileA(".\\*", &listing->data);
  if (listing->handle == INVALID_HANDLE_VALUE) {
    delete listing;
    return nullptr;
  }
  listing->pending = true;
  return listing;
}

bool next_directory_entry(DirectoryListing* listing, std::string* name) {
  if (!listing->pending && !FindNextFileA(listing->handle, &listing->data)) return false;
  listing->pending = false;
  *name = listing->data.cFileName;
  return true;
}

void close_directory_listing(DirectoryListing* listing) {
  FindClose(listing->handle);
  delete listing;
}

bool list_subfolders(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return false;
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
