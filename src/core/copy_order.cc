// The files of an XCOPY step in the answers file's order: from what the
// host's copy told, its folders sorted by their paths component by
// component; or from a walk of the source, each folder's subfolders sorted
// and walked depth first, which comes to the same order. The rules are in
// copy_order.h. Tested end to end by tests/answers_e2e_test.cc and the Wine
// suite.
#include "core/copy_order.h"

#include <algorithm>
#include <utility>

namespace {

// True when the folder path `a` comes before `b`: compared component by
// component, a component before any longer one it begins.
bool folder_before(const std::string& a, const std::string& b) {
  auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&rank](char x, char y) { return rank(x) < rank(y); });
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "\\" + name;
}

// The copy's path of a file below its source or its target.
std::string path_of(const std::string& top, const std::string& below, const std::string& name) {
  return top + "\\" + joined(below, name);
}

void sort_by_name(std::vector<HashedFile>* files) {
  std::sort(files->begin(), files->end(),
            [](const HashedFile& a, const HashedFile& b) { return a.name < b.name; });
}

// The next folder the host told of: its files and their hashes, the source
// of a file kept as it was read for its hash.
bool next_told(CopyOrder* order, std::string* below, std::vector<HashedFile>* files) {
  if (order->next == order->sorted.size()) return false;
  const CopiedFolder& folder = order->told[order->sorted[order->next++]];
  *below = folder.below;
  files->clear();
  std::size_t k = 0;
  for (std::size_t at = 0; at < folder.names.size() && k < folder.hashes.size(); ++k) {
    std::size_t end = folder.names.find('\0', at);
    if (end == std::string::npos) end = folder.names.size();
    HashedFile file{folder.names.substr(at, end - at), ""};
    at = end + 1;
    if (folder.copied[k])
      file.hash = content_hash_text(folder.hashes[k]);
    else if (!content_hash_of_file(path_of(order->copy->source, *below, file.name), &file.hash))
      continue;
    files->push_back(std::move(file));
  }
  sort_by_name(files);
  return true;
}

// Lists the next folder of the walk: its files that the copy left at their
// targets, with their sources' hashes, and its subfolders put before the
// rest of the walk.
void list_next(CopyOrder* order, std::string* below, std::vector<HashedFile>* files) {
  const Step& copy = *order->copy;
  *below = std::move(order->pending.back());
  order->pending.pop_back();
  files->clear();
  std::vector<FolderEntry> entries;
  const std::string at = below->empty() ? "" : "\\" + *below;
  if (!list_folder(copy.source + at, &entries)) return;
  std::vector<std::string> folders;
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.is_folder) {
      if (copy.kind == StepKind::copy_tree) folders.push_back(entry.name);
      continue;
    }
    // The host's XCOPY passes over what is no file, and cmd's over hidden
    // files: only what the copy made is the project's.
    HashedFile file{entry.name, ""};
    if (host_entry_kind(path_of(copy.target, *below, file.name)) == EntryKind::file &&
        content_hash_of_file(path_of(copy.source, *below, file.name), &file.hash))
      files->push_back(std::move(file));
  }
  std::sort(folders.rbegin(), folders.rend());
  for (const std::string& folder : folders) order->pending.push_back(joined(*below, folder));
  sort_by_name(files);
}

}  // namespace

void begin_copy_order(const Step& copy, std::vector<CopiedFolder> told, CopyOrder* order) {
  *order = CopyOrder();
  order->copy = &copy;
  order->listing = told.empty();
  order->told = std::move(told);
  for (std::size_t k = 0; k < order->told.size(); ++k) order->sorted.push_back(k);
  std::sort(order->sorted.begin(), order->sorted.end(), [order](std::size_t a, std::size_t b) {
    return folder_before(order->told[a].below, order->told[b].below);
  });
  if (order->listing) order->pending.emplace_back();
}

bool next_copied_folder(CopyOrder* order, std::string* below, std::vector<HashedFile>* files) {
  if (!order->listing) return next_told(order, below, files);
  while (!order->pending.empty()) {
    list_next(order, below, files);
    if (!files->empty()) return true;
  }
  return false;
}
