// The hashes of many files on Windows, one after the other: a file opened
// by the layer's own call (which opens only regular files), read in pieces
// into its hash; what is there otherwise told by the entry's kind. The
// rules are in file_hashes.h.
#include "platform/file_hashes.h"

#include <cstdio>

#include "platform/content_hash.h"
#include "platform/paths.h"
#include "platform/record.h"

namespace {

FileHash hash_one(const std::string& path, bool follow_links) {
  FileHash result;
  const EntryKind kind = host_entry_kind(path);
  if (kind == EntryKind::none) return result;
  if (kind == EntryKind::folder) {
    result.kind = HashedKind::folder;
    return result;
  }
  if (kind == EntryKind::other && !follow_links) {
    result.kind = HashedKind::link;
    return result;
  }
  std::FILE* file = host_open_file(path, "rb");
  if (file == nullptr) {
    result.kind = host_target_kind(path) == TargetKind::folder ? HashedKind::folder
                                                                : HashedKind::failed;
    result.error = host_file_failure();
    return result;
  }
  const bool read = content_hash_of_stream(file, &result.hash);
  std::fclose(file);
  result.kind = read ? HashedKind::file : HashedKind::failed;
  return result;
}

}  // namespace

void host_hash_files(const std::vector<FileToHash>& files, std::vector<FileHash>* hashes) {
  hashes->clear();
  for (const FileToHash& file : files) {
    std::string path(file.folder.empty() ? file.path : file.folder);
    if (!file.folder.empty()) {
      path.append(1, '\\').append(file.path);
      for (char& c : path)
        if (c == '/') c = '\\';
    }
    hashes->push_back(hash_one(path, file.follow_links));
  }
}

// Begun, nothing is done yet: the files are hashed at the finish.
struct FileHashing {
  std::vector<FileToHash> files;
};

FileHashing* host_begin_hashing(std::vector<FileToHash> files) {
  return new FileHashing{std::move(files)};
}

void host_finish_hashing(FileHashing* hashing, std::vector<FileHash>* hashes) {
  host_hash_files(hashing->files, hashes);
  delete hashing;
}
