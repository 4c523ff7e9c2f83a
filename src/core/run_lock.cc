// Where the lock of a run's shared folder lies, and which records lie
// under it. The rules are in run_lock.h. Tested end to end by
// tests/shared_root_e2e_test.cc and tests/undo_e2e_test.cc.
#include "core/run_lock.h"

#include <vector>

#include "core/messages.h"
#include "platform/host.h"

namespace {

// The records of the runs that share the lock: in a standalone root those
// of every project there, in the package those of the project's name for
// every template.
std::vector<std::string> records_under_the_lock(const Placement& placement) {
  std::vector<std::string> records;
  const std::string root = host_full_path(placement.package_root);
  std::vector<FolderEntry> templates;
  list_folder(root + "\\build", &templates);
  const std::string suffix = run_record_path("");
  for (const FolderEntry& tpl : templates) {
    if (!tpl.is_folder || tpl.name == "." || tpl.name == "..") continue;
    const std::string projects = root + "\\build\\" + tpl.name + "\\projects";
    if (placement.package_root == "..") {
      records.push_back(run_record_path(projects + "\\" + placement.project_name));
      continue;
    }
    std::vector<FolderEntry> entries;
    list_folder(projects, &entries);
    for (const FolderEntry& entry : entries)
      if (!entry.is_folder && entry.name.size() > suffix.size() &&
          entry.name.compare(entry.name.size() - suffix.size(), suffix.size(), suffix) == 0)
        records.push_back(projects + "\\" + entry.name);
  }
  return records;
}

}  // namespace

std::string lock_path(const Placement& placement) {
  if (placement.package_root != "..") return placement.package_root + "\\.makeproject-lock";
  return placement.sources_folder + ".makeproject-lock";
}

std::string shared_folder(const Placement& placement) {
  return host_shown_path(placement.package_root != ".." ? placement.package_root
                                                        : placement.sources_folder);
}

bool clear_left_over_runs(const Placement& placement, RunRecord* record) {
  for (const std::string& path : records_under_the_lock(placement))
    clear_left_over_record(path, record);
  return clear_left_over_record(host_full_path(run_record_path(placement.project_folder)), record);
}

void end_interrupted(RunRecord* run, const char* undone) {
  if (undo_run(run)) write_err(undone);
  host_interruption_undone();
  host_end_by_interruption(host_interruption());
}

int refuse_locked(RunRecord* run, const char* undone, const char* message,
                  const std::string& argument) {
  release_run_lock(&run->lock);
  int status = report_failure(message, argument);
  if (host_interruption() != 0) end_interrupted(run, undone);
  return status;
}
