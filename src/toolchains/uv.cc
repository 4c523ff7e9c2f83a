// Keil uVision projects: the project file and its options file both get the
// name, the scatter file and the four settings of the chosen debugger.
// Tested by tests/placement_test.cc (the plans and the debugger settings)
// and end to end by tests/uv_e2e_test.cc and tests/toolchains_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

namespace {

constexpr unsigned kAllKeil =
    kTemplate | kLinker | kDebuggerToolNum | kDebuggerToolDrv | kUseSimulator | kUseTarget;

const ToolchainLayout kUv = {
    ".scf",  // linker file extension
    "uv",    // RTOS port folder
    "uv",    // folder tag
    {},      // extra folders
    false,   // copies the whole template folder
    {
        {"project.uvprojx", CopyForm::confirming, kAllKeil, nullptr},
        {"project.uvoptx", CopyForm::confirming, kAllKeil, nullptr},
    },
    // The project file lists its defines with blanks between them, its
    // include folders with ";".
    " ;",
    "A Keil uVision project's name holds no blank or ';', which its project file puts between "
    "defines and folders.",
};

}  // namespace

const ToolchainLayout& uv_layout() { return kUv; }

int generate_uv_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kUv, uv_debugger_values(request.debugger_choice), options);
}
