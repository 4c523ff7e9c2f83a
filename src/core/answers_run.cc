// The answers file as a run writes it: begun when the project folder is
// the run's, its lines added a batch at a time (the opening, the project's
// own files, each shared folder, the closing), each batch through a stream
// opened for it alone, so that no stream of the file is open between two
// steps, when a failure or an interruption may undo the run. The rules are
// in answers_run.h. Tested end to end by tests/answers_e2e_test.cc and the
// Wine suite.
#include "core/answers_run.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/copy_order.h"
#include "core/messages.h"
#include "core/step_files.h"
#include "core/step_record.h"

namespace {

// --- Batches of lines -----------------------------------------------------------

bool write_failed(const AnswersRun& file, std::string* error) {
  *error = formatted(kWriteMessage, file.path) + host_file_failure();
  return false;
}

// The temporary file opened to take one more batch; nullptr, with the
// failure in *error, when it cannot be.
std::FILE* open_batch(const AnswersRun& file, std::string* error) {
  std::FILE* out = host_open_file(file.temporary, "ab");
  if (out == nullptr) write_failed(file, error);
  return out;
}

bool put(std::FILE* out, const std::string& lines) {
  if (std::fwrite(lines.data(), 1, lines.size(), out) == lines.size()) return true;
  host_note_stream_failure();
  return false;
}

// Closes the batch's stream; false, with the failure in *error, when it or
// a write before failed.
bool close_batch(const AnswersRun& file, std::FILE* out, bool written, std::string* error) {
  if (std::fclose(out) != 0 && written) {
    host_note_stream_failure();
    written = false;
  }
  return written || write_failed(file, error);
}

bool append(const AnswersRun& file, const std::string& lines, std::string* error) {
  std::FILE* out = open_batch(file, error);
  return out != nullptr && close_batch(file, out, put(out, lines), error);
}

// --- The files of the project ----------------------------------------------------

// One of the project's own files, written at `path` with this hash.
void note_own(AnswersRun* file, const std::string& path, const std::string& hash) {
  std::string relative;
  if (!path_below_root(file->root, path, &relative)) return;
  auto [at, made] = file->own.try_emplace(compare_key(path), AnsweredFile{relative, hash});
  if (!made) at->second.hash = hash;
}

// The project's own files, sorted by path, once.
bool write_own(AnswersRun* file, std::string* error) {
  if (file->own_written) return true;
  file->own_written = true;
  std::vector<AnsweredFile> files;
  for (auto& entry : file->own) files.push_back(std::move(entry.second));
  file->own.clear();
  std::sort(files.begin(), files.end(),
            [](const AnsweredFile& a, const AnsweredFile& b) { return a.path < b.path; });
  std::string lines;
  for (const AnsweredFile& answered : files)
    answers_add_file_line(&file->writer, answered.path, answered.hash, &lines);
  return append(*file, lines, error);
}

// The files of an XCOPY step, a folder at a time in their order: noted
// among the project's own files, or written as lines to `out`, false when
// a write fails. `told` is what the host told of its copy.
bool take_copy(AnswersRun* file, const Step& copy, std::vector<CopiedFolder> told,
               std::FILE* out) {
  CopyOrder order;
  begin_copy_order(copy, std::move(told), &order);
  std::string below, relative, lines;
  std::vector<HashedFile> files;
  bool written = true;
  while (written && next_copied_folder(&order, &below, &files)) {
    const std::string folder = copy.target + (below.empty() ? "" : "\\" + below);
    if (out == nullptr) {
      for (const HashedFile& hashed : files) note_own(file, folder + "\\" + hashed.name, hashed.hash);
      continue;
    }
    if (!path_below_root(file->root, folder, &relative)) continue;
    lines.clear();
    for (const HashedFile& hashed : files)
      answers_add_file_line(&file->writer, relative + "/" + hashed.name, hashed.hash, &lines);
    written = put(out, lines);
  }
  return written;
}

// --- The shared folders ------------------------------------------------------------

const Step* planned_shared(const AnswersRun& file, const std::string& label) {
  for (const Step& step : file.shared)
    if (step.failure_label == label) return &step;
  return nullptr;
}

// The files of the shared folder under way, once its copy is done: all
// that its planned XCOPY copies, also those an existing root held already.
bool end_group(AnswersRun* file, std::string* error) {
  const Step* planned = planned_shared(*file, file->group);
  file->group.clear();
  if (planned == nullptr) return true;
  std::FILE* out = open_batch(*file, error);
  if (out == nullptr) return false;
  std::vector<CopiedFolder> told;
  if (file->group_whole) told = std::move(file->copied);
  file->copied.clear();
  const bool written = take_copy(file, *planned, std::move(told), out);
  return close_batch(*file, out, written, error);
}

// A step of a shared folder's copy: the copy whole, as planned, or one of
// the steps it was split into for a root that holds the folder.
bool answer_shared_step(AnswersRun* file, const Step& step, bool ran, std::string* error) {
  if (step.failure_label != file->group) {
    if (!write_own(file, error) || !end_group(file, error)) return false;
    file->group = step.failure_label;
    const Step* planned = planned_shared(*file, step.failure_label);
    file->group_whole =
        planned != nullptr && step.kind == planned->kind && step.source == planned->source;
  } else {
    file->group_whole = false;
  }
  file->copied.clear();
  if (file->group_whole && ran) host_copied_hashes(&file->copied);
  return true;
}

}  // namespace

std::string answers_path(const std::string& project_folder) {
  return project_folder + "\\" + kAnswersFileName;
}

ProjectAnswers request_answers(const GenerationRequest& request, const Placement& placement,
                               const DebuggerValues& debugger) {
  ProjectAnswers answers;
  answers.template_name = request.template_name;
  answers.project_name = placement.project_name;
  answers.debugger = debugger.name;
  answers.device = device_size_name(request.device_variant);
  answers.project_option = request.project_option;
  return answers;
}

void plan_answers(const Placement& placement, const ProjectAnswers& answers,
                  const std::vector<Step>& planned, AnswersRun* file) {
  file->path = answers_path(placement.project_folder);
  file->root = placement.package_root;
  file->opening = answers_opening(MAKEPROJECT_VERSION, answers);
  for (const Step& step : planned)
    if (!step.failure_label.empty()) file->shared.push_back(step);
}

bool open_answers(RunRecord* run, AnswersRun* file, std::string* error) {
  std::string reason;
  if (!record_written_file(run, file->path, &reason)) {
    *error = formatted(kWriteMessage, file->path) + reason;
    return false;
  }
  std::FILE* out = host_create_temporary(file->path, &file->temporary);
  if (out == nullptr) {
    *error = formatted(kOpenMessage, file->path) + host_file_failure();
    return false;
  }
  return close_batch(*file, out, put(out, file->opening), error);
}

bool answer_step(AnswersRun* file, const Step& step, bool ran, const std::string& rewritten,
                 std::string* error) {
  if (!step.failure_label.empty()) return answer_shared_step(file, step, ran, error);
  switch (step.kind) {
    case StepKind::make_folder:
      break;
    case StepKind::rewrite:
      note_own(file, step.target, rewritten);
      break;
    case StepKind::copy_file: {
      std::vector<CopiedFolder> told;
      std::string hash;
      if (ran && host_copied_hashes(&told) && told.size() == 1 && told[0].copied.size() == 1 &&
          told[0].copied[0])
        hash = content_hash_text(told[0].hashes[0]);
      else if (!content_hash_of_file(step.source, &hash))
        break;
      note_own(file, written_file(step), hash);
      break;
    }
    case StepKind::copy_folder:
    case StepKind::copy_tree: {
      std::vector<CopiedFolder> told;
      if (ran) host_copied_hashes(&told);
      take_copy(file, step, std::move(told), nullptr);
      break;
    }
  }
  return true;
}

bool close_answers(AnswersRun* file, std::string* error) {
  if (!write_own(file, error) || !end_group(file, error) ||
      !append(*file, answers_closing(&file->writer), error))
    return false;
  if (host_replace_file(file->temporary, file->path)) return true;
  return write_failed(*file, error);
}
