// What a step puts in the run record (run_record.h): before a step runs,
// the run records what the step will make or replace, in one call, so that
// a failed step or an interruption undoes it with the rest. A copy into a
// folder that does not exist yet makes it all: one tree, and no file of it
// is walked; into one that exists, each file it copies is recorded, made
// where none is and kept aside where one is. A link or a folder where a
// file goes is left to the step, which fails on it or writes through it:
// nothing of it is the run's. What the run has recorded already, or a tree
// it recorded holds, is not recorded again. Tested by
// tests/run_record_test.cc (the record on a real disk) and end to end by
// tests/undo_e2e_test.cc (each step interrupted, failed or killed) and
// tests/existing_paths_e2e_test.cc (files there before the run).
#ifndef MAKEPROJECT_CORE_STEP_RECORD_H_
#define MAKEPROJECT_CORE_STEP_RECORD_H_

#include <string>
#include <vector>

#include "core/placement.h"
#include "core/run_record.h"

// Records what the step will make or replace, outermost folder first;
// `below` are the files an XCOPY copies, walked where its target exists.
// The entries written go to *recorded. False, with what COPY would say in
// *error, when the record cannot be written or a backup cannot be kept.
bool record_step(RunRecord* run, const Step& step, const std::vector<std::string>& below,
                 std::vector<RecordEntry>* recorded, std::string* error);

// Records a file the run writes beside its steps (its answers file) as a
// rewrite's file is recorded: made where none is, kept aside where one is.
bool record_written_file(RunRecord* run, const std::string& path, std::string* error);

#endif  // MAKEPROJECT_CORE_STEP_RECORD_H_
