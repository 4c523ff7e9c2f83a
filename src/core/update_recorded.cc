// The files an update's answers file records: checked to be the
// project's own (its project folder, its sources folder, and in a
// standalone root the shared sources), and the source the plan's steps
// would give each, guessed before the package's folders are walked, so
// that both are hashed while the walk goes on. The rules are in
// update_run.h.
#include "core/messages.h"
#include "core/step_files.h"
#include "core/update_run.h"
#include "platform/host.h"

namespace {

// The folders whose files the answers file may name: the project folder,
// the sources folder, and in a standalone root the shared sources, below
// "src/" but not "src/projects/"; each with its "/".
struct OwnFolders {
  std::string project;
  std::string sources;
  bool shared = false;
};

OwnFolders own_folders(const UpdatePlan& plan, const UpdateRequest& update) {
  OwnFolders own;
  path_below_root(update.root, plan.placement.project_folder, &own.project);
  path_below_root(update.root, plan.placement.sources_folder, &own.sources);
  own.project += "/";
  own.sources += "/";
  own.shared = update.request.project_option == kProjectStandalone;
  return own;
}

bool own_file(const OwnFolders& own, const std::string& relative) {
  auto below = [&relative](const std::string& folder) {
    return relative.compare(0, folder.size(), folder) == 0;
  };
  if (below(own.project) || below(own.sources)) return true;
  return own.shared && below("src/") && !below("src/projects/");
}

}  // namespace


bool recorded_files(const UpdateRequest& update, const UpdatePlan& plan, Recorded* recorded,
                    std::string* refusal) {
  const std::string answers = plan.placement.project_folder + "\\" + kAnswersFileName;
  std::string answers_file;
  path_below_root(update.root, answers, &answers_file);
  const OwnFolders own = own_folders(plan, update);
  recorded->at.reserve(update.recorded_files.size());
  for (const AnsweredFile& file : update.recorded_files) {
    if (file.path == answers_file) continue;
    if (!own_file(own, file.path)) {
      *refusal = formatted(kWrongAnswersMessage, host_shown_path(answers)) +
                 "It names a file that is none of the project's: " + file.path + "\n";
      return false;
    }
    if (recorded->at.emplace(file.path, recorded->files.size()).second)
      recorded->files.push_back(&file);
  }
  return true;
}

// The path of a recorded file, as the program writes it.
std::string recorded_path(const UpdateRequest& update, const AnsweredFile& file) {
  std::string path = update.root + "\\" + file.path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The source each recorded file would get from the steps, the last step
// that writes it deciding: a COPY's source, none for a rewrite, and below
// an XCOPY's target its source with the rest of the path.
void guess_sources(const UpdateRequest& update, const UpdatePlan& plan, Recorded* recorded) {
  recorded->sources.assign(recorded->files.size(), GuessedSource());
  for (const Step& step : plan.steps) {
    std::string target;
    if (step.kind == StepKind::make_folder || !path_below_root(update.root, step.target, &target))
      continue;
    if (!copies_folder(step)) {
      auto found = recorded->at.find(target);
      if (found != recorded->at.end())
        recorded->sources[found->second] = {step.kind == StepKind::rewrite ? nullptr : &step,
                                            std::string::npos};
      continue;
    }
    target += "/";
    for (std::size_t k = 0; k < recorded->files.size(); ++k) {
      const std::string& path = recorded->files[k]->path;
      if (path.compare(0, target.size(), target) != 0) continue;
      if (step.kind == StepKind::copy_folder &&
          path.find('/', target.size()) != std::string::npos)
        continue;
      recorded->sources[k] = {&step, target.size()};
    }
  }
}

bool guessed_right(const Recorded& recorded, std::size_t k, const std::string& source) {
  const GuessedSource& guess = recorded.sources[k];
  if (guess.step == nullptr) return source.empty();
  const std::string& from = guess.step->source;
  if (guess.rest == std::string::npos) return source == from;
  const std::string& path = recorded.files[k]->path;
  const std::size_t rest = path.size() - guess.rest;
  if (source.size() != from.size() + 1 + rest || source.compare(0, from.size(), from) != 0 ||
      source[from.size()] != '\\')
    return false;
  for (std::size_t i = 0; i < rest; ++i) {
    const char c = path[guess.rest + i];
    if (source[from.size() + 1 + i] != (c == '/' ? '\\' : c)) return false;
  }
  return true;
}

// The project's recorded files and their guessed sources, to hash while
// the package is walked.
std::vector<FileToHash> recorded_to_hash(const UpdateRequest& update, const Recorded& recorded) {
  std::vector<FileToHash> files;
  files.reserve(2 * recorded.files.size());
  for (const AnsweredFile* file : recorded.files) files.push_back({file->path, false, update.root});
  for (std::size_t k = 0; k < recorded.files.size(); ++k) {
    const GuessedSource& guess = recorded.sources[k];
    if (guess.step == nullptr)
      files.push_back({"", true, {}});
    else if (guess.rest == std::string::npos)
      files.push_back({guess.step->source, true, {}});
    else
      files.push_back({std::string_view(recorded.files[k]->path).substr(guess.rest), true,
                       guess.step->source});
  }
  return files;
}
