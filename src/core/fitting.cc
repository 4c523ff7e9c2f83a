// Fitting the steps: fitted_steps walks the plan once, and turn_of decides
// each fitted step's turn from its Overwrite and the disk, for the dry
// run's lines and the run alike. The rules are in fitting.h. Tested end to
// end by tests/options_e2e_test.cc, tests/existing_paths_e2e_test.cc and
// tests/shared_root_e2e_test.cc.
#include "core/fitting.h"

#include "core/step_files.h"
#include "platform/host.h"

namespace {

// True for the copy of a shared source subfolder into a standalone root:
// the one copy whose failure names its subfolder.
bool is_shared_copy(const Step& step, const Placement& placement) {
  return placement.package_root != ".." && !step.failure_label.empty();
}

// The steps that copy what the XCOPY `step` of a shared subfolder copies
// below `below`, into a root that holds the folder already. A folder the
// destination lacks still goes by one XCOPY, which finds nothing there to
// ask about; in a folder it holds, each file goes by a COPY of its own, left
// out where the file there holds the package's bytes already, and where it
// holds others kept by an unattended run, or asked about by the run itself.
void keep_existing_files(const Step& step, const std::string& below, bool unattended,
                         std::vector<Step>* steps) {
  std::vector<FolderEntry> entries;
  if (!list_folder(step.source + below, &entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.is_folder) continue;
    Step copy = step;
    copy.kind = StepKind::copy_file;
    copy.source = step.source + below + "\\" + entry.name;
    copy.target = step.target + below + "\\" + entry.name;
    copy.overwrite = unattended ? Overwrite::shared_kept : Overwrite::shared_asked;
    steps->push_back(copy);
  }
  if (step.kind != StepKind::copy_tree) return;
  for (const FolderEntry& entry : entries) {
    if (!entry.is_folder || entry.name == "." || entry.name == "..") continue;
    std::string deeper = below + "\\" + entry.name;
    std::vector<std::string> files;
    SourceProblem problem;  // none: the whole tree was walked first
    files_copied(step.source, deeper, true, &files, &problem);
    if (files.empty()) continue;
    if (host_target_kind(step.target + deeper) == TargetKind::folder) {
      keep_existing_files(step, deeper, unattended, steps);
      continue;
    }
    Step xcopy = step;
    xcopy.source += deeper;
    xcopy.target += deeper;
    steps->push_back(xcopy);
  }
}

// True when the walk of the copy's source finds nothing it may not read: a
// tree whose walk stops short goes whole, and stops there when it runs.
bool walks_whole(const Step& step) {
  std::vector<std::string> files;
  SourceProblem problem;
  return files_copied(step, &files, &problem);
}

}  // namespace

std::vector<Step> fitted_steps(const std::vector<Step>& planned, const Placement& placement,
                               const RunOptions& options) {
  bool root_exists = placement.package_root != ".." &&
                     host_target_kind(placement.package_root) != TargetKind::none;
  std::vector<Step> steps;
  for (Step step : planned) {
    bool shared = root_exists && is_shared_copy(step, placement);
    if (shared) step.overwrite = Overwrite::asks;
    bool asks = step.overwrite == Overwrite::asks || step.overwrite == Overwrite::asks_plain;
    if (asks && options.force) {
      step.overwrite = Overwrite::replaces;
    } else if (shared && host_target_kind(step.target) == TargetKind::folder &&
               walks_whole(step)) {
      keep_existing_files(step, "", options.unattended, &steps);
      continue;
    } else if (asks && options.unattended && step.kind == StepKind::copy_file) {
      step.overwrite =
          step.overwrite == Overwrite::asks_plain ? Overwrite::kept_plain : Overwrite::kept;
    }
    steps.push_back(step);
  }
  return steps;
}

Turn turn_of(const Step& step) {
  switch (step.overwrite) {
    case Overwrite::kept:
    case Overwrite::kept_plain:
      return copy_would_ask(step) ? Turn::kept : Turn::runs;
    case Overwrite::shared_kept:
    case Overwrite::shared_asked:
      if (!copy_would_ask(step)) return Turn::runs;
      if (host_same_file_contents(step.source, written_file(step))) return Turn::same;
      return step.overwrite == Overwrite::shared_kept ? Turn::kept : Turn::asked;
    case Overwrite::replaces:
    case Overwrite::asks:
    case Overwrite::asks_plain:
      break;
  }
  return Turn::runs;
}

bool step_runs(const Step& step, std::string* overwrite_all, bool* overwrite) {
  const Turn turn = turn_of(step);
  if (turn == Turn::runs) return true;
  if (turn != Turn::asked) return false;
  *overwrite = true;
  if (*overwrite_all == step.failure_label) return true;
  OverwriteAnswer answer = ask_overwrite("Overwrite " + written_file(step) + " (Yes/No/All)? ");
  if (answer == OverwriteAnswer::all) *overwrite_all = step.failure_label;
  return answer != OverwriteAnswer::no;
}
