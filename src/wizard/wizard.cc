// The dialogue of the wizard, in its one fixed order: scan, banner, probes,
// toolchain menu, debugger (IAR EWARM and Keil uVision), the fixed device,
// project option, path (standalone only) and name; then the generator of
// the chosen toolchain, whose result is the exit status. Every answer is
// asked once; a rejected one ends the run through wizard_error.
// Tested end to end by tests/wizard_e2e_test.cc.
#include "wizard/wizard.h"

#include "core/generation.h"
#include "platform/host.h"
#include "toolchains/toolchains.h"

namespace {

constexpr const char* kNoTemplate = "Error: No template found";
constexpr const char* kNoToolchain =
    "Error: No toolchain support found!\nPlease install toolchain (IAR EWARM 7.40.1 / "
    "Brightforge 10.5 / CrossWorks 3.5.0 / Keil uVision 5.15 / Atollic TrueSTUDIO 5.3.0)";
constexpr const char* kNoSuchToolchain = "Error: No such compiler tool support available!";
constexpr const char* kNoSuchDebugger = "Error: No such debugger option supported!";
constexpr const char* kNoSuchOption = "Error: No project option supported!";
constexpr const char* kPathTooLong = "Error: Project path is too long!";
constexpr const char* kNameTooLong = "Error: Project name is too long!";
constexpr const char* kNotInMenu = "Error: No template '%s' in the menu\n";

// The debugger menus, for the kinds that ask one: the question, then one
// line for each debugger, numbered from 1.
struct DebuggerMenu {
  int kind;
  const char* lines[6];
};
constexpr DebuggerMenu kDebuggerMenus[] = {
    {kToolchainIar,
     {"Select debugger support for IAR EWARM:", "[1] J-Link/J-Trace (default)", "[2] PE Micro",
      "[3] CMSIS-DAP", "[4] Simulator", nullptr}},
    {kToolchainUv,
     {"Select debugger support for Keil uVision:", "[1] J-Link/J-Trace (default)", "[2] PE Micro",
      "[3] ULINK Pro Cortex", "[4] CMSIS-DAP", "[5] Simulator"}},
};

// The generators by ToolchainKind, 1 to 5.
int (*const kGenerators[])(const GenerationRequest&, const RunOptions&) = {
    generate_iar_project, generate_bf_project, generate_xw_project,
    generate_uv_project,  generate_at_project,
};

// The wizard's messages carry no line end and no argument.
int wizard_error(const char* message) { return report_failure("%s", message); }

void prompt() { write_out(">"); }

// True for 1 to last; the difference is taken unsigned, so 0 and every
// negative answer fail as well.
bool in_menu(int answer, int last) {
  return static_cast<unsigned>(answer) - 1u <= static_cast<unsigned>(last) - 1u;
}

}  // namespace

int discover_templates(bool show, Discovery* found) {
  if (!scan_templates(&found->table)) write_err("Could not open current directory");
  if (found->table.empty()) return wizard_error(kNoTemplate);

  if (show) {
    write_out("Make project for VORTANIX R4.0.0, ");
    write_out_line("June 2015, Halvardic, Inc.\n");
  }
  found->support = probe_toolchains();
  bool any = false;
  for (int present : found->support.present) any = any || present == 1;
  if (!any) return wizard_error(kNoToolchain);

  std::string lines;
  found->menu = build_toolchain_menu(found->table, found->support, &lines);
  if (show) {
    write_out_line("Select toolchain:");
    write_out(lines);
  }
  return 0;
}

int run_listing() {
  Discovery found;
  return discover_templates(true, &found);
}

int run_wizard() {
  Discovery found;
  if (discover_templates(true, &found) != 0) return 1;
  const std::vector<MenuEntry>& menu = found.menu;
  prompt();
  // Without a number the answer keeps this value, which no menu offers.
  int answer = 0;
  if (read_number(&answer) == NumberStatus::out_of_range || answer < 1 ||
      answer > static_cast<int>(menu.size()))
    return wizard_error(kNoSuchToolchain);
  const TemplateEntry& chosen = menu[answer - 1].entry;

  GenerationRequest request;
  request.toolchain_kind = chosen.kind;
  for (const DebuggerMenu& debugger : kDebuggerMenus) {
    if (debugger.kind != chosen.kind) continue;
    int last = -1;
    for (const char* line : debugger.lines) {
      if (line == nullptr) break;
      write_out_line(line);
      ++last;
    }
    prompt();
    if (read_number(&request.debugger_choice) == NumberStatus::out_of_range ||
        !in_menu(request.debugger_choice, last))
      return wizard_error(kNoSuchDebugger);
  }

  write_out_line("Selected device:");
  write_out_line("[1] QNVxxR256; 256kB Flash (default)");
  write_out_line(">1");
  request.device_variant = kDevice256k;

  write_out_line("Project option:");
  write_out_line("[1] Create project in driver's subfolder (default)");
  write_out_line("[2] Create standalone project");
  prompt();
  if (read_number(&request.project_option) == NumberStatus::out_of_range ||
      !in_menu(request.project_option, 2))
    return wizard_error(kNoSuchOption);

  if (request.project_option == kProjectStandalone) {
    write_out_line("Enter project path:");
    prompt();
    if (read_word(&request.project_path, kMaxText) == WordStatus::too_long)
      return wizard_error(kPathTooLong);
  }
  write_out_line("Enter project name:");
  prompt();
  if (read_word(&request.project_name, kMaxText) == WordStatus::too_long)
    return wizard_error(kNameTooLong);

  request.template_name = chosen.name;
  request.use_rtos = chosen.rtos;
  return kGenerators[chosen.kind - 1](request, RunOptions());
}

int run_generation(const Options& options) {
  Discovery found;
  if (discover_templates(false, &found) != 0) return 1;
  const TemplateEntry* chosen = nullptr;
  for (const MenuEntry& item : found.menu)
    if (chosen == nullptr && item.entry.name == lower_case(options.template_name))
      chosen = &item.entry;
  if (chosen == nullptr) return report_failure(kNotInMenu, options.template_name);
  if (options.project_path.size() > kMaxText) return wizard_error(kPathTooLong);
  if (options.project_name.size() > kMaxText) return wizard_error(kNameTooLong);

  GenerationRequest request;
  request.toolchain_kind = chosen->kind;
  request.debugger_choice = options.debugger_choice;
  request.device_variant = options.device_variant;
  request.project_option = options.standalone ? kProjectStandalone : kProjectInPackage;
  request.template_name = chosen->name;
  request.project_name = options.project_name;
  request.project_path = options.project_path;
  request.use_rtos = chosen->rtos;
  RunOptions run;
  run.unattended = true;
  run.force = options.force;
  run.dry_run = options.dry_run;
  return kGenerators[chosen->kind - 1](request, run);
}
