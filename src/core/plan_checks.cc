// The tests of a plan against the disk, each in a function of its own that
// refuses with the failure message; the rules are in plan_checks.h. The
// path limit is the one that walks: it lists what each XCOPY copies, on a
// host that limits the length of a path. Tested by tests/placement_test.cc
// and end to end by tests/safety_e2e_test.cc, tests/hostile_e2e_test.cc,
// tests/read_only_e2e_test.cc and tests/wine_e2e_test.cc.
#include "core/plan_checks.h"

#include "core/answers_run.h"
#include "core/messages.h"
#include "core/run_record.h"
#include "core/step_files.h"
#include "platform/host.h"

namespace {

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

// The widest process number a backup's name can hold. A backup's path is
// measured with it, so that whether a path fits does not depend on the
// number the run happens to get.
constexpr int kWidestProcess = 2147483647;

// The first path of the plan that the host's own commands cannot use, or
// an empty text: every file, folder and template that a step names or that
// an XCOPY copies, the temporary name a rewrite writes under, and the name
// a file that is there already is kept under while the run may replace it
// (these two named with this run's process). Asked only on a host that
// limits the length of a path.
std::string first_path_too_long(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::vector<std::string> paths = {step.source, step.target};
    if (copies_folder(step)) {
      // A problem of the tree is told when its copy runs.
      std::vector<std::string> below;
      SourceProblem problem;
      files_copied(step, &below, &problem);
      for (const std::string& file : below) {
        paths.push_back(step.source + file);
        paths.push_back(step.target + file);
      }
    }
    // A rewrite writes its file under a temporary name first.
    if (step.kind == StepKind::rewrite &&
        host_path_too_long(host_temporary_name(step.target, kWidestProcess)))
      return host_temporary_name(step.target, host_process_id());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      if (!path.empty() && host_path_too_long(path)) return path;
      bool written = i % 2 == 1;  // a target, not a source
      if (written && host_entry_kind(path) == EntryKind::file &&
          host_path_too_long(backup_path(path, kWidestProcess)))
        return backup_path(path, static_cast<int>(host_process_id()));
    }
  }
  return "";
}

// The answers file's path, where the host cannot use it or a name the run
// writes it under: its temporary name, and the name a forced run keeps the
// one there under. Empty when they fit.
std::string answers_path_too_long(const std::string& project_folder) {
  const std::string answers = answers_path(project_folder);
  if (host_path_too_long(host_temporary_name(answers, kWidestProcess)))
    return host_temporary_name(answers, host_process_id());
  if (host_entry_kind(answers) == EntryKind::file &&
      host_path_too_long(backup_path(answers, kWidestProcess)))
    return backup_path(answers, static_cast<int>(host_process_id()));
  return "";
}

}  // namespace

bool lies_outside_the_package(const GenerationRequest& request, const Placement& placement,
                              std::string* refusal) {
  if (request.project_option == kProjectStandalone &&
      lies_within(host_full_path(placement.package_root), host_full_path(".."))) {
    *refusal = formatted(kPathMessage, host_shown_path(host_typed_path(request.project_path)));
    return false;
  }
  return true;
}

bool fits_the_disk(const Placement& placement, const std::vector<Step>& steps,
                   const RunOptions& options, std::string* refusal) {
  // Anything at the project folder's path counts, a link to nothing too:
  // the run would write through it. Even a forced run makes no project
  // through a link that leads nowhere.
  TargetKind project = host_target_kind(placement.project_folder);
  if (project != TargetKind::none && (!options.force || project != TargetKind::folder)) {
    *refusal = formatted(kExistsMessage, host_shown_path(placement.project_folder));
    return false;
  }
  // Where no path is too long for the host, none is looked at: the walk
  // would ask the disk what is at each target for nothing.
  if (host_has_path_limit()) {
    std::string too_long = first_path_too_long(steps);
    if (too_long.empty() && host_path_too_long(run_record_path(placement.project_folder)))
      too_long = run_record_path(placement.project_folder);
    if (too_long.empty()) too_long = answers_path_too_long(placement.project_folder);
    if (!too_long.empty()) {
      *refusal = formatted(kLongPathMessage, too_long);
      return false;
    }
  }
  // A read-only package (an installed one) would fail each command alike.
  std::string refused;
  if (!host_folder_writable(placement.package_root, &refused)) {
    *refusal = formatted(kReadOnlyMessage, refused);
    return false;
  }
  return true;
}

bool sources_allowed(const std::vector<Step>& steps, std::string* refusal) {
  for (const Step& step : steps) {
    std::string link;
    SourceCheck check =
        step.source.empty() ? SourceCheck::inside : host_check_source(step.source, &link);
    if (check != SourceCheck::inside) {
      *refusal = link_refusal(check, link);
      return false;
    }
  }
  return true;
}

