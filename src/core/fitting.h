// Fitting a plan's steps to the run: to its options before it starts, and
// to the disk as each step's turn comes. A forced run overwrites without
// asking; an unattended one keeps every file a copy would ask about. Into
// a standalone root that exists already, the shared subfolders ask too,
// and into a subfolder the root holds they copy file by file, so that a
// file that holds the package's bytes is left as it is without a question,
// and one that holds others is asked about by the run itself (or kept,
// unattended). A dry run prints the fitted steps, a run runs them, so both
// show the same plan. Tested end to end by tests/options_e2e_test.cc
// (--force, unattended runs, KEEP and SAME lines of a dry run),
// tests/existing_paths_e2e_test.cc and tests/shared_root_e2e_test.cc
// (roots that exist, the run's own question).
#ifndef MAKEPROJECT_CORE_FITTING_H_
#define MAKEPROJECT_CORE_FITTING_H_

#include <string>
#include <vector>

#include "core/generation.h"
#include "core/placement.h"

// The planned steps fitted to the run's options and to the standalone root
// as it is.
std::vector<Step> fitted_steps(const std::vector<Step>& planned, const Placement& placement,
                               const RunOptions& options);

// What becomes of a fitted step when its turn comes, as the disk is then.
enum class Turn {
  runs,   // it runs as it is written
  same,   // left out: a shared file whose file there holds its bytes
  kept,   // left out: its file is there, and nobody is there to answer
  asked,  // a shared file whose file there holds other bytes: the run asks
};
Turn turn_of(const Step& step);

// Whether a step runs when its turn comes: not when it is left out, nor
// when the user answers No to the run's own question; Yes or All have it
// overwrite the file (*overwrite). All answers for the rest of its
// subfolder's copy, which *overwrite_all then names.
bool step_runs(const Step& step, std::string* overwrite_all, bool* overwrite);

#endif  // MAKEPROJECT_CORE_FITTING_H_
