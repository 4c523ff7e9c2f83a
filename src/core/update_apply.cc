// An update written, all or nothing: each write recorded before it is made
// (step_record.h: a file made where none was, the old bytes kept aside
// where one is, the folders on its way), so that a failure or an
// interruption undoes every one of them. Each file is written whole under
// a temporary name of this process and renamed into place, so a file is
// never seen half-written, and a removed file's old bytes are kept as its
// backup until the update is done. The steps are the files written or
// removed, then the answers files; the test hook counts them. The rules
// are in update_run.h. Here too: whether an update writes anything at all,
// and the lines it prints.
#include <cstdio>

#include "core/messages.h"
#include "core/run_lock.h"
#include "core/step_record.h"
#include "core/test_hook.h"
#include "core/update_run.h"
#include "platform/host.h"

namespace {

// An update under way.
struct Applying {
  RunRecord* run = nullptr;
  TestInterruption hook;
  int number = 0;  // the steps begun
};

std::string parent_of(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// The failure exit: the message, then everything undone.
int fail_update(RunRecord* run, const std::string& message) {
  write_err(message);
  if (undo_run(run)) write_err(kUpdateUndoneMessage);
  wait_for_key();
  return 1;
}

// Before each step: the test hook, and an interruption that came.
void begin_step(Applying* applying) {
  if (++applying->number == applying->hook.step)
    host_raise_for_test_hook(applying->hook.signal);
  if (host_interruption() != 0) end_interrupted(applying->run, kUpdateUndoneMessage);
}

// The folder and the missing ones on its way, recorded, then made.
bool make_folders(RunRecord* run, const std::string& folder, std::string* error) {
  Step step;
  step.kind = StepKind::make_folder;
  step.target = folder;
  std::vector<RecordEntry> entries;
  if (!record_step(run, step, {}, &entries, error)) return false;
  for (const RecordEntry& entry : entries)
    if (host_make_folder(entry.path, error) == MakeStatus::failed) return false;
  return true;
}

// Records the file the update writes or removes at `path`: made where none
// is, its old bytes kept where one is, the folders on its way made.
bool record_file(RunRecord* run, const std::string& path, std::string* error) {
  if (!make_folders(run, parent_of(path), error)) return false;
  Step step;
  step.kind = StepKind::rewrite;
  step.target = path;
  std::vector<RecordEntry> entries;
  return record_step(run, step, {}, &entries, error);
}

// Writes the bytes as the file at `path`, whole. A new file takes the
// permission bits of `source` (the package's file it comes from), as the
// run that copies it gives them; a file replaced keeps its own.
bool write_whole(const std::string& path, const std::string& bytes, const std::string& source) {
  std::string temporary;
  std::FILE* file = host_create_temporary(path, &temporary, source);
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!written) host_note_stream_failure();
  if (std::fclose(file) != 0 && written) {
    host_note_stream_failure();
    written = false;
  }
  if (written) written = host_replace_file(temporary, path);
  if (!written) host_remove_file(temporary);
  return written;
}

// Records and writes one file; the failure's message in *failure.
bool put_file(RunRecord* run, const std::string& path, const std::string& bytes,
              std::string* failure, const std::string& source = std::string()) {
  std::string error;
  if (!record_file(run, path, &error)) {
    *failure = error + formatted(kCopyTargetMessage, host_shown_path(path));
    return false;
  }
  if (write_whole(path, bytes, source)) return true;
  *failure = formatted(kWriteMessage, host_shown_path(path)) + host_file_failure();
  return false;
}

// What the decision does to one file; false with the message in *failure.
bool apply_file(RunRecord* run, const FileUpdate& file, std::string* failure) {
  std::string bytes;
  switch (file.decision.action) {
    case UpdateAction::keep:
      return true;
    case UpdateAction::write_theirs:
      return planned_bytes(*file.theirs, &bytes, failure) &&
             put_file(run, *file.path, bytes, failure, file.theirs->source);
    case UpdateAction::merge:
      return put_file(run, *file.path, file.merged, failure);
    case UpdateAction::write_new:
      return planned_bytes(*file.theirs, &bytes, failure) &&
             put_file(run, *file.path + ".new", bytes, failure, file.theirs->source);
    case UpdateAction::remove: {
      std::string error;
      if (record_file(run, *file.path, &error) && host_remove_file(*file.path)) return true;
      *failure = error + formatted(kCopyTargetMessage, host_shown_path(*file.path));
      return false;
    }
  }
  return true;
}

}  // namespace

// True when the update would leave every file as it is: no file to write
// or remove, no folder to make, and an answers file that would be written
// as it is (the files it records are those of the plan with theirs'
// hashes, in whatever order, and nothing else of it changes).
bool changes_nothing(const UpdateRequest& update, const UpdatePlan& plan) {
  for (const OtherProject& other : plan.others)
    if (other.changed) return false;
  for (const std::string& folder : plan.theirs.folders)
    if (host_entry_kind(folder) == EntryKind::none) return false;
  for (const FileUpdate& file : plan.files)
    if (file.decision.action != UpdateAction::keep) return false;
  if (!plan.records_theirs) return false;
  // The rest of the file, around its list of files.
  const std::string opening = answers_opening(update.version, update.answers);
  AnswersWriter none;
  const std::string closing = answers_closing(&none);
  const std::string& text = update.recorded_text;
  return text.size() >= opening.size() + closing.size() &&
         text.compare(0, opening.size(), opening) == 0 &&
         text.compare(text.size() - closing.size(), closing.size(), closing) == 0;
}

// The update's lines: one a file with its word, the other projects whose
// answers files it changed, and the summary.
void print_update(const UpdateRequest& update, const UpdatePlan& plan) {
  if (plan.old_package_differs) write_out(formatted(kOldPackageDiffersMessage, update.shown_folder));
  // The lines go out some 64 KB at a time: a project may have many
  // thousand files.
  std::string lines;
  for (const FileUpdate& file : plan.files) {
    lines.append(update_word_text(file.decision.word)).append(1, ' ').append(*file.relative);
    if (file.decision.action == UpdateAction::write_new)
      lines.append(" -> ").append(*file.relative).append(".new");
    lines.push_back('\n');
    if (lines.size() >= 1 << 16) {
      write_out(lines);
      lines.clear();
    }
  }
  write_out(lines);
  std::vector<std::string> names;
  for (const OtherProject& other : plan.others)
    if (other.changed)
      names.push_back(other.answers.answers.template_name + "/" +
                      other.answers.answers.project_name);
  if (!names.empty()) write_out(formatted(kAlsoUpdatedMessage, listed_with_and(names)));
  write_out(update_summary(update.shown_folder, plan.counts));
}

int apply_update(const UpdateRequest& update, const UpdatePlan& plan, RunRecord* run) {
  Applying applying;
  applying.run = run;
  applying.hook = test_interruption();
  std::string failure;
  for (const std::string& folder : plan.theirs.folders) {
    if (host_entry_kind(folder) != EntryKind::none) continue;
    if (!make_folders(run, folder, &failure))
      return fail_update(run, failure + formatted(kCopyTargetMessage, host_shown_path(folder)));
  }
  for (const FileUpdate& file : plan.files) {
    if (file.decision.action == UpdateAction::keep) continue;
    begin_step(&applying);
    if (!apply_file(run, file, &failure)) return fail_update(run, failure);
  }
  begin_step(&applying);
  if (!put_file(run, plan.placement.project_folder + "\\" + kAnswersFileName,
                own_answers_text(update, plan), &failure))
    return fail_update(run, failure);
  for (const OtherProject& other : plan.others) {
    if (!other.changed) continue;
    begin_step(&applying);
    const AnswersFile& answers = other.answers;
    if (!put_file(run, other.path, answers_text(answers.version, answers.answers, answers.files),
                  &failure))
      return fail_update(run, failure);
  }
  begin_step(&applying);
  finish_run(run);
  return 0;
}
