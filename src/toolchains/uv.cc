// Keil uVision projects: the project file and its options file both get the
// name, the scatter file and the four settings of the chosen debugger.
#include "toolchains/toolchains.h"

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
};

// The debuggers give the four debugger settings; any other choice is the
// simulator.
const Toolchain kUvToolchain = {
    "Keil uVision",               // display name
    "[%2d] Keil uVision (%s)\n",  // menu line
    4,                            // tag order
    &kUv,                         // layout
    generate_uv_project,          // generator
    {
        // --debugger, menu text, and no "_debuggertool_"; then
        // "_debuggertoolnum_", "_debuggertooldrv_", "_usesimulator_", "_usetarget_"
        {"jlink", "J-Link/J-Trace (default)", {"", "6", "Segger\\JL2CM3.dll", "0", "1"}},
        {"pemicro", "PE Micro", {"", "14", "PEMicro\\Pemicro_ArmCortexInterface.dll", "0", "1"}},
        {"ulink", "ULINK Pro Cortex", {"", "7", "BIN\\ULP2CM3.DLL", "0", "1"}},
        {"cmsisdap", "CMSIS-DAP", {"", "12", "BIN\\CMSIS_AGDI.dll", "0", "1"}},
        {"simulator", "Simulator", {"", "6", "Segger\\JL2CM3.dll", "1", "0"}},
    },
};

}  // namespace

const Toolchain& uv_toolchain() { return kUvToolchain; }

const ToolchainLayout& uv_layout() { return kUv; }

DebuggerValues uv_debugger_values(int debugger_choice) {
  return debugger_values(kUvToolchain, debugger_choice);
}

int generate_uv_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kUv, uv_debugger_values(request.debugger_choice), options);
}
