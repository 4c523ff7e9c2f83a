// The project generators, one per toolchain. Each takes the wizard's
// request and returns the exit status: 0 when the project was made, 1 after
// its failure exit.
#ifndef MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_
#define MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_

#include "core/generation.h"

int generate_iar_project(const GenerationRequest& request,
                         const RunOptions& options = RunOptions());
int generate_bf_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_xw_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_uv_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_at_project(const GenerationRequest& request, const RunOptions& options = RunOptions());

// The toolchains' tables, for tests that list a generation's steps.
const ToolchainLayout& iar_layout();
const ToolchainLayout& bf_layout();
const ToolchainLayout& xw_layout();
const ToolchainLayout& uv_layout();
const ToolchainLayout& at_layout();
DebuggerValues iar_debugger_values(int debugger_choice);
DebuggerValues uv_debugger_values(int debugger_choice);

#endif  // MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_
