// What a step puts in the run record: its entries gathered against what
// the record holds and against each other, then handed to record_entries
// at once. The rules are in step_record.h. Tested by
// tests/run_record_test.cc (StepRecordTest) and end to end by
// tests/undo_e2e_test.cc.
#include "core/step_record.h"

#include <set>

#include "core/step_files.h"
#include "platform/host.h"

namespace {

// The entries of one step as they are gathered.
struct StepEntries {
  std::vector<RecordEntry> entries;
  std::set<std::string> keys;  // compare_key of each entry's path
};

bool already_recorded(const RunRecord& run, const StepEntries& step, const std::string& path) {
  return record_covers(run, path) || step.keys.count(compare_key(path)) != 0;
}

void add_entry(StepEntries* step, RecordKind kind, const std::string& path) {
  step->entries.push_back({kind, path});
  step->keys.insert(compare_key(path));
}

std::string parent_of(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// The folder and the missing ones on its way, outermost first.
void add_missing_folders(const RunRecord& run, const std::string& folder, StepEntries* step) {
  std::vector<std::string> missing;
  for (std::string at = folder;
       !at.empty() && !already_recorded(run, *step, at) && host_entry_kind(at) == EntryKind::none;
       at = parent_of(at))
    missing.push_back(at);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    add_entry(step, RecordKind::folder, *it);
}

// A file the step writes: made where none is, kept aside where one is.
void add_file(const RunRecord& run, const std::string& path, StepEntries* step) {
  if (already_recorded(run, *step, path)) return;
  EntryKind kind = host_entry_kind(path);
  if (kind == EntryKind::none) add_entry(step, RecordKind::file, path);
  if (kind == EntryKind::file) add_entry(step, RecordKind::backup, path);
}

std::vector<RecordEntry> entries_of(const RunRecord& run, const Step& step,
                                    const std::vector<std::string>& below) {
  StepEntries entries;
  switch (step.kind) {
    case StepKind::make_folder:
      add_missing_folders(run, step.target, &entries);
      break;
    case StepKind::copy_file:
      add_file(run, written_file(step), &entries);
      break;
    case StepKind::rewrite:
      add_file(run, step.target, &entries);
      break;
    case StepKind::copy_folder:
    case StepKind::copy_tree: {
      if (in_recorded_tree(run, step.target)) break;
      // A folder reached through a link is filled through it.
      TargetKind kind = host_target_kind(step.target);
      if (kind == TargetKind::none) {
        add_missing_folders(run, parent_of(step.target), &entries);
        add_entry(&entries, RecordKind::tree, step.target);
      } else if (kind == TargetKind::folder) {
        for (const std::string& file : below) {
          add_missing_folders(run, parent_of(step.target + file), &entries);
          add_file(run, step.target + file, &entries);
        }
      }
      break;
    }
  }
  return entries.entries;
}

}  // namespace

bool record_step(RunRecord* run, const Step& step, const std::vector<std::string>& below,
                 std::vector<RecordEntry>* recorded, std::string* error) {
  *recorded = entries_of(*run, step, below);
  return record_entries(run, *recorded, error);
}

bool record_written_file(RunRecord* run, const std::string& path, std::string* error) {
  StepEntries entries;
  add_file(*run, path, &entries);
  return record_entries(run, entries.entries, error);
}
