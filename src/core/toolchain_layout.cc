// The tables that every toolchain shares: the placeholders in the order
// every token list applies them, the application sources and the shared
// source subfolders, each row read by one function here, which the planner
// (placement.cc) and the package check both call, so that what a
// generation copies and what --check looks for come from the same rows.
// Tested by tests/placement_test.cc (the plans made of them, the linker
// names) and end to end by tests/package_check_e2e_test.cc.
#include "core/toolchain_layout.h"

#include "core/generation.h"

namespace {

// The value of every placeholder for one generation.
struct PlaceholderValues {
  std::string project_name;
  std::string linker_file;
  DebuggerValues debugger;  // the ones the generator chose
};

// The placeholders in the order every token list applies them, each with
// the Placeholder bit that selects it and the field that holds its value:
// one of the generation's own or one of the generator's.
struct PlaceholderRow {
  unsigned bit;
  const char* placeholder;
  std::string PlaceholderValues::*value;
  std::string DebuggerValues::*debugger_value;
};
constexpr PlaceholderRow kPlaceholders[] = {
    {kTemplate, "_template_", &PlaceholderValues::project_name, nullptr},
    {kLinker, "_linker_", &PlaceholderValues::linker_file, nullptr},
    {kDebuggerTool, "_debuggertool_", nullptr, &DebuggerValues::debugger_tool},
    {kDebuggerToolNum, "_debuggertoolnum_", nullptr, &DebuggerValues::tool_number},
    {kDebuggerToolDrv, "_debuggertooldrv_", nullptr, &DebuggerValues::driver_path},
    {kUseSimulator, "_usesimulator_", nullptr, &DebuggerValues::use_simulator},
    {kUseTarget, "_usetarget_", nullptr, &DebuggerValues::use_target},
};

// The application sources, copied into the sources folder in this order,
// the main source (copied as <name>.c) first of those that apply.
enum class WhenRtos { always, with, without };
struct ApplicationSource {
  const char* file;
  WhenRtos when;
};
constexpr ApplicationSource kApplicationSources[] = {
    {"project.c", WhenRtos::without},    {"project_freertos.c", WhenRtos::with},
    {"appconfig.h", WhenRtos::always},   {"freertos_cfg.h", WhenRtos::with},
    {"quorlink_cfg.h", WhenRtos::always},
};

// The shared source subfolders of a standalone project, copied in this
// order. The RTOS port folder and the support folder are the folder given
// with the toolchain's port or tag added; a failed copy of the support
// folder names it "toolchain", every other its folder.
enum class Shared { folder, rtos_port, toolchain };
struct SharedRow {
  Shared kind;
  const char* folder;  // below src
  WhenRtos when;
  bool subfolders;  // /S
};
constexpr SharedRow kSharedSubfolders[] = {
    {Shared::folder, "common", WhenRtos::always, true},
    {Shared::folder, "drivers", WhenRtos::always, true},
    {Shared::folder, "quorlink", WhenRtos::always, true},
    {Shared::folder, "freertos", WhenRtos::with, false},
    {Shared::rtos_port, "freertos\\", WhenRtos::with, true},
    {Shared::toolchain, "toolchain\\", WhenRtos::always, true},
};

bool applies(WhenRtos when, int use_rtos) {
  return when == WhenRtos::always || (when == WhenRtos::with) == (use_rtos == 1);
}

}  // namespace

std::string linker_file_name(int device_variant, const char* extension) {
  const char* base = "QNVxxR128_flash";
  if (device_variant == kDevice64k) base = "QNVxxR64_flash";
  if (device_variant == kDevice256k) base = "QNVxxR256_flash";
  return std::string(base) + extension;
}

std::vector<std::string> placeholders_of(unsigned tokens) {
  std::vector<std::string> names;
  for (const PlaceholderRow& row : kPlaceholders)
    if (tokens & row.bit) names.push_back(row.placeholder);
  return names;
}

TokenList token_list(unsigned tokens, const std::string& project_name,
                     const std::string& linker_file, const DebuggerValues& debugger) {
  const PlaceholderValues values = {project_name, linker_file, debugger};
  TokenList list;
  for (const PlaceholderRow& row : kPlaceholders)
    if (tokens & row.bit)
      list.push_back({row.placeholder, row.value != nullptr ? values.*row.value
                                                            : values.debugger.*row.debugger_value});
  return list;
}

std::vector<std::string> application_sources(int use_rtos) {
  std::vector<std::string> files;
  for (const ApplicationSource& source : kApplicationSources)
    if (applies(source.when, use_rtos)) files.push_back(source.file);
  return files;
}

std::vector<SharedSubfolder> shared_subfolders(const ToolchainLayout& layout, int use_rtos) {
  std::vector<SharedSubfolder> folders;
  for (const SharedRow& row : kSharedSubfolders) {
    if (!applies(row.when, use_rtos)) continue;
    SharedSubfolder shared;
    shared.folder = row.folder;
    if (row.kind == Shared::rtos_port) shared.folder += layout.rtos_port;
    if (row.kind == Shared::toolchain) shared.folder += layout.folder_tag;
    shared.label = row.kind == Shared::toolchain ? "toolchain" : shared.folder;
    shared.tree = row.subfolders;
    folders.push_back(shared);
  }
  return folders;
}
