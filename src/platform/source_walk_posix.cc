// XCOPY's walk of its source on the POSIX host. XCOPY lists its source a
// folder at a time as it copies, so that memory follows the tree's width,
// not its number of files. A folder it cannot list stops the walk there,
// and so does a link that check_source_path (sources_posix.cc) refuses, as
// it is listed; the command tells either at its turn. Tested by
// tests/interpreter_test.cc.
#include "platform/source_walk_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/path_split.h"
#include "platform/sources_posix.h"

namespace fs = std::filesystem;

std::string joined(const std::string& base, const RelativePath& below, char separator) {
  std::string path = base;
  for (const std::string& name : below) {
    if (!path.empty() && !is_separator(path.back())) path += separator;
    path += name;
  }
  return path;
}

bool SourceWalk::next(RelativePath* below, NameList* names, WalkStop* stop) {
  while (!pending_.empty()) {
    *below = std::move(pending_.back());
    pending_.pop_back();
    names->clear();
    std::vector<std::string> folders;
    if (!list(source_ / joined("", *below, '/'), names, &folders, stop)) {
      names->clear();
      pending_.clear();
      return true;
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      pending_.push_back(*below);
      pending_.back().push_back(std::move(*folder));
    }
    if (!names->empty()) return true;
  }
  return false;
}

bool SourceWalk::list(const fs::path& folder, NameList* files, std::vector<std::string>* folders,
                      WalkStop* stop) const {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    stop->error = errno;
    return false;
  }
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      stop->error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The listing's own type where it gives one; a link is followed.
    bool is_folder = entry->d_type == DT_DIR, is_file = entry->d_type == DT_REG;
    bool is_link = entry->d_type == DT_LNK;
    struct stat info;
    if (entry->d_type == DT_UNKNOWN && fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0)
      is_link = S_ISLNK(info.st_mode);
    if (is_link || entry->d_type == DT_UNKNOWN) {
      bool found = fstatat(dirfd(dir), name, &info, 0) == 0;
      is_folder = found && S_ISDIR(info.st_mode);
      is_file = found ? S_ISREG(info.st_mode) : is_link;
    }
    if (!is_file && !(is_folder && subfolders_)) continue;
    std::size_t culprit = 0;  // the entry itself: the folders above it passed already
    if (is_link) stop->link = check_source_path((folder / name).string(), &culprit);
    if (stop->link != SourceCheck::inside) {
      stop->name = name;
      break;
    }
    if (is_folder)
      folders->emplace_back(name);
    else
      files->push_back(name);
  }
  closedir(dir);
  return !stop->stopped();
}
