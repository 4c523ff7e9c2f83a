// Template discovery and toolchain detection: the template folders of the
// working directory, the toolchains whose support folder is there, and the
// toolchain menu made of both. Tested by tests/templates_test.cc.
#ifndef MAKEPROJECT_WIZARD_TEMPLATES_H_
#define MAKEPROJECT_WIZARD_TEMPLATES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host.h"
#include "toolchains/toolchains.h"

// One template folder of the working directory.
struct TemplateEntry {
  std::string name;  // as listed, with A to Z in lower case
  int kind = 0;      // ToolchainKind, 1 to kToolchainCount
  int rtos = 0;      // 1 when the name holds "freertos"
};

// The template table holds at most this many entries.
constexpr std::size_t kMaxTemplates = 40;

// Which toolchain kinds have their support folder, by kind 1 to
// kToolchainCount.
struct ToolchainSupport {
  int present[kToolchainCount] = {};
};

// One numbered line of the toolchain menu.
struct MenuEntry {
  int number = 0;
  TemplateEntry entry;
};

// Why a name with a toolchain's tag and a '.' is no template folder, as a
// clause after its name.
constexpr const char* kDotInName = "holds a '.', which no template folder's name may hold";

// Classifies one listed name; false when it is no template folder.
bool classify_template(const std::string& listed_name, TemplateEntry* entry);

// Lists the working directory into *table (at most kMaxTemplates entries, in
// listing order); false when it cannot be opened.
bool scan_templates(std::vector<TemplateEntry>* table);

ToolchainSupport probe_toolchains();

// Why the entry of the working directory named `name` (A to Z in any case)
// is not in the menu, as one clause: its name holds no tag, or a '.'; its
// toolchain, the one its last tag makes it, lacks its support folder; or
// the table was full before it. Empty when `listing` (the working
// directory's, in listing order) holds no such entry, or the menu offers it.
std::string not_offered_reason(const std::string& name, const std::vector<FolderEntry>& listing,
                               const ToolchainSupport& support);

// The menu for a table and the present toolchains, and its printed lines.
std::vector<MenuEntry> build_toolchain_menu(const std::vector<TemplateEntry>& table,
                                            const ToolchainSupport& support, std::string* lines);

#endif  // MAKEPROJECT_WIZARD_TEMPLATES_H_
