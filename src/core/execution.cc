// Running a plan: the half of the core that meets the disk.
//
// generate_project plans the generation (placement.cc), then tests the plan
// against the disk: a standalone root must lie outside the package, the
// project folder must not exist yet unless the run is forced, and the host
// must be able to use every path, each file below the folders XCOPY copies
// too, and the record and the backups the run writes beside them. Only then
// does it fit the steps to the run's options and print the plan or run it,
// step by step, stopping at the first failure exit.
//
// Everything from the test of the project folder on depends on what other
// runs do to the disk, so a run first takes the lock of the folder it
// shares with them (run_record.h), waiting for a run that holds it, and
// clears what runs that ended unseen left there; it keeps the lock to its
// end. A dry run takes none, but waits for a run at work there.
//
// A run is all or nothing. It first takes the project (run_record.h): the
// record held, the project folder made by the run itself. Before each step
// it records what the step will make or replace; a failed step or an
// interruption undoes all of it, so the disk is as it was. Every status
// counts but that of the MD of the shared sources folder, which may exist;
// a forced run makes its project's own folders only where they are
// missing. Tested by tests/placement_test.cc (a refusal makes nothing) and
// end to end by tests/options_e2e_test.cc (--dry-run, --force, unattended
// runs), tests/safety_e2e_test.cc, tests/hostile_e2e_test.cc and
// tests/undo_e2e_test.cc (interruptions, kills, failures, runs at once)
// and tests/shared_root_e2e_test.cc (runs sharing a folder, kills at any
// moment).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/execution.h"
#include "core/messages.h"
#include "core/run_record.h"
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

// Where the walk of a copy's source stops short of its end, as the copy
// itself would: at a folder that cannot be listed, or at a link that
// host_check_source refuses.
struct SourceProblem {
  std::string path;                        // that folder or link, as the command names it
  std::string error;                       // the folder's: what the host's XCOPY says of it
  SourceCheck link = SourceCheck::inside;  // the link's verdict
};

// The files an XCOPY copies, as paths below its source folder, in its
// order: a folder's files, then (for a tree) each of its subfolders. False
// at the first problem, told in *problem; the files before it are listed.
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
    (entry.is_folder ? folders : *files).push_back(path);
  }
  for (const std::string& path : folders)
    if (!files_copied(folder, path, true, files, problem)) return false;
  return true;
}

// The widest process number a backup's name can hold. A backup's path is
// measured with it, so that whether a path fits does not depend on the
// number the run happens to get.
constexpr int kWidestProcess = 2147483647;

// The first path of the plan that the host's own commands cannot use, or
// an empty text: every file, folder and template that a step names or that
// an XCOPY copies, the temporary name a rewrite writes under, and the name
// a file that is there already is kept under while the run may replace it
// (these two named with this run's process). The files below a copied
// folder are listed only on a host that limits the length of a path.
std::string first_path_too_long(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::vector<std::string> paths = {step.source, step.target};
    if ((step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree) &&
        host_has_path_limit()) {
      // A problem of the tree is told when its copy runs.
      std::vector<std::string> below;
      SourceProblem problem;
      files_copied(step.source, "", step.kind == StepKind::copy_tree, &below, &problem);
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

// A standalone root must lie outside the package it is made from: tested
// before anything is made for the run, its lock included.
bool lies_outside_the_package(const GenerationRequest& request, const Placement& placement,
                              std::string* refusal) {
  if (request.project_option == kProjectStandalone &&
      lies_within(host_full_path(placement.package_root), host_full_path(".."))) {
    *refusal = formatted(kPathMessage, host_shown_path(host_typed_path(request.project_path)));
    return false;
  }
  return true;
}

// The tests of a plan that need the disk as the run finds it, once it
// holds its lock: the project folder must not exist yet (unless the run is
// forced), the host must be able to use every path, the run's record too,
// and the package root must be writable.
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
  std::string too_long = first_path_too_long(steps);
  if (too_long.empty() && host_path_too_long(run_record_path(placement.project_folder)))
    too_long = run_record_path(placement.project_folder);
  if (!too_long.empty()) {
    *refusal = formatted(kLongPathMessage, too_long);
    return false;
  }
  // A read-only package (an installed one) would fail each command alike.
  std::string refused;
  if (!host_folder_writable(placement.package_root, &refused)) {
    *refusal = formatted(kReadOnlyMessage, refused);
    return false;
  }
  return true;
}

// The message of a link that the run may not follow.
std::string link_refusal(SourceCheck check, const std::string& link) {
  return formatted(check == SourceCheck::loop ? kLinkLoopMessage : kLinkOutsideMessage,
                   host_shown_path(link));
}

// True when every file and folder that a step names as its source is
// reached through no link that leads out of the package or loops; what
// lies below a copied folder is judged as it is copied.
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

// The file a COPY writes: its target, or a file of the source's name in it
// when the line names a folder that exists.
std::string written_file(const Step& step) {
  if (step.into_folder || host_target_kind(step.target) != TargetKind::folder) return step.target;
  PathParts parts = split_path(step.source);
  return step.target + "\\" + parts.file_name + parts.extension;
}

// True when the COPY would ask before it writes: something other than a
// folder is where its file goes. A folder there is no question: the copy
// fails.
bool copy_would_ask(const Step& step) {
  return host_target_kind(written_file(step)) == TargetKind::other;
}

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
  return files_copied(step.source, "", step.kind == StepKind::copy_tree, &files, &problem);
}

// Fits the steps to the run: a forced run overwrites without asking, its
// copies written with /Y; an unattended one keeps every file that a copy
// would ask about. The shared subfolders ask too when the standalone root
// exists already: its files are the user's. Into a subfolder the root
// holds, they copy file by file, so that a file that holds the package's
// bytes already is left as it is without a question.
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

// True when the step is a shared file's copy whose file holds the
// package's bytes already.
bool same_as_the_package(const Step& step) {
  return (step.overwrite == Overwrite::shared_kept || step.overwrite == Overwrite::shared_asked) &&
         host_same_file_contents(step.source, written_file(step));
}

// True when the step is a copy that keeps a file that is there, as nobody
// is there to answer its question.
bool keeps_existing_file(const Step& step) {
  return (step.overwrite == Overwrite::kept || step.overwrite == Overwrite::kept_plain ||
          step.overwrite == Overwrite::shared_kept) &&
         copy_would_ask(step);
}

// What a run does to itself when a step fails or an interruption comes.
struct RunState {
  RunRecord record;
  std::set<std::string> batch;  // compare_key of what the step at hand records
};

// The failure exit of a run under way: the message (and the reason after
// it, when one is given), then everything the run made undone, then the
// wait for a key.
int fail_run(RunState* run, const char* message, const std::string& argument,
             const std::string& reason = "") {
  write_err(formatted(message, argument) + reason);
  if (undo_run(&run->record)) write_err(kRemovedMessage);
  wait_for_key();
  return 1;
}

[[noreturn]] void end_interrupted(RunState* run) {
  if (undo_run(&run->record)) write_err(kRemovedMessage);
  host_interruption_undone();
  host_end_by_interruption(host_interruption());
}

// A refusal once the run holds its lock: given up first, so that a run
// waiting for it goes on while this one waits for a key. An interruption
// that came meanwhile ends the program as it would have.
int refuse_run(RunState* run, const char* message, const std::string& argument) {
  release_run_lock(&run->record.lock);
  int status = report_failure(message, argument);
  if (host_interruption() != 0) end_interrupted(run);
  return status;
}

bool already_recorded(const RunState& run, const std::string& path) {
  return record_covers(run.record, path) || run.batch.count(compare_key(path)) != 0;
}

void add_entry(RunState* run, RecordKind kind, const std::string& path,
               std::vector<RecordEntry>* entries) {
  entries->push_back({kind, path});
  run->batch.insert(compare_key(path));
}

std::string parent_of(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// The folder and the missing ones on its way, outermost first.
void add_missing_folders(RunState* run, const std::string& folder,
                         std::vector<RecordEntry>* entries) {
  std::vector<std::string> missing;
  for (std::string at = folder;
       !at.empty() && !already_recorded(*run, at) && host_entry_kind(at) == EntryKind::none;
       at = parent_of(at))
    missing.push_back(at);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    add_entry(run, RecordKind::folder, *it, entries);
}

// A file the step writes: made where none is, kept aside where one is. A
// link or a folder there is left to the step, which fails on it or writes
// through it; nothing of it is the run's.
void add_file(RunState* run, const std::string& path, std::vector<RecordEntry>* entries) {
  if (already_recorded(*run, path)) return;
  EntryKind kind = host_entry_kind(path);
  if (kind == EntryKind::none) add_entry(run, RecordKind::file, path, entries);
  if (kind == EntryKind::file) add_entry(run, RecordKind::backup, path, entries);
}

// What a step will make or replace, for the record. A copy into a folder
// that does not exist yet makes it all: one tree, and no file is walked;
// into one that exists, each of `below` (the files it copies, walked).
std::vector<RecordEntry> entries_of(RunState* run, const Step& step,
                                    const std::vector<std::string>& below) {
  std::vector<RecordEntry> entries;
  run->batch.clear();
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
      if (in_recorded_tree(run->record, step.target)) break;
      // A folder reached through a link is filled through it.
      TargetKind kind = host_target_kind(step.target);
      if (kind == TargetKind::none) {
        add_missing_folders(run, parent_of(step.target), &entries);
        add_entry(run, RecordKind::tree, step.target, &entries);
      } else if (kind == TargetKind::folder) {
        for (const std::string& file : below) {
          add_missing_folders(run, parent_of(step.target + file), &entries);
          add_file(run, step.target + file, &entries);
        }
      }
      break;
    }
  }
  return entries;
}

// Runs the step's command and returns its status. The file a COPY makes is
// the user's to change, though its source may be read-only: COPY keeps a
// source's read-only attribute on Windows (XCOPY clears it; POSIX's copies
// are writable anyway), so it is cleared, unless the file was read-only
// before the command, which then kept it rather than replaced it.
int run_command(const Step& step) {
  if (step.kind != StepKind::copy_file) return host_run_command(command_line(step));
  const std::string file = written_file(step);
  const bool kept_read_only = host_file_read_only(file);
  int status = host_run_command(command_line(step));
  if (status == 0 && !kept_read_only) host_make_file_writable(file);
  return status;
}

// The rewrite's failure exit, or 0. A file that could not be opened or
// written is followed by the host's reason.
int rewrite(RunState* run, const Step& step) {
  switch (rewrite_template(step.source, step.target, step.tokens)) {
    case RewriteStatus::done:
      return 0;
    case RewriteStatus::template_not_opened:
      return fail_run(run, kOpenMessage, step.source, host_file_failure());
    case RewriteStatus::destination_not_opened:
      return fail_run(run, step.open_message, step.target, host_file_failure());
    case RewriteStatus::template_not_read:
      return fail_run(run, kReadMessage, step.source);
    case RewriteStatus::destination_not_written:
      return fail_run(run, kWriteMessage, step.target, host_file_failure());
  }
  return 0;
}

bool copies_folder(const Step& step) {
  return step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree;
}

// The failure exit of a copy, after the lines that say why.
int fail_copy(RunState* run, const Step& step) {
  if (!step.failure_label.empty()) return fail_run(run, kCopyMessage, step.failure_label);
  return fail_run(run, kCopyTargetMessage, step.target);
}

// The failure exit of an XCOPY whose source walk stopped short: a link is
// told as a link; a folder that cannot be listed as a file that cannot be
// read, and where it was copied to.
int fail_source(RunState* run, const Step& step, const SourceProblem& problem) {
  if (problem.link != SourceCheck::inside)
    return fail_run(run, "%s", link_refusal(problem.link, problem.path));
  write_err(problem.error + formatted(kWhileCopyingMessage, problem.path,
                                      step.target + problem.path.substr(step.source.size())));
  return fail_copy(run, step);
}

// True when the two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  std::FILE* first = host_open_file(a, "rb");
  std::FILE* second = first != nullptr ? host_open_file(b, "rb") : nullptr;
  bool same = second != nullptr;
  char one[4096], other[4096];
  while (same) {
    std::size_t got = std::fread(one, 1, sizeof one, first);
    same = std::fread(other, 1, sizeof other, second) == got && std::memcmp(one, other, got) == 0;
    if (got < sizeof one) break;
  }
  same = same && !std::ferror(first) && !std::ferror(second);
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

// What a failed XCOPY was copying, where the host cannot tell: it copies in
// its listing order and stops at the first file it cannot copy, so that is
// the first whose copy is not at its target (none there, or one with other
// bytes than its source, unless one was there before, which an answer may
// have kept). Where every file is in place, its folders.
FailedCopy failed_in_tree(const Step& step, const std::set<std::string>& existed) {
  std::vector<std::string> files;
  SourceProblem problem;
  files_copied(step.source, "", step.kind == StepKind::copy_tree, &files, &problem);
  for (const std::string& file : files) {
    const std::string target = step.target + file;
    if (host_entry_kind(target) == EntryKind::none ||
        (existed.count(compare_key(target)) == 0 && !same_bytes(step.source + file, target)))
      return {step.source + file, target};
  }
  return {step.source, step.target};
}

// The test hook: MAKEPROJECT_TEST_HOOK_INTERRUPT=<step>:<signal> raises the
// interruption just before that step, counted from 1 over the steps that
// run (one past the last: after it). Unset, it does nothing.
struct TestInterruption {
  int step = 0;  // 0: none
  std::string signal;
};

TestInterruption test_interruption() {
  TestInterruption hook;
  const char* value = std::getenv("MAKEPROJECT_TEST_HOOK_INTERRUPT");
  if (value == nullptr) return hook;
  std::string text = value;
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return hook;
  hook.step = std::atoi(text.substr(0, colon).c_str());
  hook.signal = text.substr(colon + 1);
  return hook;
}

// One step of a run under way: recorded, run, its status examined. 0 to go
// on, else the failure exit's status.
int run_step(RunState* run, const Step& step, const Placement& placement,
             const RunOptions& options) {
  std::string error;
  if (step.kind == StepKind::make_folder) {
    if (step.target == placement.project_folder) {
      switch (claim_project(placement.project_folder, options.force, &run->record, &error)) {
        case ClaimStatus::claimed:
          return 0;
        case ClaimStatus::exists:
          return refuse_run(run, kExistsMessage, host_shown_path(placement.project_folder));
        case ClaimStatus::failed:
          write_err(error);
          return refuse_run(run, kCopyTargetMessage, placement.project_folder);
      }
    }
    // The project's own folders: a forced run makes them where missing.
    bool own = step.target.compare(0, placement.project_folder.size() + 1,
                                   placement.project_folder + "\\") == 0;
    if (own && options.force && host_entry_kind(step.target) == EntryKind::folder) return 0;
  }
  // An XCOPY's source is walked first where the host's XCOPY would not stop
  // at what it may not read, and where its target is there: the files it
  // may replace are recorded one by one.
  std::vector<std::string> files;
  SourceProblem problem;
  if (copies_folder(step) &&
      (!host_checks_source_trees() || host_target_kind(step.target) == TargetKind::folder) &&
      !files_copied(step.source, "", step.kind == StepKind::copy_tree, &files, &problem))
    return fail_source(run, step, problem);
  std::vector<RecordEntry> entries = entries_of(run, step, files);
  if (!record_entries(&run->record, entries, &error)) {
    write_err(error);
    return fail_run(run, kCopyTargetMessage, step.target);
  }
  if (step.kind == StepKind::rewrite) return rewrite(run, step);
  int status = run_command(step);
  if (status == 0 || host_interruption() != 0) return 0;
  if (step.kind == StepKind::make_folder) {
    // The shared sources folder may be there already; MD has said so.
    if (step.target == placement.sources_folder &&
        host_entry_kind(step.target) == EntryKind::folder)
      return 0;
    return fail_run(run, kCopyTargetMessage, step.target);
  }
  // After the command's own words: the file it was copying, and where to.
  FailedCopy failed;
  if (!copies_folder(step)) {
    failed = {step.source, written_file(step)};
  } else if (!host_failed_copy(&failed)) {
    std::set<std::string> existed;
    for (const RecordEntry& entry : entries)
      if (entry.kind == RecordKind::backup) existed.insert(compare_key(entry.path));
    failed = failed_in_tree(step, existed);
  }
  if (failed.link != SourceCheck::inside)
    return fail_run(run, "%s", link_refusal(failed.link, failed.source));
  write_err(formatted(kWhileCopyingMessage, failed.source, failed.target));
  return fail_copy(run, step);
}

// Whether a step runs when its turn comes. A copy whose file exists is
// left out where nobody is there to answer, where the file holds the
// package's bytes, and where the user answers No to the run's own
// question; Yes or All have it overwrite the file (*overwrite). All answers
// for the rest of its subfolder's copy, which *overwrite_all then names.
bool step_runs(const Step& step, std::string* overwrite_all, bool* overwrite) {
  if (keeps_existing_file(step) || same_as_the_package(step)) return false;
  if (step.overwrite != Overwrite::shared_asked || !copy_would_ask(step)) return true;
  *overwrite = true;
  if (*overwrite_all == step.failure_label) return true;
  OverwriteAnswer answer = ask_overwrite("Overwrite " + written_file(step) + " (Yes/No/All)? ");
  if (answer == OverwriteAnswer::all) *overwrite_all = step.failure_label;
  return answer != OverwriteAnswer::no;
}

// Runs the steps all or nothing, the run's lock held: the project claimed,
// each step recorded before it runs, and at the first failure exit or
// interruption everything undone; 0 or 1. An interruption ends the program
// as it would have.
int run_steps(RunState* run, const std::vector<Step>& steps, const Placement& placement,
              const RunOptions& options) {
  const TestInterruption hook = test_interruption();
  int number = 0;
  std::string overwrite_all;  // the subfolder whose copy All answered for
  for (const Step& planned : steps) {
    bool overwrite = false;
    bool runs = step_runs(planned, &overwrite_all, &overwrite);
    if (host_interruption() != 0) end_interrupted(run);
    if (!runs) continue;
    Step answered;
    if (overwrite) {
      answered = planned;
      answered.overwrite = Overwrite::replaces;
    }
    const Step& step = overwrite ? answered : planned;
    if (++number == hook.step) host_raise_for_test_hook(hook.signal);
    if (host_interruption() != 0) end_interrupted(run);
    int status = run_step(run, step, placement, options);
    if (host_interruption() != 0) end_interrupted(run);
    if (status != 0) return status;
  }
  if (number + 1 == hook.step) host_raise_for_test_hook(hook.signal);
  if (host_interruption() != 0) end_interrupted(run);
  finish_run(&run->record);
  return 0;
}

// The lock file of the folder that the run shares with other runs: inside
// a standalone root, whose shared subfolders every project there relies
// on; in the package beside the sources folder, which the projects of one
// name share.
std::string lock_path(const Placement& placement) {
  if (placement.package_root != "..") return placement.package_root + "\\.makeproject-lock";
  return placement.sources_folder + ".makeproject-lock";
}

// The folder a waiting run names.
std::string shared_folder(const Placement& placement) {
  return host_shown_path(placement.package_root != ".." ? placement.package_root
                                                        : placement.sources_folder);
}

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

// What runs that ended unseen left under the lock, cleared before the run
// looks at the disk: otherwise it would rely on what the next run of such
// a project removes. False when a run at work holds the project's own
// record.
bool clear_left_over_runs(const Placement& placement, RunRecord* record) {
  for (const std::string& path : records_under_the_lock(placement))
    clear_left_over_record(path, record);
  return clear_left_over_record(host_full_path(run_record_path(placement.project_folder)), record);
}

}  // namespace

void print_plan(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (same_as_the_package(step)) {
      write_out_line("SAME " + written_file(step));
    } else if (keeps_existing_file(step)) {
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
  host_guard_sources("..", options.follow_links);
  Placement placement;
  std::vector<Step> steps;
  std::string refusal;
  if (!name_folders(request, &placement, &refusal) ||
      !plan_steps(request, layout, debugger, template_subfolders(request, layout), placement,
                  &steps, &refusal) ||
      !lies_outside_the_package(request, placement, &refusal) ||
      !sources_allowed(steps, &refusal))
    return report_failure("%s", refusal);
  // A dry run makes nothing, a lock neither; it waits for a run at work
  // there, so that its plan is made of what that run leaves.
  if (options.dry_run) {
    await_run_lock(lock_path(placement), shared_folder(placement));
    if (!fits_the_disk(placement, steps, options, &refusal)) return report_failure("%s", refusal);
    print_plan(fitted_steps(steps, placement, options));
    return 0;
  }
  // From here on an interruption undoes what the run made, the folders of
  // its lock included.
  host_catch_interruptions();
  RunState run;
  if (take_run_lock(lock_path(placement), shared_folder(placement), &run.record.lock) ==
      LockStatus::interrupted)
    end_interrupted(&run);
  // What a run that ended unseen left here is cleared first, as if it had
  // never been; a run still at work there holds the project.
  if (!clear_left_over_runs(placement, &run.record))
    return refuse_run(&run, kExistsMessage, host_shown_path(placement.project_folder));
  if (!fits_the_disk(placement, steps, options, &refusal)) return refuse_run(&run, "%s", refusal);
  int status = run_steps(&run, fitted_steps(steps, placement, options), placement, options);
  release_run_lock(&run.record.lock);
  return status;
}
