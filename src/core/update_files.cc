// The files of a plan and of a project, read for an update; the rules are
// in update_files.h.
#include "core/update_files.h"

#include <cstdint>
#include <cstdio>

#include "core/answers.h"
#include "core/messages.h"
#include "core/rewrite.h"
#include "platform/content_hash.h"
#include "platform/host.h"

namespace {

// Notes that the step writes `path` from `source`, `relative` below the
// root; a file written before takes the later step's source.
// The file is put last first, so that its own relative path keys the
// table; one noted before takes it over.
void note_file(std::string path, std::string relative, std::string source, const Step* rewrite,
               PlannedFiles* planned) {
  planned->files.push_back({std::move(path), std::move(relative), std::move(source), rewrite});
  PlannedFile& noted = planned->files.back();
  auto placed = planned->at.emplace(noted.relative, planned->files.size() - 1);
  // The slot of the first note stays, so the list keeps first-noted order while path, source and
  // rewrite become the later step's: a copy followed by a rewrite of the same target ends as one
  // rewritten file, and a rewrite followed by a copy as a plain one.
  if (!placed.second) {
    PlannedFile& file = planned->files[placed.first->second];
    file.path = std::move(noted.path);
    file.source = std::move(noted.source);
    file.rewrite = rewrite;
    planned->files.pop_back();
    return;
  }
  // Reached for a new path only, so with a record given places grows in step with files; SIZE_MAX
  // marks a path the record does not hold.
  if (planned->recorded == nullptr) return;
  auto found = planned->recorded->find(noted.relative);
  planned->places.push_back(found == planned->recorded->end() ? SIZE_MAX : found->second);
}

// The same for a file the step writes at its target.
void note_target(const std::string& root, const Step& step, std::string source,
                 PlannedFiles* planned) {
  std::string relative;
  if (!path_below_root(root, step.target, &relative)) return;
  // The rewrite is kept as a pointer into the caller's steps, which must outlive the planned files
  // and not be moved meanwhile.
  note_file(step.target, std::move(relative), std::move(source),
            step.kind == StepKind::rewrite ? &step : nullptr, planned);
}

// Reads the open file to its end, handing each piece to `take`.
template <typename Take>
bool read_pieces(std::FILE* file, Take take) {
  char piece[1 << 16];
  for (;;) {
    std::size_t got = std::fread(piece, 1, sizeof piece, file);
    take(piece, got);
    // A short piece means the end or an error, told apart below. A file of exactly 65536 bytes
    // gives one full piece and then one of size 0, so take must accept an empty piece.
    if (got < sizeof piece) break;
  }
  bool read = !std::ferror(file);
  std::fclose(file);
  return read;
}

std::string parent_of(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

}  // namespace

// Takes the steps in the order they run, since a later write replaces an earlier one. After a
// refusal, what the earlier steps noted is still in *planned.
bool planned_files(const std::vector<Step>& steps, const std::string& root,
                   const std::string& source_prefix, PlannedFiles* planned, std::string* refusal) {
  for (const Step& step : steps) {
    const std::string source = source_prefix + step.source;
    switch (step.kind) {
      case StepKind::make_folder:
        planned->folders.push_back(step.target);
        break;
      case StepKind::copy_file:
      case StepKind::rewrite:
        note_target(root, step, source, planned);
        break;
      case StepKind::copy_folder:
      case StepKind::copy_tree: {
        std::vector<std::string> files;
        SourceProblem problem;
        // The walk comes before the target is looked at, so a source that cannot be walked refuses
        // the plan even when the target is not below the root. Nothing of this step is noted until
        // its walk has succeeded.
        if (!files_copied(source, "", step.kind == StepKind::copy_tree, &files, &problem)) {
          *refusal = problem.link != SourceCheck::inside
                         ? link_refusal(problem.link, problem.path)
                         : problem.error + formatted(kCopyMessage, problem.path);
          return false;
        }
        // Each file's relative path is the target's with the file's
        // below it; its path and source, the step's with the same.
        std::string target;
        // The added dot leaves a relative path ending in a separator once it is popped, and an
        // empty one for the root itself. With "src/common/" and the file "\a\b.h", the append
        // skips the leading backslash and the loop turns the other, giving "src/common/a/b.h".
        if (!path_below_root(root, step.target + "\\.", &target)) break;
        target.pop_back();
        planned->at.reserve(planned->at.size() + files.size());
        for (const std::string& file : files) {
          std::string relative = target;
          relative.append(file, 1, std::string::npos);
          for (std::size_t at = target.size(); at < relative.size(); ++at)
            if (relative[at] == '\\') relative[at] = '/';
          note_file(step.target + file, std::move(relative), source + file, nullptr, planned);
        }
        break;
      }
    }
  }
  return true;
}

// An empty file succeeds with no bytes; after a failed read, *bytes may hold the part read so far.
bool read_whole_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::FILE* file = host_open_file(path, "rb");
  if (file == nullptr) return false;
  return read_pieces(file, [&](const char* piece, std::size_t size) { bytes->append(piece, size); });
}

bool planned_bytes(const PlannedFile& file, std::string* bytes, std::string* refusal) {
  if (file.rewrite == nullptr) {
    if (read_whole_file(file.source, bytes)) return true;
    *refusal = formatted(kReadMessage, file.source) + host_file_failure();
    return false;
  }
  switch (rewrite_template_bytes(file.source, file.rewrite->tokens, bytes)) {
    case RewriteStatus::done:
      return true;
    case RewriteStatus::template_not_opened:
      *refusal = formatted(kOpenMessage, file.source) + host_file_failure();
      return false;
    default:
      *refusal = formatted(kReadMessage, file.source);
      return false;
  }
}

// A plain copy has its source's hash, which is moved out of *source, so it can be taken only once.
// A rewritten file is hashed from its rewritten bytes, and *source is not looked at.
bool planned_hash(const PlannedFile& file, FileHash* source, std::string* hash,
                  std::string* refusal) {
  if (file.rewrite == nullptr) {
    if (source->kind == HashedKind::file) {
      *hash = std::move(source->hash);
      return true;
    }
    *refusal = formatted(kReadMessage, file.source) + source->error;
    return false;
  }
  std::string bytes;
  if (!planned_bytes(file, &bytes, refusal)) return false;
  *hash = content_hash_of(bytes);
  return true;
}

// True with an empty view means that no file is there. Otherwise the view points into found, which
// must outlive it.
bool project_file_hash(const std::string& path, const FileHash& found, std::string_view* hash,
                       std::string* refusal) {
  *hash = std::string_view();
  switch (found.kind) {
    case HashedKind::none:
      return true;
    case HashedKind::file:
      *hash = found.hash;
      return true;
    case HashedKind::failed:
      *refusal = formatted(kReadMessage, host_shown_path(path)) + found.error;
      return false;
    case HashedKind::folder:
    case HashedKind::other:
      *refusal = formatted(kCopyTargetMessage, host_shown_path(path));
      return false;
    case HashedKind::link:
      break;
  }
  *refusal = formatted(kProjectLinkMessage, host_shown_path(path));
  return false;
}

// Looks at the folders between the root and the path, neither of these two included; the path must
// lie below the root, as only lengths are compared. Each folder's answer is kept in *checked:
// empty when the way is clear, else the entry that blocks it.
bool reached_without_links(const std::string& root, const std::string& path,
                           std::unordered_map<std::string, std::string>* checked, std::string* link) {
  const std::string folder = parent_of(path);
  if (folder.size() <= root.size()) return true;
  auto found = checked->find(folder);
  if (found == checked->end()) {
    std::string above;
    // The folders above are settled first: if P\a is a link, P\a\b takes over "P\a" as its answer
    // without being looked at itself.
    if (!reached_without_links(root, folder, checked, &above)) {
      (*checked)[folder] = above;
    } else {
      // A missing folder is no obstacle; any kind other than none or folder blocks the way.
      const EntryKind kind = host_entry_kind(folder);
      (*checked)[folder] = kind == EntryKind::none || kind == EntryKind::folder ? "" : folder;
    }
    // Looked up again because the earlier search ended at end(), and the insertions since may have
    // rehashed the table.
    found = checked->find(folder);
  }
  *link = found->second;
  return link->empty();
}
