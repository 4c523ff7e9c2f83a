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

// The debuggers give the debugger ID; any other choice is the simulator.
const Toolchain kIarToolchain = {
    "IAR EWARM",               // display name
    "[%2d] IAR EWARM (%s)\n",  // menu line
    1,                         // tag order
    &kIar,                     // layout
    generate_iar_project,      // generator
    {
        // --debugger, menu text, then "_debuggertool_" and four values it leaves unused
        {"jlink", "J-Link/J-Trace (default)", {"JLINK_ID", "", "", "", ""}},
        {"pemicro", "PE Micro", {"PEMICRO_ID", "", "", "", ""}},
        {"cmsisdap", "CMSIS-DAP", {"CMSISDAP_ID", "", "", "", ""}},
        {"simulator", "Simulator", {"ARMSIM_ID", "", "", "", ""}},
    },
};

}  // namespace

const Toolchain& iar_toolchain() { return kIarToolchain; }

const ToolchainLayout& iar_layout() { return kIar; }

DebuggerValues iar_debugger_values(int debugger_choice) {
  return debugger_values(kIarToolchain, debugger_choice);
}

int generate_iar_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kIar, iar_debugger_values(request.debugger_choice), options);
}
