// Running a plan: the half of the core that meets the disk.
//
// generate_project plans the generation (placement.cc), then tests the plan
// against the disk: a standalone root must lie outside the package, the
// project folder must not exist yet unless the run is forced, and the host
// must be able to use every path, each file below the folders XCOPY copies
// too. Only then does it fit the steps to the run's options and print the
// plan or run it, step by step, stopping at the first failure exit. Tested
// by tests/placement_test.cc (a refusal makes nothing) and end to end by
// tests/options_e2e_test.cc (--dry-run, --force, unattended runs),
// tests/safety_e2e_test.cc and tests/hostile_e2e_test.cc.
#include "core/generation.h"
#include "platform/host.h"

namespace {

// The template's subfolders, in listing order, for a toolchain that copies
// its whole template folder; the planner itself reads no disk.
std::vector<std::string> template_subfolders(const GenerationRequest& request,
                                             const ToolchainLayout& layout) {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  if (layout.copies_whole_template && list_folder(request.template_name, &entries))
    for (const FolderEntry& entry : entries)
      if (entry.is_folder && entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

// True when `inner` is `outer` or lies below it, compared as Windows
// compares names: A to Z without regard to case, "\" and "/" alike.
bool lies_within(const std::string& inner, const std::string& outer) {
  std::string a = host_case_folded(inner);
  std::string b = host_case_folded(outer);
  while (b.size() > 1 && is_separator(b.back())) b.pop_back();
  if (a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i] && !(is_separator(a[i]) && is_separator(b[i]))) return false;
  return a.size() == b.size() || is_separator(a[b.size()]) || is_separator(b.back());
}

// The files an XCOPY copies, as paths below its source folder, in its order.
void files_copied(const std::string& folder, const std::string& below, bool tree,
                  std::vector<std::string>* files) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder + below, &entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string path = below + "\\" + entry.name;
    if (!entry.is_folder)
      files->push_back(path);
    else if (tree)
      files_copied(folder, path, true, files);
  }
}

// The first path of the plan that the host's own commands cannot use, or
// an empty text: every file, folder and template that a step names or that
// an XCOPY copies.
std::string first_path_too_long(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::vector<std::string> paths = {step.source, step.target};
    if (step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree) {
      std::vector<std::string> below;
      files_copied(step.source, "", step.kind == StepKind::copy_tree, &below);
      for (const std::string& file : below) {
        paths.push_back(step.source + file);
        paths.push_back(step.target + file);
      }
    }
    for (const std::string& path : paths)
      if (!path.empty() && host_path_too_long(path)) return path;
  }
  return "";
}

// The tests of a plan that need the disk: a standalone root must lie
// outside the package it is made from, the project folder must not exist
// yet (unless the run is forced), the host must be able to use every path,
// and the package root must be writable.
bool fits_the_disk(const GenerationRequest& request, const Placement& placement,
                   const std::vector<Step>& steps, const RunOptions& options,
                   std::string* refusal) {
  if (request.project_option == kProjectStandalone &&
      lies_within(host_full_path(placement.package_root), host_full_path(".."))) {
    *refusal = formatted(kPathMessage, lower_case(host_typed_path(request.project_path)));
    return false;
  }
  // Anything at the project folder's path counts, a link to nothing too:
  // the run would write through it. Even a forced run makes no project
  // through a link that leads nowhere.
  EntryKind project = host_entry_kind(placement.project_folder);
  if (project != EntryKind::none && (!options.force || project != EntryKind::folder)) {
    *refusal = formatted(kExistsMessage, placement.project_folder);
    return false;
  }
  std::string too_long = first_path_too_long(steps);
  if (!too_long.empty()) {
    *refusal = formatted(kLongPathMessage, too_long);
    return false;
  }
  // A read-only package (an installed one) would fail each command alike.
  if (!host_folder_writable(placement.package_root)) {
    *refusal = formatted(kReadOnlyMessage, host_full_path(placement.package_root));
    return false;
  }
  return true;
}

// The file a COPY writes: its target, or a file of the source's name in it
// when the line names a folder that exists.
std::string written_file(const Step& step) {
  if (step.into_folder || host_entry_kind(step.target) != EntryKind::folder) return step.target;
  PathParts parts = split_path(step.source);
  return step.target + "\\" + parts.file_name + parts.extension;
}

// True when the COPY would ask before it writes: something other than a
// folder is where its file goes. A folder there is no question: the copy
// fails.
bool copy_would_ask(const Step& step) {
  return host_entry_kind(written_file(step)) == EntryKind::other;
}

// True for the copy of a shared source subfolder into a standalone root.
bool is_shared_copy(const Step& step, const Placement& placement) {
  return placement.package_root != ".." &&
         (step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree) &&
         step.source.compare(0, 7, "..\\src\\") == 0;
}

// The steps that copy what the XCOPY `step` copies below `below`, for a run
// that keeps every existing file and asks nothing. A folder the destination
// lacks still goes by one XCOPY, which finds nothing there to ask about; in
// a folder it holds, each file goes by a COPY of its own, which keeps the
// file that exists by the time it runs.
void keep_existing_files(const Step& step, const std::string& below, std::vector<Step>* steps) {
  std::vector<FolderEntry> entries;
  if (!list_folder(step.source + below, &entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.is_folder) continue;
    Step copy = step;
    copy.kind = StepKind::copy_file;
    copy.source = step.source + below + "\\" + entry.name;
    copy.target = step.target + below + "\\" + entry.name;
    copy.kept = true;
    steps->push_back(copy);
  }
  if (step.kind != StepKind::copy_tree) return;
  for (const FolderEntry& entry : entries) {
    if (!entry.is_folder || entry.name == "." || entry.name == "..") continue;
    std::string deeper = below + "\\" + entry.name;
    std::vector<std::string> files;
    files_copied(step.source, deeper, true, &files);
    if (files.empty()) continue;
    if (host_entry_kind(step.target + deeper) == EntryKind::folder) {
      keep_existing_files(step, deeper, steps);
      continue;
    }
    Step xcopy = step;
    xcopy.source += deeper;
    xcopy.target += deeper;
    steps->push_back(xcopy);
  }
}

// Fits the steps to the run: a forced run overwrites without asking, its
// copies written with /Y; an unattended one keeps every file that a copy
// would ask about. The shared subfolders ask too when the standalone root
// exists already: its files are the user's.
std::vector<Step> fitted_steps(const std::vector<Step>& planned, const Placement& placement,
                               const RunOptions& options) {
  bool root_exists =
      placement.package_root != ".." && host_entry_kind(placement.package_root) != EntryKind::none;
  std::vector<Step> steps;
  for (Step step : planned) {
    if (root_exists && is_shared_copy(step, placement)) step.asks = true;
    if (step.asks && options.force) {
      step.asks = false;
    } else if (step.asks && options.unattended) {
      if (step.kind == StepKind::copy_file) {
        step.kept = true;
      } else if (is_shared_copy(step, placement) &&
                 host_entry_kind(step.target) == EntryKind::folder) {
        keep_existing_files(step, "", &steps);
        continue;
      }
    }
    steps.push_back(step);
  }
  return steps;
}

}  // namespace

int report_failure(const char* message, const std::string& argument) {
  write_err(formatted(message, argument));
  wait_for_key();
  return 1;
}

int run_steps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kept && copy_would_ask(step)) continue;
    if (step.kind != StepKind::rewrite) {
      int status = host_run_command(command_line(step));
      if (!step.failure_label.empty() && status != 0)
        return report_failure(kCopyMessage, step.failure_label);
      continue;
    }
    switch (rewrite_template(step.source, step.target, step.tokens)) {
      case RewriteStatus::done:
        break;
      case RewriteStatus::template_not_opened:
        return report_failure(kOpenMessage, step.source);
      case RewriteStatus::destination_not_opened:
        return report_failure(step.open_message, step.target);
      case RewriteStatus::template_not_read:
        return report_failure(kReadMessage, step.source);
      case RewriteStatus::destination_not_written:
        return report_failure(kWriteMessage, step.target);
    }
  }
  return 0;
}

void print_plan(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kept && copy_would_ask(step)) {
      write_out_line("KEEP " + written_file(step));
    } else if (step.kind == StepKind::rewrite) {
      write_out_line("REWRITE " + step.source + " -> " + step.target);
      for (const Token& token : step.tokens)
        write_out_line("  " + token.placeholder + " = " + token.value);
    } else {
      write_out_line(command_line(step));
    }
  }
}

int generate_project(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger, const RunOptions& options) {
  Placement placement;
  std::vector<Step> steps;
  std::string refusal;
  if (!name_folders(request, &placement, &refusal) ||
      !plan_steps(request, layout, debugger, template_subfolders(request, layout), placement,
                  &steps, &refusal) ||
      !fits_the_disk(request, placement, steps, options, &refusal))
    return report_failure("%s", refusal);
  steps = fitted_steps(steps, placement, options);
  if (options.dry_run) {
    print_plan(steps);
    return 0;
  }
  return run_steps(steps);
}
