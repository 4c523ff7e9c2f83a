// The answers file of a project just made; see made_answers.h.
#include "made_answers.h"

#include "core/generation.h"
#include "platform/content_hash.h"

// Gathers the text in memory during one walk of the tree, with one writer shared by the file lines
// and the closing, and writes it at the end.
void write_made_answers(const fs::path& root, const ProjectAnswers& answers) {
  const std::string project = "build/" + answers.template_name + "/projects/" + answers.project_name;
  const std::string sources = "src/projects/" + answers.project_name;
  auto below = [](const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size() + 1, folder + "/") == 0;
  };
  AnswersWriter writer;
  std::string text = answers_opening(MAKEPROJECT_VERSION, answers);
  for (const auto& [path, bytes] : read_tree(root)) {
    if (path.back() == '/' || path == project + "/" + kAnswersFileName) continue;
    // Leaves out src/projects, so that another project's sources under the same root are not
    // listed.
    const bool shared = answers.project_option == kProjectStandalone && below(path, "src") &&
                        !below(path, "src/projects");
    if (below(path, project) || below(path, sources) || shared)
      text += answers_file_line(&writer, {path, content_hash_of(bytes)});
  }
  write_file(root / project / kAnswersFileName, text + answers_closing(&writer));
}
