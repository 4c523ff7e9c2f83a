// The console wizard: finds the template folders and the toolchains of the
// package, asks its questions and hands the request to the generator of the
// chosen toolchain.
#ifndef MAKEPROJECT_WIZARD_WIZARD_H_
#define MAKEPROJECT_WIZARD_WIZARD_H_

#include <cstddef>
#include <string>
#include <vector>

#include "wizard/options.h"

// One template folder of the working directory.
struct TemplateEntry {
  std::string name;  // as listed, with A to Z in lower case
  int kind = 0;      // ToolchainKind, 1 to 5
  int rtos = 0;      // 1 when the name holds "freertos"
};

// The template table holds at most this many entries.
constexpr std::size_t kMaxTemplates = 40;

// Which toolchain kinds have their support folder, by kind 1 to 5.
struct ToolchainSupport {
  int present[5] = {0, 0, 0, 0, 0};
};

// One numbered line of the toolchain menu.
struct MenuEntry {
  int number = 0;
  TemplateEntry entry;
};

// Classifies one listed name; false when it is no template folder.
bool classify_template(const std::string& listed_name, TemplateEntry* entry);

// Lists the working directory into *table (at most kMaxTemplates entries, in
// listing order); false when it cannot be opened.
bool scan_templates(std::vector<TemplateEntry>* table);

ToolchainSupport probe_toolchains();

// The support folder whose presence offers a kind (1 to 5) in the menu:
// "..\src\toolchain\" and the kind's folder tag.
const char* toolchain_support_folder(int kind);

// The menu for a table and the present toolchains, and its printed lines.
std::vector<MenuEntry> build_toolchain_menu(const std::vector<TemplateEntry>& table,
                                            const ToolchainSupport& support, std::string* lines);

// Prints the menu lines and returns the menu.
std::vector<MenuEntry> list_toolchain_menu(const std::vector<TemplateEntry>& table,
                                           const ToolchainSupport& support);

// What discovery found in the working directory.
struct Discovery {
  std::vector<TemplateEntry> table;
  ToolchainSupport support;
  std::vector<MenuEntry> menu;
};

// The dialogue's start: scan, banner, probes and the toolchain menu under
// its heading, the banner and the menu printed only when `show`. Returns
// 0, or 1 after the wizard's error exit (no template found, no toolchain
// support).
int discover_templates(bool show, Discovery* found);

// The whole dialogue; returns the exit status.
int run_wizard();

// --list: the dialogue's start, and nothing asked.
int run_listing();

// The project the options describe, made without asking: the template is
// looked up among the menu's entries (A to Z in any case), and the chosen
// generator runs unattended. Returns the exit status.
int run_generation(const Options& options);

#endif  // MAKEPROJECT_WIZARD_WIZARD_H_
