// The console wizard: finds the template folders and the toolchains of the
// package, asks its questions and hands the request to the generator of the
// chosen toolchain. Tested end to end by tests/wizard_e2e_test.cc and
// fuzz/dialogue_fuzzer.cc.
#ifndef MAKEPROJECT_WIZARD_WIZARD_H_
#define MAKEPROJECT_WIZARD_WIZARD_H_

#include <string>
#include <vector>

#include "wizard/options.h"
#include "wizard/templates.h"

// What discovery found in the working directory.
struct Discovery {
  std::vector<TemplateEntry> table;
  ToolchainSupport support;
  std::vector<MenuEntry> menu;
};

// The dialogue's start: scan, banner, probes and the toolchain menu under
// its heading, the banner and the menu printed only when `show`. Returns
// 0, or 1 after the wizard's error exit (no template found, which a line
// after the message says where to run the program, or no toolchain
// support).
int discover_templates(bool show, Discovery* found);

// The whole dialogue; returns the exit status.
int run_wizard();

// The refusal of a --template name the menu does not offer; for a folder of
// that name, why it is not offered. Returns 1.
int refuse_template(const std::string& name, const Discovery& found);

// --list: the dialogue's start, and nothing asked.
int run_listing();

// The project the options describe, made without asking: the template is
// looked up among the menu's entries (A to Z in any case), and the chosen
// generator runs unattended. A name not offered is refused, with the reason
// when a folder of that name exists; a project made ends with a line that
// names its project and sources folders. Returns the exit status.
int run_generation(const Options& options);

#endif  // MAKEPROJECT_WIZARD_WIZARD_H_
