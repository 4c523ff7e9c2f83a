// An update planned, decided and printed; the rules are in update_run.h.
// The plan is a generation's (placement.cc) at the project's root, its
// files read by update_files.cc; each file's row of the table is
// update_plan.cc's, and a file both sides changed is merged here, before
// anything is written, so that the words and the refusals are known whole
// first. apply_update (update_apply.cc) then writes what was decided.
#include "core/update_run.h"

#include <algorithm>
#include <cstdint>

#include "core/merge.h"
#include "core/messages.h"
#include "core/plan_checks.h"
#include "core/run_lock.h"
#include "platform/content_hash.h"
#include "platform/host.h"

namespace {

// The template's subfolders, in listing order, for a toolchain that copies
// its whole template folder, in the package whose build folder `build`
// names ("" for the working directory, else with its "\").
std::vector<std::string> template_subfolders(const std::string& build,
                                             const GenerationRequest& request,
                                             const ToolchainLayout& layout) {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  if (layout.copies_whole_template && list_folder(build + request.template_name, &entries))
    for (const FolderEntry& entry : entries)
      if (entry.is_folder && entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

// The project's folders at its root. Its name and template are tested as a
// generation tests them; the root is where the project lies, whatever its
// name.
bool place_update(const UpdateRequest& update, Placement* placement, std::string* refusal) {
  GenerationRequest named = update.request;
  named.project_option = kProjectInPackage;
  if (!name_folders(named, placement, refusal)) return false;
  const std::string& name = update.request.project_name;
  placement->project_name = name;
  placement->package_root = update.root;
  placement->project_folder =
      update.root + "\\build\\" + update.request.template_name + "\\projects\\" + name;
  placement->sources_folder = update.root + "\\src\\projects\\" + name;
  return true;
}


// The old package's plan with the recorded answers, for --from.
bool plan_old_package(const UpdateRequest& update, const ToolchainLayout& layout,
                      const Placement& placement, std::vector<Step>* steps, PlannedFiles* old,
                      std::string* refusal) {
  const std::string build = update.from_build + "\\";
  if (host_entry_kind(build + update.recorded.template_name) != EntryKind::folder) {
    *refusal = formatted(kNoOldTemplateMessage, update.recorded.template_name,
                         host_shown_path(update.from_build));
    return false;
  }
  return plan_steps(update.recorded, layout, update.recorded_debugger,
                    template_subfolders(build, update.recorded, layout), placement, steps,
                    refusal) &&
         planned_files(*steps, update.root, build, old, refusal);
}

// What decides one file besides its hashes.
struct Sides {
  const PlannedFiles* old = nullptr;  // --from: the old package's files
  std::unordered_map<std::string, std::string> checked;  // the folders on the way, judged
  std::string sound_folder;  // the last folder found sound, with its separator
};

// The path is reached through no link below the root; *refusal otherwise.
// The files of a folder mostly come one after the other: its last sound
// folder is asked of first.
bool sound_path(const UpdateRequest& update, Sides* sides, const std::string& path,
                std::string* refusal) {
  const std::size_t cut = path.find_last_of("\\/") + 1;
  if (cut == sides->sound_folder.size() && path.compare(0, cut, sides->sound_folder) == 0)
    return true;
  std::string link;
  if (reached_without_links(update.root, path, &sides->checked, &link)) {
    sides->sound_folder = path.substr(0, cut);
    return true;
  }
  *refusal = formatted(kProjectLinkMessage, host_shown_path(link));
  return false;
}

// Both sides changed a file that may be merged: the three versions read
// and merged, unless one is not text.
bool merge_file(const UpdateFile& sides, const std::string& base, FileUpdate* file,
                std::string* refusal) {
  std::string ours;
  std::string theirs;
  if (!read_whole_file(*file->path, &ours)) {
    *refusal = formatted(kReadMessage, host_shown_path(*file->path)) + host_file_failure();
    return false;
  }
  if (!planned_bytes(*file->theirs, &theirs, refusal)) return false;
  if (!looks_like_text(ours) || !looks_like_text(theirs) || !looks_like_text(base)) {
    UpdateFile binary = sides;
    binary.is_text = false;
    file->decision = decide_update(binary, true);
    return true;
  }
  file->decision = merged_decision(merge_texts(base, ours, theirs, &file->merged));
  return true;
}

// One file of the new plan, decided.
bool decide_planned(const UpdateRequest& update, const PlannedFile& planned,
                    const std::string& base, const FileHash& ours, FileHash* source,
                    Sides* sides, UpdatePlan* plan, FileUpdate* decided, std::string* refusal) {
  FileUpdate file;
  file.path = &planned.path;
  file.relative = &planned.relative;
  file.theirs = &planned;
  UpdateFile in;
  in.base = base;
  in.is_text = true;
  if (!sound_path(update, sides, planned.path, refusal) ||
      !project_file_hash(planned.path, ours, &in.ours, refusal) ||
      !planned_hash(planned, source, &file.theirs_hash, refusal))
    return false;
  in.theirs = file.theirs_hash;
  std::string base_bytes;
  const bool from = sides->old != nullptr;
  if (from && !base.empty()) {
    auto found = sides->old->at.find(planned.relative);
    if (found == sides->old->at.end()) {
      in.base_differs = true;
      in.is_text = false;  // no base to merge from
    } else if (!planned_bytes(sides->old->files[found->second], &base_bytes, refusal)) {
      return false;
    } else {
      in.base_differs = content_hash_of(base_bytes) != base;
    }
    plan->old_package_differs = plan->old_package_differs || in.base_differs;
  }
  file.decision = decide_update(in, from);
  if (file.decision.action == UpdateAction::merge && !merge_file(in, base_bytes, &file, refusal))
    return false;
  if (file.decision.action == UpdateAction::write_new &&
      host_entry_kind(planned.path + ".new") != EntryKind::none) {
    *refusal = formatted(kNewFileInTheWayMessage, host_shown_path(planned.path + ".new"));
    return false;
  }
  *decided = std::move(file);
  return true;
}

// A recorded file that the new plan no longer writes, decided: removed
// only when unchanged and no other project of the root lists it.
bool decide_dropped(const UpdateRequest& update, const AnsweredFile& recorded,
                    const std::string& path, const FileHash& ours, Sides* sides,
                    UpdatePlan* plan, FileUpdate* decided, std::string* refusal) {
  FileUpdate file;
  file.relative = &recorded.path;
  file.path = &path;
  UpdateFile in;
  in.base = recorded.hash;
  if (!sound_path(update, sides, path, refusal) ||
      !project_file_hash(path, ours, &in.ours, refusal))
    return false;
  file.decision = decide_update(in, sides->old != nullptr);
  if (file.decision.action == UpdateAction::remove && listed_by_others(plan->others, recorded.path))
    file.decision = {UpdateWord::keep, UpdateAction::keep};
  *decided = std::move(file);
  return true;
}

// How the plan's files meet the recorded ones, found while the hashing
// goes on: the place of each file of the plan among the recorded
// (SIZE_MAX: none; looked up by the walk as it noted the file), which
// recorded files the plan writes and which it
// dropped, what is left to hash (the sources that the walk found otherwise
// than guessed, then the project's files that the answers file does not
// record), and the place by path of each file to decide, the plan's then
// the dropped ones.
struct Matching {
  std::vector<std::size_t> places;
  std::vector<bool> planned;
  std::vector<std::size_t> dropped;    // the recorded files the plan dropped
  std::vector<std::size_t> source_at;  // its source's place in `late`
  std::vector<FileToHash> late;
  std::size_t late_sources = 0;  // the sources' count in `late`
  std::vector<std::size_t> by_path;
};

// The files to decide put in the order of their paths, so that the lines
// and the answers file do not follow the listing order of the host's file
// system: matching->by_path. Their paths are sorted, not the files: first
// in the answers file's order, which is by path within each folder a run
// copied (or throughout, once an update wrote it), the files not recorded
// last; then the runs that are in order already are merged, a few passes
// where a sort would compare each path many times.
void order_by_path(const UpdatePlan& plan, const Recorded& recorded, Matching* matching) {
  struct Key {
    std::string_view path;
    std::size_t file;  // its place among the files to decide
  };
  const std::size_t count = plan.theirs.files.size();
  std::vector<std::size_t> decided_at(recorded.files.size(), SIZE_MAX);
  for (std::size_t i = 0; i < count; ++i)
    if (matching->places[i] != SIZE_MAX) decided_at[matching->places[i]] = i;
  for (std::size_t d = 0; d < matching->dropped.size(); ++d)
    decided_at[matching->dropped[d]] = count + d;
  std::vector<Key> keys;
  keys.reserve(count + matching->dropped.size());
  for (std::size_t k = 0; k < decided_at.size(); ++k)
    keys.push_back({recorded.files[k]->path, decided_at[k]});
  for (std::size_t i = 0; i < count; ++i)
    if (matching->places[i] == SIZE_MAX) keys.push_back({plan.theirs.files[i].relative, i});
  auto by_path = [](const Key& a, const Key& b) { return a.path < b.path; };
  std::vector<std::size_t> runs = {0};  // where each run in order begins, then the end
  for (std::size_t n = 1; n < keys.size(); ++n)
    if (!by_path(keys[n - 1], keys[n])) runs.push_back(n);
  runs.push_back(keys.size());
  while (runs.size() > 2) {
    std::vector<std::size_t> merged = {0};
    std::size_t j = 0;
    for (; j + 2 < runs.size(); j += 2) {
      std::inplace_merge(keys.begin() + static_cast<std::ptrdiff_t>(runs[j]),
                         keys.begin() + static_cast<std::ptrdiff_t>(runs[j + 1]),
                         keys.begin() + static_cast<std::ptrdiff_t>(runs[j + 2]), by_path);
      merged.push_back(runs[j + 2]);
    }
    if (j + 2 == runs.size()) merged.push_back(runs.back());
    runs.swap(merged);
  }
  matching->by_path.assign(keys.size(), 0);
  for (std::size_t n = 0; n < keys.size(); ++n) matching->by_path[keys[n].file] = n;
}

void match_files(const UpdateRequest& update, const Recorded& recorded, UpdatePlan* plan,
                 Matching* matching) {
  const std::size_t count = plan->theirs.files.size();
  matching->places = plan->theirs.places;
  matching->planned.assign(recorded.files.size(), false);
  matching->source_at.assign(count, SIZE_MAX);
  std::vector<FileToHash>& late = matching->late;
  for (std::size_t i = 0; i < count; ++i) {
    const PlannedFile& file = plan->theirs.files[i];
    const std::size_t place = matching->places[i];
    if (place != SIZE_MAX) matching->planned[place] = true;
    const bool guessed =
        place != SIZE_MAX && file.rewrite == nullptr && guessed_right(recorded, place, file.source);
    if (guessed || file.rewrite != nullptr) continue;
    matching->source_at[i] = late.size();
    late.push_back({file.source, true, {}});
  }
  matching->late_sources = late.size();
  for (std::size_t i = 0; i < count; ++i)
    if (matching->places[i] == SIZE_MAX) late.push_back({plan->theirs.files[i].path, false, {}});
  for (std::size_t k = 0; k < recorded.files.size(); ++k) {
    if (matching->planned[k]) continue;
    matching->dropped.push_back(k);
    plan->dropped_paths.push_back(recorded_path(update, *recorded.files[k]));
  }
  order_by_path(*plan, recorded, matching);
}

// Every file decided, in the order of their paths. The recorded files and
// their guessed sources are hashed already; what is left to hash is the
// matching's.
bool decide_files(const UpdateRequest& update, const PlannedFiles* old, Recorded* recorded,
                  const Matching& matching, UpdatePlan* plan, std::string* refusal) {
  const std::size_t count = plan->theirs.files.size();
  std::vector<FileHash> hashes;
  host_hash_files(matching.late, &hashes);
  Sides sides;
  sides.old = old;
  plan->files.resize(count + matching.dropped.size());
  plan->records_theirs = matching.late.size() == matching.late_sources;
  const std::string none;
  FileHash unread;
  const std::vector<std::size_t>& places = matching.places;
  const std::size_t listed = recorded->files.size();
  for (std::size_t i = 0, next = matching.late_sources; i < count; ++i) {
    const bool recorded_here = places[i] != SIZE_MAX;
    const std::string& base = recorded_here ? recorded->files[places[i]]->hash : none;
    const FileHash& ours = recorded_here ? recorded->hashes[places[i]] : hashes[next++];
    // A copy's source as hashed, late or guessed; a rewrite's is read by
    // the decision itself. Each is another file's, and its hash is taken.
    FileHash* source = matching.source_at[i] != SIZE_MAX ? &hashes[matching.source_at[i]]
                       : recorded_here                   ? &recorded->hashes[listed + places[i]]
                                                         : &unread;
    FileUpdate* decided = &plan->files[matching.by_path[i]];
    if (!decide_planned(update, plan->theirs.files[i], base, ours, source, &sides, plan, decided,
                        refusal))
      return false;
    plan->records_theirs = plan->records_theirs && base == decided->theirs_hash;
  }
  plan->records_theirs = plan->records_theirs && matching.dropped.empty();
  for (std::size_t d = 0; d < matching.dropped.size(); ++d) {
    const std::size_t k = matching.dropped[d];
    if (!decide_dropped(update, *recorded->files[k], plan->dropped_paths[d], recorded->hashes[k],
                        &sides, plan, &plan->files[matching.by_path[count + d]], refusal))
      return false;
  }
  for (const FileUpdate& file : plan->files) {
    count_update(&plan->counts, file.decision.word);
    if (file.decision.action == UpdateAction::write_theirs ||
        file.decision.action == UpdateAction::merge)
      note_new_hash(&plan->others, *file.relative, file.theirs_hash);
  }
  return true;
}

// The update decided against the disk as it is; nothing is written.
bool plan_update(const UpdateRequest& update, const ToolchainLayout& layout, UpdatePlan* plan,
                 std::string* refusal) {
  GenerationRequest request = update.request;
  request.project_path = update.root;
  Recorded recorded;
  if (!plan_steps(request, layout, update.debugger, template_subfolders("", request, layout),
                  plan->placement, &plan->steps, refusal) ||
      !lies_outside_the_package(request, plan->placement, refusal) ||
      !sources_allowed(plan->steps, refusal) ||
      !recorded_files(update, *plan, &recorded, refusal))
    return false;
  // The project's recorded files and their guessed sources are hashed
  // while the package is walked.
  guess_sources(update, *plan, &recorded);
  FileHashing* hashing = host_begin_hashing(recorded_to_hash(update, recorded));
  std::vector<Step> old_steps;
  PlannedFiles old;
  // The walk looks each file up among the recorded as it notes it.
  plan->theirs.recorded = &recorded.at;
  const bool walked = planned_files(plan->steps, update.root, "", &plan->theirs, refusal);
  plan->theirs.recorded = nullptr;
  const bool planned =
      walked &&
      read_other_projects(update.root, plan->placement.project_folder, &plan->others, refusal) &&
      (update.from_build.empty() ||
       plan_old_package(update, layout, plan->placement, &old_steps, &old, refusal));
  Matching matching;
  if (planned) match_files(update, recorded, plan, &matching);
  host_finish_hashing(hashing, &recorded.hashes);
  return planned &&
         decide_files(update, update.from_build.empty() ? nullptr : &old, &recorded, matching, plan,
                      refusal);
}

}  // namespace

int update_project(const UpdateRequest& update, const ToolchainLayout& layout) {
  host_guard_sources("..", update.follow_links);
  UpdatePlan plan;
  std::string refusal;
  if (!place_update(update, &plan.placement, &refusal)) return report_failure("%s", refusal);
  const Placement& placement = plan.placement;
  if (update.dry_run) {
    await_run_lock(lock_path(placement), shared_folder(placement));
    if (!plan_update(update, layout, &plan, &refusal)) return report_failure("%s", refusal);
    print_update(update, plan);
    return 0;
  }
  // From here on an interruption undoes what the update wrote.
  host_catch_interruptions();
  RunRecord run;
  if (take_run_lock(lock_path(placement), shared_folder(placement), &run.lock) ==
      LockStatus::interrupted)
    end_interrupted(&run, kUpdateUndoneMessage);
  if (!clear_left_over_runs(placement, &run))
    return refuse_locked(&run, kUpdateUndoneMessage, kUpdateBusyMessage,
                         host_shown_path(placement.project_folder));
  if (!plan_update(update, layout, &plan, &refusal))
    return refuse_locked(&run, kUpdateUndoneMessage, "%s", refusal);
  if (changes_nothing(update, plan)) {
    release_run_lock(&run.lock);
    print_update(update, plan);
    return 0;
  }
  std::string error;
  if (claim_project(placement.project_folder, true, &run, &error) != ClaimStatus::claimed) {
    write_err(error);
    return refuse_locked(&run, kUpdateUndoneMessage, kCopyTargetMessage,
                         host_shown_path(placement.project_folder));
  }
  const int status = apply_update(update, plan, &run);
  release_run_lock(&run.lock);
  if (status != 0) return status;
  print_update(update, plan);
  return plan.counts.of[static_cast<int>(UpdateWord::conflict)] != 0 ? kUpdateConflicts : 0;
}
