// The dialogue of the wizard, in its one fixed order: scan, banner, probes,
// toolchain menu, debugger (for a toolchain that has debugger rows), the
// fixed device, project option, path (standalone only) and name; then the
// generator of the chosen toolchain, whose result is the exit status. The
// menus are rows shown and read by ask_menu. Piped or scripted, every
// answer is asked once and a rejected one ends the run through
// wizard_error; typed at a terminal, an empty line takes a menu's default
// and a wrong choice is asked again (Typing). A run with options takes
// the same start and generators and tells more where it is refused; both
// end with a line that names the folders they made.
// Tested end to end by tests/wizard_e2e_test.cc.
#include "wizard/wizard.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/generation.h"
#include "core/messages.h"
#include "core/placement.h"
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
constexpr const char* kCheckHint = "Run 'makeproject --check' to check the package.\n";
// At a terminal, after an answer that is no choice of the menu.
constexpr const char* kTypeANumber = "Type a number from 1 to %s.";
// After "Error: No template found", in the dialogue and with options.
constexpr const char* kWhereToRun = "\nRun makeproject in the build folder of a driver package.\n";

// One line of a menu and what choosing it gives.
struct Choice {
  std::string text;
  int value;
};

// A question with numbered choices: the question, then "[n] " and each
// choice's text, n from 1.
struct Menu {
  std::string question;
  std::vector<Choice> choices;
  const char* refusal;  // the error exit of an answer that is no choice;
                        // nullptr: nothing is read, the first is shown taken
  int default_number;   // the choice marked "(default)", which an empty
                        // line typed at a terminal takes
};

const Menu kDeviceMenu = {
    "Selected device:",
    {{"QNVxxR256; 256kB Flash (default)", kDevice256k}},
    nullptr,
    1,
};

const Menu kProjectMenu = {
    "Project option:",
    {{"Create project in driver's subfolder (default)", kProjectInPackage},
     {"Create standalone project", kProjectStandalone}},
    kNoSuchOption,
    1,
};

// The debugger question of a toolchain that asks one: its debuggers by
// their numbers, the first the default.
Menu debugger_menu(const Toolchain& toolchain) {
  Menu menu{std::string("Select debugger support for ") + toolchain.display_name + ":",
            {},
            kNoSuchDebugger,
            1};
  for (const DebuggerRow& row : *toolchain.debuggers)
    menu.choices.push_back({row.menu_text, static_cast<int>(menu.choices.size()) + 1});
  return menu;
}

// The wizard's messages carry no line end and no argument.
int wizard_error(const char* message) { return report_failure("%s", message); }

void prompt() { write_out(">"); }

// How the answers come. Piped or scripted, they are read as words, each
// question once, and a wrong one ends the run. Typed at a terminal they are
// words too, several on a line if typed so, but each question also looks
// at the line: an empty one takes the menu's default, or asks again where
// there is none, and a wrong answer is told what is allowed and asked
// again.
struct Typing {
  bool at_terminal = false;
  bool line_open = false;  // the line that held the last answer may still
                           // hold its line end, or more answers
};

// At a terminal: where the next answer begins, the line of the last one
// passed over first when nothing more is on it.
TypedLine next_line(Typing* typing) {
  TypedLine line = next_typed_answer(typing->line_open);
  typing->line_open = false;
  return line;
}

// Reads a number into *answer; true when it is one of `count` choices.
bool read_a_choice(std::size_t count, int* answer) {
  NumberStatus status = read_number(answer);
  return status == NumberStatus::number && *answer >= 1 &&
         static_cast<std::size_t>(*answer) <= count;
}

// Prompts and reads the number of one of `count` choices into *answer:
// true, or false after the wizard's error exit with `refusal`. Without a
// number *answer keeps its value. At a terminal an empty line takes
// `default_number` (0: none, the question is asked again) and a wrong
// answer drops the rest of its line, which was typed after it, says what
// is allowed and asks again; the end of input, or a menu without choices,
// where no answer is right, ends the run as anywhere else.
bool read_choice(std::size_t count, const char* refusal, int default_number, Typing* typing,
                 int* answer) {
  if (!typing->at_terminal || count == 0) {
    prompt();
    if (read_a_choice(count, answer)) return true;
    wizard_error(refusal);
    return false;
  }
  for (;;) {
    prompt();
    TypedLine line = next_line(typing);
    if (line == TypedLine::empty && default_number != 0) {
      *answer = default_number;
      return true;
    }
    if (line == TypedLine::empty) continue;
    if (line == TypedLine::end) {
      wizard_error(refusal);
      return false;
    }
    if (read_a_choice(count, answer)) {
      typing->line_open = true;
      return true;
    }
    skip_line();
    write_out_line(formatted(kTypeANumber, std::to_string(count)));
  }
}

// Shows a menu and puts the value of the chosen line in *value; false
// after the error exit.
bool ask_menu(const Menu& menu, Typing* typing, int* value) {
  write_out_line(menu.question);
  for (std::size_t i = 0; i < menu.choices.size(); ++i)
    write_out_line("[" + std::to_string(i + 1) + "] " + menu.choices[i].text);
  int answer = 1;
  if (menu.refusal == nullptr) {
    write_out_line(">1");
  } else {
    answer = 0;  // kept without a number; no menu offers it
    if (!read_choice(menu.choices.size(), menu.refusal, menu.default_number, typing, &answer))
      return false;
  }
  *value = menu.choices[answer - 1].value;
  return true;
}

// Asks for one word into *word, blanks kept in double quotes; false after
// the error exit `too_long`. At a terminal an empty line asks again: a path
// and a name have no default. The word itself is tested after the
// dialogue, as any.
bool ask_word(const char* question, const char* too_long, Typing* typing, std::string* word) {
  write_out_line(question);
  do {
    prompt();
  } while (typing->at_terminal && next_line(typing) == TypedLine::empty);
  if (read_answer_word(word, kMaxText) == WordStatus::too_long) {
    wizard_error(too_long);
    return false;
  }
  typing->line_open = true;
  return true;
}

// The last line of a run that made its project: where the project and its
// sources are, as the user finds them on disk.
void tell_where_made(const GenerationRequest& request) {
  Placement placement;
  std::string refusal;
  if (name_folders(request, &placement, &refusal))
    write_out_line("Made project " + host_shown_path(placement.project_folder) +
                   " with its sources in " + host_shown_path(placement.sources_folder));
}

}  // namespace

int discover_templates(bool show, Discovery* found) {
  if (!scan_templates(&found->table)) write_err("Could not open current directory");
  // Where no template is found, one more line tells where the program is
  // meant to run, before the wait for a key.
  if (found->table.empty()) return report_failure("%s", std::string(kNoTemplate) + kWhereToRun);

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

int refuse_template(const std::string& name, const Discovery& found) {
  std::string message = formatted(kNotInMenu, name);
  std::vector<FolderEntry> listing;
  list_folder(".", &listing);
  std::string reason = not_offered_reason(name, listing, found.support);
  if (!reason.empty()) message += "Not offered: " + reason + ".\n" + kCheckHint;
  return report_failure("%s", message);
}

int run_listing() {
  Discovery found;
  return discover_templates(true, &found);
}

int run_wizard() {
  Discovery found;
  if (discover_templates(true, &found) != 0) return 1;
  Typing typing;
  typing.at_terminal = host_input_is_terminal();
  // Without a number the answer keeps this value, which no menu offers.
  int answer = 0;
  if (!read_choice(found.menu.size(), kNoSuchToolchain, 0, &typing, &answer)) return 1;
  const TemplateEntry& chosen = found.menu[answer - 1].entry;
  const Toolchain& toolchain = toolchain_of(chosen.kind);

  GenerationRequest request;
  request.toolchain_kind = chosen.kind;
  if (!toolchain.debuggers->empty() &&
      !ask_menu(debugger_menu(toolchain), &typing, &request.debugger_choice))
    return 1;
  if (!ask_menu(kDeviceMenu, &typing, &request.device_variant)) return 1;
  if (!ask_menu(kProjectMenu, &typing, &request.project_option)) return 1;
  if (request.project_option == kProjectStandalone &&
      !ask_word("Enter project path:", kPathTooLong, &typing, &request.project_path))
    return 1;
  if (!ask_word("Enter project name:", kNameTooLong, &typing, &request.project_name)) return 1;

  request.template_name = chosen.name;
  request.use_rtos = chosen.rtos;
  int status = toolchain.generate(request, RunOptions());
  if (status == 0) tell_where_made(request);
  return status;
}

int run_generation(const Options& options) {
  Discovery found;
  if (discover_templates(false, &found) != 0) return 1;
  const TemplateEntry* chosen = nullptr;
  for (const MenuEntry& item : found.menu)
    if (chosen == nullptr && item.entry.name == lower_case(options.template_name))
      chosen = &item.entry;
  if (chosen == nullptr) return refuse_template(options.template_name, found);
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
  run.follow_links = options.follow_links;
  int status = toolchain_of(chosen->kind).generate(request, run);
  if (status == 0 && !options.dry_run) tell_where_made(request);
  return status;
}
