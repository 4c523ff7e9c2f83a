// The toolchain table: the rows of the five toolchains in kind order, each
// defined beside its generator, and what is read from a row the same way for
// every toolchain. A toolchain is added by its unit, with its row, and one
// line here. Tested by tests/templates_test.cc (tags, menu lines, support
// folders), tests/placement_test.cc (debugger values) and end to end by the
// wizard's and the options' tests.
#include "toolchains/toolchains.h"

namespace {

// By ToolchainKind, 1 to kToolchainCount.
const Toolchain& (*const kToolchains[])() = {
    iar_toolchain, bf_toolchain, xw_toolchain, uv_toolchain, at_toolchain,
};
static_assert(sizeof(kToolchains) / sizeof(kToolchains[0]) == kToolchainCount, "one row a kind");

}  // namespace

const Toolchain& toolchain_of(int kind) { return kToolchains[kind - 1](); }

const char* toolchain_tag(const Toolchain& toolchain) { return toolchain.layout->folder_tag; }

std::string toolchain_support_folder(const Toolchain& toolchain) {
  return std::string("..\\src\\toolchain\\") + toolchain_tag(toolchain);
}

DebuggerValues debugger_values(const Toolchain& toolchain, int debugger_choice) {
  const std::vector<DebuggerRow>& rows = toolchain.debuggers;
  if (rows.empty()) return DebuggerValues();
  bool listed = debugger_choice >= 1 && debugger_choice <= static_cast<int>(rows.size());
  return rows[listed ? debugger_choice - 1 : rows.size() - 1].values;
}
