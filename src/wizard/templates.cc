// Template discovery and toolchain detection.
//
// A template folder is any entry of the working directory whose lower-case
// name holds a toolchain's folder tag and no '.'; when it holds several, the
// last in the order the tags are tested decides the kind (tagged_kinds, in
// the toolchain table). A toolchain is present when its support folder
// exists below ..\src\toolchain. The menu lists the templates of the
// present toolchains grouped by kind, in listing order within a kind.
// Every toolchain fact comes from its row in the toolchain table. For a
// name the menu does not offer, not_offered_reason tells why from the same
// rules.
// Tested by tests/templates_test.cc.
#include "wizard/templates.h"

#include <cstdio>

#include "core/messages.h"
#include "platform/host.h"

namespace {

std::string menu_line(const char* format, int number, const std::string& name) {
  std::vector<char> text(name.size() + 64);
  int length = std::snprintf(text.data(), text.size(), format, number, name.c_str());
  return std::string(text.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

bool classify_template(const std::string& listed_name, TemplateEntry* entry) {
  std::string name = lower_case(listed_name);
  const std::vector<int> kinds = tagged_kinds(name);
  if (kinds.empty() || name.find('.') != std::string::npos) return false;
  entry->name = name;
  entry->kind = kinds.back();
  entry->rtos = name.find("freertos") != std::string::npos ? 1 : 0;
  return true;
}

bool scan_templates(std::vector<TemplateEntry>* table) {
  table->clear();
  std::vector<FolderEntry> listing;
  if (!list_folder(".", &listing)) return false;
  for (const FolderEntry& listed : listing) {
    TemplateEntry entry;
    if (classify_template(listed.name, &entry)) table->push_back(entry);
    if (table->size() == kMaxTemplates) break;
  }
  return true;
}

ToolchainSupport probe_toolchains() {
  ToolchainSupport support;
  for (int k = 1; k <= kToolchainCount; ++k)
    support.present[k - 1] = host_path_exists(toolchain_support_folder(toolchain_of(k))) ? 1 : 0;
  return support;
}

std::string not_offered_reason(const std::string& name, const std::vector<FolderEntry>& listing,
                               const ToolchainSupport& support) {
  const std::string wanted = lower_case(name);
  std::size_t templates_before = 0;
  for (const FolderEntry& listed : listing) {
    TemplateEntry entry;
    bool is_template = classify_template(listed.name, &entry);
    if (lower_case(listed.name) != wanted || listed.name == "." || listed.name == "..") {
      templates_before += is_template ? 1 : 0;
      continue;
    }
    const std::string quoted = "'" + listed.name + "'";
    std::string all_tags;
    for (int k = 1; k <= kToolchainCount; ++k)
      all_tags += (k == 1 ? "" : ", ") + std::string(toolchain_tag(toolchain_of(k)));
    std::vector<std::string> tags;  // in the order they are tested, the last deciding
    for (int kind : tagged_kinds(wanted))
      tags.push_back("'" + std::string(toolchain_tag(toolchain_of(kind))) + "'");
    if (tags.empty()) return quoted + " holds none of the tags " + all_tags;
    if (!is_template) return quoted + " " + kDotInName;
    const Toolchain& toolchain = toolchain_of(entry.kind);
    if (support.present[entry.kind - 1] == 1)
      return templates_before >= kMaxTemplates
                 ? "the menu offers the first " + std::to_string(kMaxTemplates) +
                       " template folders of the listing only"
                 : "";
    std::string reason = quoted + " is taken for ";
    if (tags.size() > 1)
      reason = quoted + " holds the tags " + listed_with_and(tags) +
               ", and the last decides: it is taken for ";
    return reason + toolchain.display_name + ", whose support folder '" +
           toolchain_support_folder(toolchain) + "' is missing";
  }
  return "";
}

std::vector<MenuEntry> build_toolchain_menu(const std::vector<TemplateEntry>& table,
                                            const ToolchainSupport& support, std::string* lines) {
  std::vector<MenuEntry> menu;
  for (int k = 1; k <= kToolchainCount; ++k) {
    if (support.present[k - 1] != 1) continue;
    for (const TemplateEntry& entry : table) {
      if (entry.kind != k) continue;
      MenuEntry item;
      item.number = static_cast<int>(menu.size()) + 1;
      item.entry = entry;
      *lines += menu_line(toolchain_of(k).menu_line, item.number, entry.name);
      menu.push_back(item);
    }
  }
  return menu;
}
