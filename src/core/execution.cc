// Running a plan: the half of the core that meets the disk, in rooms of
// one job each, which generate_project calls in turn.
//
// It plans the generation (placement.cc), then tests the plan against the
// disk (plan_checks.cc): a standalone root must lie outside the package,
// the project folder must not exist yet unless the run is forced, and the
// host must be able to use every path, each file below the folders XCOPY
// copies too, and the record and the backups the run writes beside them.
// Only then does it fit the steps to the run's options (fitting.cc) and
// print the plan or run it, step by step, stopping at the first failure
// exit.
//
// Everything from the test of the project folder on depends on what other
// runs do to the disk, so a run first takes the lock of the folder it
// shares with them (run_lock.cc), waiting for a run that holds it, and
// clears what runs that ended unseen left there; it keeps the lock to its
// end. A dry run takes none, but waits for a run at work there.
//
// A run is all or nothing. It first takes the project (run_record.h): the
// record held, the project folder made by the run itself. Before each step
// it records what the step will make or replace, in one call
// (step_record.h); a failed step or an interruption undoes all of it, so
// the disk is as it was. Every status counts but that of the MD of the
// shared sources folder, which may exist; a forced run makes its project's
// own folders only where they are missing. Tested by
// tests/placement_test.cc (a refusal makes nothing) and end to end by
// tests/options_e2e_test.cc (--dry-run, --force, unattended runs),
// tests/safety_e2e_test.cc, tests/hostile_e2e_test.cc and
// tests/undo_e2e_test.cc (interruptions, kills, failures, runs at once)
// and tests/shared_root_e2e_test.cc (runs sharing a folder, kills at any
// moment).
#include "core/execution.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "core/answers_run.h"
#include "core/fitting.h"
#include "core/messages.h"
#include "core/plan_checks.h"
#include "core/rewrite.h"
#include "core/run_lock.h"
#include "core/run_record.h"
#include "core/step_files.h"
#include "core/step_record.h"
#include "core/test_hook.h"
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

// The failure exit of a run under way: the message (and the reason after
// it, when one is given), then everything the run made undone, then the
// wait for a key.
int fail_run(RunRecord* run, const char* message, const std::string& argument,
             const std::string& reason = "") {
  write_err(formatted(message, argument) + reason);
  if (undo_run(run)) write_err(kRemovedMessage);
  wait_for_key();
  return 1;
}

// Runs the step's command and returns its status. The file a COPY makes is
// the user's to change, though its source may be read-only: COPY keeps a
// source's read-only attribute on Windows (XCOPY clears it; POSIX's copies
// are writable anyway, and nothing is asked there), so it is cleared,
// unless the file was read-only before the command, which then kept it
// rather than replaced it.
int run_command(const Step& step) {
  if (step.kind != StepKind::copy_file || !host_copy_keeps_read_only())
    return host_run_command(command_line(step));
  const std::string file = written_file(step);
  const bool kept_read_only = host_file_read_only(file);
  int status = host_run_command(command_line(step));
  if (status == 0 && !kept_read_only) host_make_file_writable(file);
  return status;
}

// The rewrite's failure exit, or 0, with the hash of what it wrote in
// *hash. A file that could not be opened or written is followed by the
// host's reason.
int rewrite(RunRecord* run, const Step& step, std::string* hash) {
  switch (rewrite_template(step.source, step.target, step.tokens, hash)) {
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

// The failure exit of a copy, after the lines that say why.
int fail_copy(RunRecord* run, const Step& step) {
  if (!step.failure_label.empty()) return fail_run(run, kCopyMessage, step.failure_label);
  return fail_run(run, kCopyTargetMessage, step.target);
}

// The failure exit of an XCOPY whose source walk stopped short: a link is
// told as a link; a folder that cannot be listed as a file that cannot be
// read, and where it was copied to.
int fail_source(RunRecord* run, const Step& step, const SourceProblem& problem) {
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
  files_copied(step, &files, &problem);
  for (const std::string& file : files) {
    const std::string target = step.target + file;
    if (host_entry_kind(target) == EntryKind::none ||
        (existed.count(compare_key(target)) == 0 && !same_bytes(step.source + file, target)))
      return {step.source + file, target};
  }
  return {step.source, step.target};
}

// The failure exit of a command that failed, or 0 for the MD of the
// shared sources folder, which may be there already (MD has said so).
// `entries` are what the step recorded.
int fail_command(RunRecord* run, const Step& step, const Placement& placement,
                 const std::vector<RecordEntry>& entries) {
  if (step.kind == StepKind::make_folder) {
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

// One step of a run under way: recorded, run, its status examined. 0 to go
// on, else the failure exit's status. A rewrite puts the hash of what it
// wrote in *rewritten.
int run_step(RunRecord* run, const Step& step, const Placement& placement,
             const RunOptions& options, std::string* rewritten) {
  std::string error;
  if (step.kind == StepKind::make_folder) {
    if (step.target == placement.project_folder) {
      switch (claim_project(placement.project_folder, options.force, run, &error)) {
        case ClaimStatus::claimed:
          return 0;
        case ClaimStatus::exists:
          return refuse_locked(run, kRemovedMessage, kExistsMessage,
                               host_shown_path(placement.project_folder));
        case ClaimStatus::failed:
          write_err(error);
          return refuse_locked(run, kRemovedMessage, kCopyTargetMessage, placement.project_folder);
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
      !files_copied(step, &files, &problem))
    return fail_source(run, step, problem);
  std::vector<RecordEntry> entries;
  if (!record_step(run, step, files, &entries, &error)) {
    write_err(error);
    return fail_run(run, kCopyTargetMessage, step.target);
  }
  if (step.kind == StepKind::rewrite) return rewrite(run, step, rewritten);
  int status = run_command(step);
  if (status == 0 || host_interruption() != 0) return 0;
  return fail_command(run, step, placement, entries);
}

// Runs the steps all or nothing, the run's lock held: the project claimed,
// each step recorded before it runs, and at the first failure exit or
// interruption everything undone; 0 or 1. The answers file is begun once
// the project folder is the run's, takes each step's files at its turn and
// is put in place after the last. An interruption ends the program as it
// would have.
int run_steps(RunRecord* run, const std::vector<Step>& steps, const Placement& placement,
              const RunOptions& options, AnswersRun* answers) {
  const TestInterruption hook = test_interruption();
  int number = 0;
  std::string overwrite_all;  // the subfolder whose copy All answered for
  std::string error;
  for (const Step& planned : steps) {
    bool overwrite = false;
    bool runs = step_runs(planned, &overwrite_all, &overwrite);
    if (host_interruption() != 0) end_interrupted(run, kRemovedMessage);
    if (!runs) {
      if (!answer_step(answers, planned, false, "", &error)) return fail_run(run, "%s", error);
      continue;
    }
    Step answered;
    if (overwrite) {
      answered = planned;
      answered.overwrite = Overwrite::replaces;
    }
    const Step& step = overwrite ? answered : planned;
    if (++number == hook.step) host_raise_for_test_hook(hook.signal);
    if (host_interruption() != 0) end_interrupted(run, kRemovedMessage);
    std::string rewritten;
    int status = run_step(run, step, placement, options, &rewritten);
    if (host_interruption() != 0) end_interrupted(run, kRemovedMessage);
    if (status != 0) return status;
    bool claimed = step.kind == StepKind::make_folder && step.target == placement.project_folder;
    if ((claimed && !open_answers(run, answers, &error)) ||
        (!claimed && !answer_step(answers, step, true, rewritten, &error)))
      return fail_run(run, "%s", error);
  }
  if (!close_answers(answers, &error)) return fail_run(run, "%s", error);
  if (number + 1 == hook.step) host_raise_for_test_hook(hook.signal);
  if (host_interruption() != 0) end_interrupted(run, kRemovedMessage);
  finish_run(run);
  return 0;
}

}  // namespace

void print_plan(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const Turn turn = turn_of(step);
    if (turn == Turn::same) {
      write_out_line("SAME " + written_file(step));
    } else if (turn == Turn::kept) {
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
    write_out_line("ANSWERS " + answers_path(placement.project_folder));
    return 0;
  }
  // From here on an interruption undoes what the run made, the folders of
  // its lock included.
  host_catch_interruptions();
  RunRecord run;
  if (take_run_lock(lock_path(placement), shared_folder(placement), &run.lock) ==
      LockStatus::interrupted)
    end_interrupted(&run, kRemovedMessage);
  // What a run that ended unseen left here is cleared first, as if it had
  // never been; a run still at work there holds the project.
  if (!clear_left_over_runs(placement, &run))
    return refuse_locked(&run, kRemovedMessage, kExistsMessage,
                         host_shown_path(placement.project_folder));
  if (!fits_the_disk(placement, steps, options, &refusal))
    return refuse_locked(&run, kRemovedMessage, "%s", refusal);
  AnswersRun answers;
  plan_answers(placement, request_answers(request, placement, debugger), steps, &answers);
  int status =
      run_steps(&run, fitted_steps(steps, placement, options), placement, options, &answers);
  release_run_lock(&run.lock);
  return status;
}
