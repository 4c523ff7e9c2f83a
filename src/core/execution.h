// Running a plan: what every generator calls (execution.cc). Tested by
// tests/placement_test.cc and end to end by tests/options_e2e_test.cc,
// tests/safety_e2e_test.cc, tests/undo_e2e_test.cc and
// tests/shared_root_e2e_test.cc.
#ifndef MAKEPROJECT_CORE_EXECUTION_H_
#define MAKEPROJECT_CORE_EXECUTION_H_

#include <vector>

#include "core/generation.h"
#include "core/placement.h"
#include "core/toolchain_layout.h"

// Writes the plan to standard output: each command line as it would run,
// each rewrite as "REWRITE <template> -> <destination>" with its
// placeholder values, each kept copy as "KEEP <file>", and each shared
// file left as it is, its bytes the package's, as "SAME <file>".
void print_plan(const std::vector<Step>& steps);

// What every generator does: plan, test the plan against the disk (the
// project folder, a standalone root inside the package, the host's path
// limit, a package root that cannot be written), then run it or print it.
// Returns the exit status.
int generate_project(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger, const RunOptions& options);

#endif  // MAKEPROJECT_CORE_EXECUTION_H_
