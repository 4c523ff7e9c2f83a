// IAR EWARM projects: the project file gets the name and the linker file,
// the debugger file the ID of the chosen debugger; the workspace and the
// board file are copied as they are. Tested by tests/placement_test.cc (the
// plans and the debugger IDs) and end to end by tests/iar_e2e_test.cc and
// tests/toolchains_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

namespace {

const ToolchainLayout kIar = {
    ".icf",  // linker file extension
    "iar",   // RTOS port folder
    "iar",   // folder tag
    {},      // extra folders
    false,   // copies the whole template folder
    {
        {"project.ewp", CopyForm::none, kTemplate | kLinker, nullptr},
        {"project.eww", CopyForm::confirming, 0, nullptr},
        {"project.ewd", CopyForm::confirming, kDebuggerTool, nullptr},
        {"project.board", CopyForm::plain, 0, nullptr},
    },
};

}  // namespace

const ToolchainLayout& iar_layout() { return kIar; }

int generate_iar_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kIar, iar_debugger_values(request.debugger_choice), options);
}
