// What a step finds on the disk and what it writes there: the files an
// XCOPY copies, walked as the copy itself walks them, and the file a COPY
// writes. The tests of a plan (plan_checks.h), the fitting of its steps to
// the run (fitting.h), the record (step_record.h) and the run itself all
// read the disk through these, so that each sees a step as the others do.
// Tested end to end by tests/existing_paths_e2e_test.cc (copies into
// existing folders), tests/hostile_e2e_test.cc (links and unreadable
// folders) and tests/undo_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_STEP_FILES_H_
#define MAKEPROJECT_CORE_STEP_FILES_H_

#include <string>
#include <vector>

#include "core/placement.h"
#include "platform/host.h"

// True for an XCOPY, of a folder's files or of a whole tree.
bool copies_folder(const Step& step);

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
                  std::vector<std::string>* files, SourceProblem* problem);

// The same for the whole source of an XCOPY step.
bool files_copied(const Step& step, std::vector<std::string>* files, SourceProblem* problem);

// The file a COPY writes: its target, or a file of the source's name in it
// when the line names a folder that exists.
std::string written_file(const Step& step);

// True when the COPY would ask before it writes: something other than a
// folder is where its file goes. A folder there is no question: the copy
// fails.
bool copy_would_ask(const Step& step);

// The message of a link that the run may not follow.
std::string link_refusal(SourceCheck check, const std::string& link);

#endif  // MAKEPROJECT_CORE_STEP_FILES_H_
