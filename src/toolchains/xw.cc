// CrossWorks projects: the whole template folder is copied, and its project
// file gets the name and the linker file. Tested by tests/placement_test.cc
// (the plans) and end to end by tests/xw_e2e_test.cc and
// tests/toolchains_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

namespace {

const ToolchainLayout kXw = {
    ".ld",         // linker file extension
    "gcc",         // RTOS port folder
    "xw",          // folder tag
    {"Settings"},  // extra folders
    true,          // copies the whole template folder
    {
        {"project.hzp", CopyForm::none, kTemplate | kLinker, nullptr},
    },
    // The project file lists its defines and include folders with ";"
    // between them.
    ";",
    "A CrossWorks project's name holds no ';', which its project file puts between defines and "
    "folders.",
};

}  // namespace

const ToolchainLayout& xw_layout() { return kXw; }

int generate_xw_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kXw, DebuggerValues(), options);
}
