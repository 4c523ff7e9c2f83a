// XCOPY's walk of its source on the POSIX host (source_walk_posix.cc): the
// folders that hold files, one at a time in XCOPY's order, and where the
// walk stops short.
#ifndef MAKEPROJECT_PLATFORM_SOURCE_WALK_POSIX_H_
#define MAKEPROJECT_PLATFORM_SOURCE_WALK_POSIX_H_

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/sources.h"

// A folder's path below the source folder, as components.
using RelativePath = std::vector<std::string>;

// The path `base` with the components below it, each after `separator`
// (none after a separator that ends `base`).
std::string joined(const std::string& base, const RelativePath& below, char separator);

// The names of a folder's files in listing order, in one buffer, each
// closed by a NUL: a file costs no allocation of its own, and a window of
// many thousand files ahead stays small. A name's pointer holds until the
// list changes.
class NameList {
 public:
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  const char* operator[](std::size_t k) const { return bytes_.data() + starts_[k]; }
  // Every name, each closed by a NUL, in order.
  const std::string& bytes() const { return bytes_; }
  void push_back(const char* name) {
    starts_.push_back(bytes_.size());
    bytes_.append(name, std::strlen(name) + 1);
  }
  void clear() {
    bytes_.clear();
    starts_.clear();
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> starts_;  // where each name begins in bytes_
};

// Where a walk of the source stopped short of its end: a folder it could
// not list, or a link in it that host_check_source refuses.
struct WalkStop {
  int error = 0;                           // the folder's listing failed: errno
  SourceCheck link = SourceCheck::inside;  // else outside or loop: at the link
  std::string name;                        // that link's name in the folder

  bool stopped() const { return error != 0 || link != SourceCheck::inside; }
};

// Lists the source one folder at a time, in XCOPY's order: the files of a
// folder in listing order, then (with subfolders) each of its subfolders in
// listing order, depth first. Folders without files are passed over, as
// XCOPY makes no empty folder. Only the folders still to be listed are
// kept, so memory follows the tree's width, not its number of files. A
// link counts as what it leads to, once host_check_source allows it; a
// link that leads nowhere is a file, whose copy then fails.
class SourceWalk {
 public:
  SourceWalk(std::filesystem::path source, bool subfolders)
      : source_(std::move(source)), subfolders_(subfolders), pending_(1) {}

  // The next folder that holds files: its path and its files' names; or,
  // with *stop set and no names, the folder where the walk stops, after
  // which nothing more is listed. False when every folder has been listed.
  bool next(RelativePath* below, NameList* names, WalkStop* stop);

 private:
  // The files and (with subfolders) the folders directly in `folder`; false
  // with *stop set where the listing fails or meets a link it may not
  // follow.
  bool list(const std::filesystem::path& folder, NameList* files, std::vector<std::string>* folders,
            WalkStop* stop) const;

  std::filesystem::path source_;
  bool subfolders_;
  std::vector<RelativePath> pending_;  // folders still to list, the next one last
};

#endif  // MAKEPROJECT_PLATFORM_SOURCE_WALK_POSIX_H_
