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

// The debugger settings by debugger choice 1 to 5; any other choice is the
// simulator, the last row.
struct KeilDebuggerSettings {
  const char* tool_number;
  const char* use_simulator;
  const char* driver_path;
  const char* use_target;
};
constexpr KeilDebuggerSettings kKeilDebuggers[] = {
    {"6", "0", "Segger\\JL2CM3.dll", "1"},                        // J-Link/J-Trace
    {"14", "0", "PEMicro\\Pemicro_ArmCortexInterface.dll", "1"},  // PE Micro
    {"7", "0", "BIN\\ULP2CM3.DLL", "1"},                          // ULINK Pro Cortex
    {"12", "0", "BIN\\CMSIS_AGDI.dll", "1"},                      // CMSIS-DAP
    {"6", "1", "Segger\\JL2CM3.dll", "0"},                        // Simulator
};

}  // namespace

const ToolchainLayout& uv_layout() { return kUv; }

DebuggerValues uv_debugger_values(int debugger_choice) {
  bool listed = debugger_choice >= 1 && debugger_choice <= 5;
  const KeilDebuggerSettings& row = kKeilDebuggers[listed ? debugger_choice - 1 : 4];
  DebuggerValues values;
  values.tool_number = row.tool_number;
  values.use_simulator = row.use_simulator;
  values.driver_path = row.driver_path;
  values.use_target = row.use_target;
  return values;
}

int generate_uv_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kUv, uv_debugger_values(request.debugger_choice), options);
}
