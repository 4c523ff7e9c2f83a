// The program's options, read by one table.
//
// kOptions holds every option once: its spellings, the name of its value
// (none for a flag) and its help. Parsing looks a spelling up there, and the
// usage text is the table printed, each help broken into lines at blanks;
// the help of --debugger is written from the toolchain table, like the
// debuggers' names and numbers that --debugger takes. Without options an
// argument that does not begin with '-' is ignored, as it always was; with
// them it is a usage error, unless it is an option's value: the rest of
// "--opt=VALUE", or the argument after the option when that does not begin
// with '-'. "--" ends the options, and nothing may follow it. What needs no
// disk is decided here: unknown and repeated options, missing values,
// options that do not go together, and values not allowed (a --debugger is
// checked against the toolchain that the --template name belongs to, by the
// same classification the menu uses). Whether the template is offered is
// for the run to tell. Tested by tests/options_test.cc.
#include "wizard/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host.h"
#include "toolchains/toolchains.h"
#include "wizard/templates.h"

namespace {

// The options; each row's index in kOptions.
enum class Option {
  help,
  version,
  list,
  check,
  template_name,
  name,
  debugger,
  device,
  standalone,
  force,
  dry_run,
  follow_links,
  update,
  from,
};
constexpr int kOptionCount = 14;

struct OptionRow {
  Option option;
  const char* spellings;  // ", "-separated, as the usage text shows them
  const char* value;      // what the value is called; nullptr: a flag
  Action action;          // generate: one of the options of a generation;
                          // update: of an update
  const char* help;       // broken into lines at blanks; nullptr: the
                          // debuggers of the toolchain table
};

constexpr OptionRow kOptions[] = {
    {Option::help, "-h, --help, /?", nullptr, Action::help, "show this text"},
    {Option::version, "--version", nullptr, Action::version, "show the version"},
    {Option::list, "--list", nullptr, Action::list,
     "show the toolchain menu of the dialogue; ask nothing"},
    {Option::check, "--check", nullptr, Action::check, "check the package"},
    {Option::template_name, "--template", "NAME", Action::generate,
     "the template folder, as --list shows it (any case)"},
    {Option::name, "--name", "NAME", Action::generate,
     "the project name (lower-cased in the package)"},
    {Option::debugger, "--debugger", "D", Action::generate, nullptr},
    {Option::device, "--device", "SIZE", Action::generate,
     "flash size 256k (default), 128k or 64k"},
    {Option::standalone, "--standalone", "PATH", Action::generate, "a standalone project at PATH"},
    {Option::force, "--force", nullptr, Action::generate,
     "make the project again over an existing one"},
    {Option::dry_run, "--dry-run", nullptr, Action::generate, "print the plan; change nothing"},
    {Option::follow_links, "--follow-links", nullptr, Action::generate,
     "follow links that lead out of the package"},
    {Option::update, "--update", "FOLDER", Action::update,
     "update the project in FOLDER to this package, keeping your edits; with --dry-run, "
     "--debugger, --device, --follow-links and --from"},
    {Option::from, "--from", "FOLDER", Action::update,
     "with --update: the build folder of the package the project was made from, so that "
     "files changed on both sides are merged"},
};

static_assert(sizeof(kOptions) / sizeof(kOptions[0]) == kOptionCount, "one row an option");

// One option as given.
struct Given {
  const OptionRow* row = nullptr;  // nullptr: not given
  std::string spelling;            // as written
  std::string value;
};

int usage_error(const std::string& message, std::string* error) {
  *error = "makeproject: " + message + "\nTry 'makeproject --help'.\n";
  return kUsageError;
}

// The row an argument spells, with a value written after '=' split off.
const OptionRow* find_option(const std::string& argument, std::string* spelling, std::string* value,
                             bool* has_value) {
  *spelling = argument;
  std::size_t equals = argument.find('=');
  *has_value = argument.compare(0, 2, "--") == 0 && equals != std::string::npos;
  if (*has_value) {
    *spelling = argument.substr(0, equals);
    *value = argument.substr(equals + 1);
  }
  for (const OptionRow& row : kOptions) {
    std::string names = std::string(row.spellings) + ", ";
    for (std::size_t at = 0, end; (end = names.find(", ", at)) != std::string::npos; at = end + 2)
      if (names.compare(at, end - at, *spelling) == 0) return &row;
  }
  return nullptr;
}

// The help of --debugger: for each toolchain that asks, its debuggers by
// name and their numbers; then the default, the first of a menu.
std::string debugger_help() {
  std::string help;
  const char* first = nullptr;
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    const std::vector<DebuggerRow>& rows = *toolchain_of(kind).debuggers;
    if (rows.empty()) continue;
    if (first == nullptr) first = rows[0].option_name;
    help += std::string(toolchain_of(kind).display_name) + ":";
    for (std::size_t i = 0; i < rows.size(); ++i)
      help += std::string(i == 0 ? " " : ", ") + rows[i].option_name;
    help += " (1-" + std::to_string(rows.size()) + "); ";
  }
  return first == nullptr ? help : help + "default " + first + " (1)";
}

const Given& given_option(const Given* given, Option option) {
  return given[static_cast<int>(option)];
}

// --device, checked.
int read_device(const Given* given, Options* options, std::string* error) {
  const Given& device = given_option(given, Option::device);
  if (device.row == nullptr) return 0;
  options->device_given = true;
  options->device_variant = device_variant_named(device.value);
  if (options->device_variant == 0)
    return usage_error("device '" + device.value + "' is not one of 256k, 128k, 64k", error);
  return 0;
}

// An update from its options: the project folder, and what may go beside
// it. The debugger is judged by the run, which reads the project's
// toolchain from its answers file.
int read_update(const Given* given, Options* options, std::string* error) {
  const Given& update = given_option(given, Option::update);
  if (update.row == nullptr)
    return usage_error("option '" + given_option(given, Option::from).spelling +
                           "' goes only with '--update'",
                       error);
  for (Option alien : {Option::template_name, Option::name, Option::standalone, Option::force})
    if (given_option(given, alien).row != nullptr)
      return usage_error("option '" + update.spelling + "' does not go with '" +
                             given_option(given, alien).spelling + "'",
                         error);
  options->action = Action::update;
  options->update_folder = update.value;
  options->from_folder = given_option(given, Option::from).value;
  options->dry_run = given_option(given, Option::dry_run).row != nullptr;
  options->follow_links = given_option(given, Option::follow_links).row != nullptr;
  options->debugger_value = given_option(given, Option::debugger).value;
  return read_device(given, options, error);
}

// The request of a generation from its options, and the checks of their
// values.
int read_generation(const Given* given, Options* options, std::string* error) {
  options->action = Action::generate;
  for (Option required : {Option::template_name, Option::name})
    if (given_option(given, required).row == nullptr)
      return usage_error(std::string("missing option '") +
                             (required == Option::name ? "--name" : "--template") + "'",
                         error);
  options->template_name = given_option(given, Option::template_name).value;
  options->project_name = given_option(given, Option::name).value;
  options->standalone = given_option(given, Option::standalone).row != nullptr;
  options->project_path = given_option(given, Option::standalone).value;
  options->force = given_option(given, Option::force).row != nullptr;
  options->dry_run = given_option(given, Option::dry_run).row != nullptr;
  options->follow_links = given_option(given, Option::follow_links).row != nullptr;

  if (read_device(given, options, error) != 0) return kUsageError;

  // A name that classifies as no template is never offered: the run
  // refuses it, so its debugger is not judged here.
  TemplateEntry entry;
  if (!classify_template(options->template_name, &entry)) return 0;
  const Toolchain& toolchain = toolchain_of(entry.kind);
  bool asks = !toolchain.debuggers->empty();
  const Given& debugger = given_option(given, Option::debugger);
  if (debugger.row == nullptr) {
    options->debugger_choice = asks ? 1 : 0;
    return 0;
  }
  if (!asks)
    return usage_error("template '" + options->template_name + "' has no debugger choice", error);
  options->debugger_choice = debugger_number(debugger.value, toolchain);
  if (options->debugger_choice == 0)
    return usage_error("debugger '" + debugger.value + "' is not offered for template '" +
                           options->template_name + "'",
                       error);
  return 0;
}

}  // namespace

int parse_options(int argc, const char* const* argv, Options* options, std::string* error) {
  *options = Options();
  Given given[kOptionCount];
  const Given* order[2] = {nullptr, nullptr};  // the first two options given
  bool any_action = false;
  // With options every argument must be one of them or a value; without,
  // words are ignored, as the dialogue always ignored them.
  bool with_options = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    with_options = with_options || argv[i][0] == '-' || std::string(argv[i]) == "/?";
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--") {
      if (i + 1 < argc) return usage_error("unexpected argument '" + std::string(argv[i + 1]) + "'", error);
      break;
    }
    std::string spelling;
    std::string value;
    bool has_value = false;
    const OptionRow* row = find_option(argument, &spelling, &value, &has_value);
    if (row == nullptr && argument.compare(0, 1, "-") != 0) {
      if (with_options) return usage_error("unexpected argument '" + argument + "'", error);
      continue;
    }
    if (row == nullptr) return usage_error("unknown option '" + spelling + "'", error);
    Given& option = given[static_cast<int>(row->option)];
    if (option.row != nullptr) return usage_error("option '" + spelling + "' given twice", error);
    if (row->value == nullptr && has_value)
      return usage_error("option '" + spelling + "' takes no value", error);
    if (row->value != nullptr && !has_value) {
      if (i + 1 >= argc || argv[i + 1][0] == '-')
        return usage_error("option '" + spelling + "' needs a value", error);
      value = argv[++i];
    }
    option.row = row;
    option.spelling = spelling;
    option.value = value;
    any_action = any_action || (row->action != Action::generate && row->action != Action::update);
    if (order[0] == nullptr)
      order[0] = &option;
    else if (order[1] == nullptr)
      order[1] = &option;
  }
  if (order[0] == nullptr) return 0;
  if (any_action && order[1] != nullptr)
    return usage_error(
        "option '" + order[0]->spelling + "' does not go with '" + order[1]->spelling + "'", error);
  if (any_action) {
    options->action = order[0]->row->action;
    return 0;
  }
  if (given[static_cast<int>(Option::update)].row != nullptr ||
      given[static_cast<int>(Option::from)].row != nullptr)
    return read_update(given, options, error);
  return read_generation(given, options, error);
}

int debugger_number(const std::string& value, const Toolchain& toolchain) {
  const int last = static_cast<int>(toolchain.debuggers->size());
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '0' + last) return value[0] - '0';
  std::string name = lower_case(value);
  for (int number = 1; number <= last; ++number)
    if (name == (*toolchain.debuggers)[number - 1].option_name) return number;
  return 0;
}

int device_variant_named(const std::string& size) {
  for (const DeviceSize& row : kDeviceSizes)
    if (lower_case(size) == row.name) return row.variant;
  return 0;
}

std::string usage_text() {
  std::string text =
      "Usage: makeproject [options]\n"
      "Makes a new project from the template folders of a driver package; run it\n"
      "in the package's build folder. Without options it asks its questions;\n"
      "with --template and --name it asks nothing. --update brings a project made\n"
      "before up to the package it runs in, keeping your edits.\n"
      "\n";
  constexpr std::size_t kHelpColumn = 25;
  constexpr std::size_t kLineWidth = 79;
  for (const OptionRow& row : kOptions) {
    std::string left = std::string("  ") + (row.spellings[1] == '-' ? "    " : "") + row.spellings;
    if (row.value != nullptr) left += std::string(" ") + row.value;
    left.append(left.size() < kHelpColumn ? kHelpColumn - left.size() : 1, ' ');
    // The help, word by word; a word that would pass the line width starts
    // a further line at the help column.
    const std::string help = row.help != nullptr ? row.help : debugger_help();
    std::string line = left;
    std::size_t words = 0;
    for (std::size_t at = 0, end; at < help.size(); at = end + 1, ++words) {
      end = std::min(help.find(' ', at), help.size());
      const std::string word = help.substr(at, end - at);
      if (words > 0 && line.size() + 1 + word.size() > kLineWidth) {
        text += line + "\n";
        line = std::string(kHelpColumn, ' ') + word;
      } else {
        line += (words > 0 ? " " : "") + word;
      }
    }
    text += line + "\n";
  }
  text +=
      "\n"
      "--help, --version, --list and --check go with no other option. Every other\n"
      "argument is an option's value; -- ends the options.\n"
      "Exit status: 0 done, 1 refused or failed, 2 a usage error, 3 an update applied\n"
      "with conflicts left to resolve.\n";
  return text;
}

std::string version_text() { return std::string("makeproject ") + MAKEPROJECT_VERSION + "\n"; }
