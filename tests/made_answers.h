// The answers file of a project just made, written as a run writes it: the
// answers, and every file of the project's own folders (its project
// folder, its sources folder and, for a standalone project, the shared
// sources of its root) with the hash of its bytes, which are the package's
// in a project just made. For the update's tests, on projects made by runs
// that write no answers file of their own.
#ifndef MAKEPROJECT_TESTS_MADE_ANSWERS_H_
#define MAKEPROJECT_TESTS_MADE_ANSWERS_H_

#include <string>

#include "core/answers.h"
#include "test_support.h"

// Writes `root`/build/<template>/projects/<name>/.makeproject.json.
void write_made_answers(const fs::path& root, const ProjectAnswers& answers);

#endif  // MAKEPROJECT_TESTS_MADE_ANSWERS_H_
