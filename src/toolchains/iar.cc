// IAR EWARM projects: the project file gets the name and the linker file,
// the debugger file the ID of the chosen debugger; the workspace and the
// board file are copied as they are.
#include "toolchains/toolchains.h"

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

// Debugger IDs by debugger choice 1 to 4; any other choice is the simulator.
constexpr const char* kDebuggerIds[] = {"JLINK_ID", "PEMICRO_ID", "CMSISDAP_ID", "ARMSIM_ID"};

}  // namespace

const ToolchainLayout& iar_layout() { return kIar; }

DebuggerValues iar_debugger_values(int debugger_choice) {
  DebuggerValues values;
  bool listed = debugger_choice >= 1 && debugger_choice <= 4;
  values.debugger_tool = kDebuggerIds[listed ? debugger_choice - 1 : 3];
  return values;
}

int generate_iar_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kIar, iar_debugger_values(request.debugger_choice), options);
}
