// The package check behind `makeproject --check`.
//
// The check reads the package the way a run of the wizard and its
// generators would, from their own tables and rules: the working directory
// is listed and classified as the scan does (classify_template, at most
// kMaxTemplates), a toolchain counts as present by its support folder, each
// template folder that the menu offers is read with its toolchain's table of
// files and token sets, and the application sources, the shared subfolders
// and the linker files come from the generation core. So the check looks at
// exactly what a generation would read, and it only reads: nothing is
// written and no command line is run.
//
// Each problem is one line "<path>: <problem>", the path in the program's
// Windows form relative to the working directory. The template folders come
// first, kind by kind and by name within a kind; then the application
// sources, the shared subfolders and the linker files that the offered
// templates need, each once. A summary line ends the report. Tested end to
// end by tests/package_check_e2e_test.cc.
#include "wizard/package_check.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/generation.h"
#include "platform/host.h"
#include "toolchains/toolchains.h"
#include "wizard/templates.h"

namespace {

constexpr const char* kMissing = "missing";
constexpr const char* kNotAFolder = "not a folder";
constexpr const char* kUnlistable = "not a readable folder";
constexpr const char* kUnreadable = "cannot be read";
constexpr const char* kNoTemplate = "no template folder";
constexpr const char* kNoSupport = "not offered: no ";
constexpr const char* kNotReplaced = ", which no rewrite of this file replaces";
constexpr const char* kOnlyCopied = ", but this file is only copied";

using Problems = std::vector<std::string>;

void add(Problems* problems, const std::string& path, const std::string& problem) {
  problems->push_back(path + ": " + problem);
}

// A listed name that the scan takes for a template folder.
struct Candidate {
  TemplateEntry entry;
  bool is_folder = false;
  bool in_table = false;  // among the first kMaxTemplates, which the scan keeps
};

// The entries of a folder but "." and "..", by name and whether each is a
// folder, sorted by name so that the report reads the same on every file
// system. False when the folder cannot be listed.
bool sorted_entries(const std::string& folder, std::vector<std::pair<std::string, bool>>* names) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder, &entries)) return false;
  for (const FolderEntry& entry : entries)
    if (entry.name != "." && entry.name != "..") names->push_back({entry.name, entry.is_folder});
  std::sort(names->begin(), names->end());
  return true;
}

bool readable_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
  return list_folder(path, &entries);
}

void check_folder(const std::string& path, Problems* problems) {
  if (!host_path_exists(path))
    add(problems, path, kMissing);
  else if (!readable_folder(path))
    add(problems, path, kUnlistable);
}

// A file that a generation reads: it must be there and readable, and no
// placeholder may stay in the project as it stands in the template. A
// rewritten file (tokens set) keeps those outside its token set; a file
// that is only copied (tokens 0) keeps all seven.
void check_file(const std::string& path, unsigned tokens, Problems* problems) {
  if (!host_path_exists(path)) {
    add(problems, path, kMissing);
    return;
  }
  TextReader reader;
  if (!open_text_reader(path, &reader)) {
    add(problems, path, kUnreadable);
    return;
  }
  const std::vector<std::string> kept = placeholders_of(tokens == 0 ? ~0u : ~tokens);
  std::vector<bool> found(kept.size(), false);
  std::string line;
  ReadStatus status;
  while ((status = read_text_line(&reader, &line)) == ReadStatus::line)
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (!found[i] && line.find(kept[i]) != std::string::npos) found[i] = true;
  close_text_reader(&reader);
  if (status == ReadStatus::error) {
    add(problems, path, kUnreadable);
    return;
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (found[i])
      add(problems, path, "holds " + kept[i] + (tokens == 0 ? kOnlyCopied : kNotReplaced));
}

bool named_in_table(const ToolchainLayout& layout, const std::string& relative) {
  for (const ProjectFile& file : layout.files)
    if (lower_case(relative) == lower_case(file.path)) return true;
  return false;
}

// The files that a whole-template copy takes along unchanged: every file
// below the template folder `tpl` (from its subfolder `below` on) but those
// the toolchain's table names, and nothing in the template's own projects
// folder, where the projects made in the package lie.
void check_copied_files(const std::string& tpl, const std::string& below,
                        const ToolchainLayout& layout, Problems* problems) {
  const std::string folder = below.empty() ? tpl : tpl + "\\" + below;
  std::vector<std::pair<std::string, bool>> entries;
  if (!sorted_entries(folder, &entries)) {
    add(problems, folder, kUnlistable);
    return;
  }
  for (const auto& [name, is_folder] : entries) {
    const std::string relative = below.empty() ? name : below + "\\" + name;
    if (is_folder) {
      if (!below.empty() || lower_case(name) != "projects")
        check_copied_files(tpl, relative, layout, problems);
    } else if (!named_in_table(layout, relative)) {
      check_file(tpl + "\\" + relative, 0, problems);
    }
  }
}

void check_template(const TemplateEntry& entry, const ToolchainLayout& layout, Problems* problems) {
  for (const ProjectFile& file : layout.files)
    check_file(entry.name + "\\" + file.path, file.tokens, problems);
  if (layout.copies_whole_template) check_copied_files(entry.name, "", layout, problems);
}

// Adds the texts of `more` that `list` does not hold yet, in their order.
void add_new(std::vector<std::string>* list, const std::vector<std::string>& more) {
  for (const std::string& text : more)
    if (std::find(list->begin(), list->end(), text) == list->end()) list->push_back(text);
}

// What the projects of the offered templates take from the rest of the
// package, each once, kind by kind and a plain project's before what an
// RTOS project adds: the application sources, the shared subfolders (the
// toolchain's support folder among them) and the linker files of the three
// devices in each support folder.
void check_package_sources(const bool offered[kToolchainCount][2], Problems* problems) {
  std::vector<std::string> sources;
  std::vector<std::string> folders;
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    for (int rtos = 0; rtos <= 1; ++rtos) {
      if (!offered[kind - 1][rtos]) continue;
      add_new(&sources, application_sources(rtos));
      add_new(&folders, shared_subfolders(toolchain_of(kind).layout(), rtos));
    }
  }
  for (const std::string& file : sources)
    if (!host_path_exists(file)) add(problems, file, kMissing);
  for (const std::string& folder : folders) check_folder("..\\src\\" + folder, problems);
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    const std::string support = toolchain_support_folder(toolchain_of(kind));
    if (!(offered[kind - 1][0] || offered[kind - 1][1]) || !readable_folder(support)) continue;
    for (int device : {kDevice128k, kDevice64k, kDevice256k}) {
      const std::string linker =
          support + "\\" + linker_file_name(device, toolchain_of(kind).layout().linker_extension);
      if (!host_path_exists(linker)) add(problems, linker, kMissing);
    }
  }
}

int report(const Problems& problems) {
  for (const std::string& line : problems) write_out_line(line);
  if (problems.empty()) {
    write_out_line("No problem found");
    return 0;
  }
  write_out_line(std::to_string(problems.size()) +
                 (problems.size() == 1 ? " problem found" : " problems found"));
  return 1;
}

}  // namespace

int check_package() {
  Problems problems;
  std::vector<FolderEntry> listing;
  if (!list_folder(".", &listing)) {
    add(&problems, ".", kUnlistable);
    return report(problems);
  }
  std::vector<Candidate> candidates;
  for (const FolderEntry& listed : listing) {
    Candidate candidate;
    if (!classify_template(listed.name, &candidate.entry)) continue;
    candidate.is_folder = listed.is_folder;
    candidate.in_table = candidates.size() < kMaxTemplates;
    candidates.push_back(candidate);
  }
  if (candidates.empty()) add(&problems, ".", kNoTemplate);

  const ToolchainSupport support = probe_toolchains();
  const std::string too_many =
      "not offered: more than " + std::to_string(kMaxTemplates) + " template folders";
  bool offered[kToolchainCount][2] = {};
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    std::vector<std::pair<std::string, std::size_t>> order;  // name, candidate
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].entry.kind == kind) order.push_back({candidates[i].entry.name, i});
    std::sort(order.begin(), order.end());
    for (const auto& [name, i] : order) {
      const Candidate& candidate = candidates[i];
      if (!candidate.in_table) {
        add(&problems, name, too_many);
      } else if (support.present[kind - 1] != 1) {
        add(&problems, name, kNoSupport + toolchain_support_folder(toolchain_of(kind)));
      } else {
        offered[kind - 1][candidate.entry.rtos] = true;
        if (candidate.is_folder)
          check_template(candidate.entry, toolchain_of(kind).layout(), &problems);
        else
          add(&problems, name, kNotAFolder);
      }
    }
  }
  check_package_sources(offered, &problems);
  return report(problems);
}
