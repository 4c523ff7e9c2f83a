// The program's options: what they ask for, read from argv by one fixed
// table that also writes the usage text. Without options the program is the
// dialogue. Tested by tests/options_test.cc and end to end by
// tests/options_e2e_test.cc.
#ifndef MAKEPROJECT_WIZARD_OPTIONS_H_
#define MAKEPROJECT_WIZARD_OPTIONS_H_

#include <string>

#include "core/generation.h"

// What one run of the program does.
enum class Action {
  dialogue,  // no options: ask the questions
  help,      // the usage text
  version,   // the version line
  list,      // the toolchain menu, nothing asked
  check,     // check the package
  generate,  // make the project the options describe, nothing asked
  update,    // update a project made before to this package
};

// The options, read.
struct Options {
  Action action = Action::dialogue;
  std::string template_name;         // --template, as given
  std::string project_name;          // --name, as given
  bool standalone = false;           // --standalone given
  std::string project_path;          // its value
  int debugger_choice = 0;           // the debugger menu's number; 0 when not given
  int device_variant = kDevice256k;  // --device; the dialogue's device when not given
  bool force = false;                // --force
  bool dry_run = false;              // --dry-run
  bool follow_links = false;         // --follow-links
  bool device_given = false;         // --device given
  std::string update_folder;         // --update: the project folder
  std::string from_folder;           // --from: the old package's build folder
  std::string debugger_value;        // --debugger as given, for an update, whose
                                     // toolchain its answers file tells
};

// The exit status of a usage error.
constexpr int kUsageError = 2;

// Reads the arguments after the program's name. Returns 0, or kUsageError
// with the message for standard error, hint line included, in *error.
// Without options, arguments that do not begin with '-' are ignored; with
// them, such an argument that is no option's value is a usage error. "--"
// ends the options and must be the last argument; "/?" is --help.
int parse_options(int argc, const char* const* argv, Options* options, std::string* error);

// The menu number of a --debugger value, a number or a name, in a
// toolchain's debugger menu; 0 when that menu does not offer it.
struct Toolchain;
int debugger_number(const std::string& value, const Toolchain& toolchain);

// The DeviceVariant of a --device size ("256k"), 0 for none
// (device_size_name, core/generation.h, goes back).
int device_variant_named(const std::string& size);

// The text --help prints.
std::string usage_text();

// The line --version prints.
std::string version_text();

#endif  // MAKEPROJECT_WIZARD_OPTIONS_H_
