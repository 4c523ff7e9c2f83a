// The toolchain table, one row a toolchain, which the menu, the options,
// the package check and the generators all read; and the project
// generators, one a toolchain. Each generator takes the wizard's request and
// returns the exit status: 0 when the project was made, 1 after its failure
// exit. Tested by tests/templates_test.cc (tags and the tag rule, menu
// lines, support folders), tests/placement_test.cc (each generator's plans
// and debugger values) and end to end by tests/toolchains_e2e_test.cc and
// the six tests/<tag>_e2e_test.cc.
#ifndef MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_
#define MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_

#include <string>
#include <vector>

#include "core/generation.h"
#include "core/toolchain_layout.h"

// One debugger of a toolchain's debugger question.
struct DebuggerRow {
  const char* option_name;  // the value of --debugger that names it
  const char* menu_text;    // its menu line after the number
  DebuggerValues values;    // the placeholder values it gives
};

// What the program knows of one toolchain: its row of the toolchain table.
struct Toolchain {
  const char* display_name;            // in the debugger question and the usage text
  const char* menu_line;               // printf format: the menu number, then the template name
  int tag_order;                       // where its tag comes among the tags a template
                                       // folder's name is tested for (tagged_kinds)
  const ToolchainLayout& (*layout)();  // its files and folders, the folder tag among them
  int (*generate)(const GenerationRequest& request, const RunOptions& options);
  const std::vector<DebuggerRow>* debuggers;  // in menu order, the first the
                                              // default; none: no debugger question
};

// The toolchain of a kind, 1 to kToolchainCount; the menu lists them in
// kind order.
const Toolchain& toolchain_of(int kind);

// The toolchain's name as its menu line spells it ("Atollic TrueStudio"),
// for the lines that name it beside the menu.
std::string toolchain_menu_name(const Toolchain& toolchain);

// The folder tag: the mark of a template folder's name, and the last
// component of the support folder.
const char* toolchain_tag(const Toolchain& toolchain);

// The kinds whose folder tag the name (A to Z in lower case) holds, in the
// order the tags are tested: of several, the last decides the kind of a
// template folder of that name. Empty for a name that holds no tag.
std::vector<int> tagged_kinds(const std::string& name);

// The support folder whose presence offers the toolchain in the menu:
// "..\src\toolchain\" and the folder tag.
std::string toolchain_support_folder(const Toolchain& toolchain);

// The placeholder values of a debugger choice, 1 to the number of
// debuggers; any other choice gives the last debugger's, and a toolchain
// without debuggers gives none.
DebuggerValues debugger_values(const Toolchain& toolchain, int debugger_choice);

// The generators, one a toolchain.
int generate_iar_project(const GenerationRequest& request,
                         const RunOptions& options = RunOptions());
int generate_bf_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_xw_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_uv_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_at_project(const GenerationRequest& request, const RunOptions& options = RunOptions());
int generate_cmake_project(const GenerationRequest& request,
                           const RunOptions& options = RunOptions());

// The toolchains' tables, for tests that list a generation's steps.
const ToolchainLayout& iar_layout();
const ToolchainLayout& bf_layout();
const ToolchainLayout& xw_layout();
const ToolchainLayout& uv_layout();
const ToolchainLayout& at_layout();
const ToolchainLayout& cmake_layout();
DebuggerValues iar_debugger_values(int debugger_choice);
DebuggerValues uv_debugger_values(int debugger_choice);

#endif  // MAKEPROJECT_TOOLCHAINS_TOOLCHAINS_H_
