// What a step finds on the disk: the walk of an XCOPY's source, which
// stops where the copy would (a folder it cannot list, a link it may not
// follow), and the file a COPY writes. The rules are in step_files.h.
// Tested end to end by tests/existing_paths_e2e_test.cc,
// tests/hostile_e2e_test.cc and tests/undo_e2e_test.cc.
#include "core/step_files.h"

#include "core/messages.h"

bool copies_folder(const Step& step) {
  return step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree;
}

bool files_copied(const std::string& folder, const std::string& below, bool tree,
                  std::vector<std::string>* files, SourceProblem* problem) {
  std::vector<FolderEntry> entries;
  std::string error;
  if (!list_folder(folder + below, &entries, &error)) {
    *problem = {folder + below, error, SourceCheck::inside};
    return false;
  }
  std::vector<std::string> folders;
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == ".." || (entry.is_folder && !tree)) continue;
    std::string path = below + "\\" + entry.name;
    std::string link;
    SourceCheck check =
        entry.is_link ? host_check_source(folder + path, &link) : SourceCheck::inside;
    if (check != SourceCheck::inside) {
      *problem = {link, "", check};
      return false;
    }
    (entry.is_folder ? folders : *files).push_back(std::move(path));
  }
  for (const std::string& path : folders)
    if (!files_copied(folder, path, true, files, problem)) return false;
  return true;
}

bool files_copied(const Step& step, std::vector<std::string>* files, SourceProblem* problem) {
  return files_copied(step.source, "", step.kind == StepKind::copy_tree, files, problem);
}

std::string written_file(const Step& step) {
  if (step.into_folder || host_target_kind(step.target) != TargetKind::folder) return step.target;
  PathParts parts = split_path(step.source);
  return step.target + "\\" + parts.file_name + parts.extension;
}

bool copy_would_ask(const Step& step) {
  return host_target_kind(written_file(step)) == TargetKind::other;
}

std::string link_refusal(SourceCheck check, const std::string& link) {
  return formatted(check == SourceCheck::loop ? kLinkLoopMessage : kLinkOutsideMessage,
                   host_shown_path(link));
}
