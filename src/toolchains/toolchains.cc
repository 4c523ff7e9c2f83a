// The toolchain table: what the program knows of each toolchain, one row a
// toolchain in kind order, and what is read from a row the same way for
// every toolchain. A debugger is added by a line of its toolchain's row; a
// toolchain by its kind (core/generation.h) and a row here beside its
// generator.
// Tested by tests/templates_test.cc (tags, menu lines, support folders),
// tests/placement_test.cc (debugger values), tests/options_test.cc (debugger
// names and numbers) and end to end by tests/wizard_e2e_test.cc and
// tests/options_e2e_test.cc (the debugger menus and the usage text).
#include "toolchains/toolchains.h"

namespace {

// The debugger rows: the --debugger name, the menu text and the placeholder
// values "_debuggertool_", "_debuggertoolnum_", "_debuggertooldrv_",
// "_usesimulator_" and "_usetarget_".
const std::vector<DebuggerRow> kIarDebuggers = {
    {"jlink", "J-Link/J-Trace (default)", {"JLINK_ID", "", "", "", ""}},
    {"pemicro", "PE Micro", {"PEMICRO_ID", "", "", "", ""}},
    {"cmsisdap", "CMSIS-DAP", {"CMSISDAP_ID", "", "", "", ""}},
    {"simulator", "Simulator", {"ARMSIM_ID", "", "", "", ""}},
};
const std::vector<DebuggerRow> kUvDebuggers = {
    {"jlink", "J-Link/J-Trace (default)", {"", "6", "Segger\\JL2CM3.dll", "0", "1"}},
    {"pemicro", "PE Micro", {"", "14", "PEMicro\\Pemicro_ArmCortexInterface.dll", "0", "1"}},
    {"ulink", "ULINK Pro Cortex", {"", "7", "BIN\\ULP2CM3.DLL", "0", "1"}},
    {"cmsisdap", "CMSIS-DAP", {"", "12", "BIN\\CMSIS_AGDI.dll", "0", "1"}},
    {"simulator", "Simulator", {"", "6", "Segger\\JL2CM3.dll", "1", "0"}},
};
const std::vector<DebuggerRow> kNoDebuggers;

// By ToolchainKind, 1 to kToolchainCount: the menu lists them in this
// order. The tag order is the order in which a template folder's name is
// tested for the tags, cmake, iar, bf, xw, uv, at, and the last tag found
// decides its kind (tagged_kinds): cmake comes first, so a name that also
// holds one of the other tags keeps that tag's kind.
const Toolchain kToolchains[] = {
    // display name, menu line, tag order, layout, generator, debuggers
    {"IAR EWARM", "[%2d] IAR EWARM (%s)\n", 1, iar_layout, generate_iar_project, &kIarDebuggers},
    {"Brightforge", "[%2d] Brightforge (%s)\n", 2, bf_layout, generate_bf_project, &kNoDebuggers},
    {"CrossWorks", "[%2d] CrossWorks (%s)\n", 3, xw_layout, generate_xw_project, &kNoDebuggers},
    {"Keil uVision", "[%2d] Keil uVision (%s)\n", 4, uv_layout, generate_uv_project, &kUvDebuggers},
    {"Atollic TrueSTUDIO", "[%2d] Atollic TrueStudio (%s)\n", 5, at_layout, generate_at_project,
     &kNoDebuggers},
    {"CMake", "[%2d] CMake (%s)\n", 0, cmake_layout, generate_cmake_project, &kNoDebuggers},
};
static_assert(sizeof(kToolchains) / sizeof(kToolchains[0]) == kToolchainCount, "one row a kind");

}  // namespace

const Toolchain& toolchain_of(int kind) { return kToolchains[kind - 1]; }

std::string toolchain_menu_name(const Toolchain& toolchain) {
  const std::string line = toolchain.menu_line;
  const std::size_t from = line.find("] ") + 2;
  return line.substr(from, line.rfind(" (") - from);
}

const char* toolchain_tag(const Toolchain& toolchain) { return toolchain.layout().folder_tag; }

std::vector<int> tagged_kinds(const std::string& name) {
  std::vector<int> kinds;
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    if (name.find(toolchain_tag(toolchain_of(kind))) == std::string::npos) continue;
    auto at = kinds.begin();
    while (at != kinds.end() && toolchain_of(*at).tag_order <= toolchain_of(kind).tag_order) ++at;
    kinds.insert(at, kind);
  }
  return kinds;
}

std::string toolchain_support_folder(const Toolchain& toolchain) {
  return std::string("..\\src\\toolchain\\") + toolchain_tag(toolchain);
}

DebuggerValues debugger_values(const Toolchain& toolchain, int debugger_choice) {
  const std::vector<DebuggerRow>& rows = *toolchain.debuggers;
  if (rows.empty()) return DebuggerValues();
  bool listed = debugger_choice >= 1 && debugger_choice <= static_cast<int>(rows.size());
  const DebuggerRow& row = rows[listed ? debugger_choice - 1 : rows.size() - 1];
  DebuggerValues values = row.values;
  values.name = row.option_name;
  return values;
}

DebuggerValues iar_debugger_values(int debugger_choice) {
  return debugger_values(toolchain_of(kToolchainIar), debugger_choice);
}

DebuggerValues uv_debugger_values(int debugger_choice) {
  return debugger_values(toolchain_of(kToolchainUv), debugger_choice);
}
