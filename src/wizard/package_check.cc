// The package check behind `makeproject --check`.
//
// The check reads the package the way a run of the wizard and its
// generators would, from their own tables and rules: the working directory
// is listed and classified as the scan does (classify_template, at most
// kMaxTemplates), a toolchain counts as present by its support folder, each
// template folder that the menu offers is read with its toolchain's table of
// files and token sets, and the application sources, the shared subfolders
// and the linker files come from the generation core. So the check looks at
// exactly what a generation would read, and it only reads: nothing is
// written and no command line is run.
//
// Beyond what a generation would stumble on, it names what would make a
// project other than its author meant: a word that looks like a placeholder
// but is none (in a file, or in a file or folder name of the template), a
// template folder whose name holds several tags, a name that no quoting
// protects on a command line (the generators' own plan is asked, so the
// rule is theirs), and template folders whose names differ only in case.
//
// It also names the folders that hold a toolchain's tag and are not offered,
// with the menu's reason; the files of a template that no generation copies;
// and a tag that decides a template's toolchain from inside a word
// ("template" holds "at"), in one line that stands for the files that
// toolchain would miss.
//
// Each problem is one line "<path>: <problem>" (a word close to a
// placeholder "<path>:<line>: <problem>"), the path relative to the working
// directory as the host shows paths. The template folders come first, kind
// by kind and by name within a kind; then the application sources, the
// shared subfolders and the linker files that the offered templates need,
// each once; then the links among all of it that a run would refuse. A
// summary line ends the report. Outside a package, where no name is a
// template folder's, the check says where to run it, as every run with
// options does. A dry run lists the words close to a placeholder in the
// files it would read (print_misspelt_placeholders). Tested by
// tests/package_check_test.cc (the placeholder lookalikes) and end to end by
// tests/package_check_e2e_test.cc.
#include "wizard/package_check.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/generation.h"
#include "core/messages.h"
#include "core/placement.h"
#include "core/toolchain_layout.h"
#include "platform/host.h"
#include "toolchains/toolchains.h"
#include "wizard/templates.h"
#include "wizard/wizard.h"

namespace {

constexpr const char* kMissing = "missing";
constexpr const char* kNotAFolder = "not a folder";
constexpr const char* kUnlistable = "not a readable folder";
constexpr const char* kUnreadable = "cannot be read";
constexpr const char* kNoSupport = "not offered: no ";
constexpr const char* kNotReplaced = ", which no rewrite of this file replaces";
constexpr const char* kOnlyCopied = ", but this file is only copied";
constexpr const char* kNotPlaceholder = ", not the placeholder ";
constexpr const char* kNameHolds = "its name holds ";
constexpr const char* kNameCopied = ", which no copy replaces";
constexpr const char* kNameUnread = ", but the generator does not read it";
constexpr const char* kUnquotable =
    "no quoting protects this name on a command line: the generator refuses the template";
constexpr const char* kNotUsed = "not used: no generation from this template copies it";

// A placeholder of at least this many letters between its underscores may
// be missed by two changes, a shorter one by one: two changes from
// "linker" give ordinary words such as "line" and "link".
constexpr std::size_t kTwoChangeLetters = 8;

using Problems = std::vector<std::string>;

// A problem's line: the path as the host shows it, with the number of a
// line of the file where one is given (0: none). A control character, which
// a name may hold, shows as "?" so that each problem stays one line.
void add_at(Problems* problems, const std::string& path, std::size_t line_number,
            const std::string& problem) {
  std::string line = host_shown_path(path) +
                     (line_number == 0 ? "" : ":" + std::to_string(line_number)) + ": " + problem;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  problems->push_back(line);
}

void add(Problems* problems, const std::string& path, const std::string& problem) {
  add_at(problems, path, 0, problem);
}

bool word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The fewest changes that turn one text into the other: a character added,
// dropped or changed, or two neighbours swapped, each counting one.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The placeholder that a word ("_" and letters or digits, with or without
// its closing "_") resembles, or nullptr when it is a placeholder or like
// none.
const std::string* resembled(const std::string& word, bool closed,
                             const std::vector<std::string>& placeholders) {
  const std::string letters = lower_case(word.substr(1, word.size() - (closed ? 2 : 1)));
  const std::string* closest = nullptr;
  std::size_t closest_distance = 0;
  for (const std::string& placeholder : placeholders) {
    if (closed && word == placeholder) return nullptr;
    const std::string core = placeholder.substr(1, placeholder.size() - 2);
    const std::size_t limit = core.size() >= kTwoChangeLetters ? 2 : 1;
    if (letters.size() + limit < core.size() || letters.size() > core.size() + limit) continue;
    const std::size_t distance = edit_distance(letters, core);
    if (distance <= limit && (closest == nullptr || distance < closest_distance)) {
      closest = &placeholder;
      closest_distance = distance;
    }
  }
  return closest;
}

// A listed name that the scan takes for a template folder.
struct Candidate {
  std::string listed;  // the name as the listing gave it
  TemplateEntry entry;
  bool is_folder = false;
  bool in_table = false;  // among the first kMaxTemplates, which the scan keeps
};

// The entries of a folder but "." and "..", by name and whether each is a
// folder, sorted by name so that the report reads the same on every file
// system. False when the folder cannot be listed.
bool sorted_entries(const std::string& folder, std::vector<std::pair<std::string, bool>>* names) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder, &entries)) return false;
  for (const FolderEntry& entry : entries)
    if (entry.name != "." && entry.name != "..") names->push_back({entry.name, entry.is_folder});
  std::sort(names->begin(), names->end());
  return true;
}

bool readable_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
  return list_folder(path, &entries);
}

void check_folder(const std::string& path, Problems* problems) {
  if (!host_path_exists(path))
    add(problems, path, kMissing);
  else if (!readable_folder(path))
    add(problems, path, kUnlistable);
}

bool holds_word(const std::vector<PlaceholderLookalike>& lookalikes, const std::string& word) {
  for (const PlaceholderLookalike& lookalike : lookalikes)
    if (lookalike.word == word) return true;
  return false;
}

// A word close to a placeholder and the number of the line it stands on.
struct Misspelling {
  std::size_t line;
  PlaceholderLookalike lookalike;
};

// Reads a template file: which of `wanted` it holds, and each word close to
// a placeholder, once a line, with its line. False when the file cannot be
// opened or read to its end.
bool scan_file(const std::string& path, const std::vector<std::string>& wanted,
               std::vector<bool>* found, std::vector<Misspelling>* misspellings) {
  TextReader reader;
  if (!open_text_reader(path, &reader)) return false;
  found->assign(wanted.size(), false);
  std::string line;
  ReadStatus status;
  for (std::size_t number = 1; (status = read_text_line(&reader, &line)) == ReadStatus::line;
       ++number) {
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (!(*found)[i] && line.find(wanted[i]) != std::string::npos) (*found)[i] = true;
    std::vector<PlaceholderLookalike> on_line;
    for (const PlaceholderLookalike& lookalike : placeholder_lookalikes(line))
      if (!holds_word(on_line, lookalike.word)) on_line.push_back(lookalike);
    for (const PlaceholderLookalike& lookalike : on_line)
      misspellings->push_back({number, lookalike});
  }
  close_text_reader(&reader);
  return status != ReadStatus::error;
}

// A file that a generation reads: it must be there and readable, and no
// placeholder may stay in the project as it stands in the template. A
// rewritten file (tokens set) keeps those outside its token set; a file
// that is only copied (tokens 0) keeps all seven.
void check_file(const std::string& path, unsigned tokens, Problems* problems) {
  if (!host_path_exists(path)) {
    add(problems, path, kMissing);
    return;
  }
  const std::vector<std::string> kept = placeholders_of(tokens == 0 ? ~0u : ~tokens);
  std::vector<bool> found;
  std::vector<Misspelling> misspellings;
  if (!scan_file(path, kept, &found, &misspellings)) {
    add(problems, path, kUnreadable);
    return;
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (found[i])
      add(problems, path, "holds " + kept[i] + (tokens == 0 ? kOnlyCopied : kNotReplaced));
  for (const Misspelling& misspelling : misspellings)
    add_at(problems, path, misspelling.line,
           "holds " + misspelling.lookalike.word + kNotPlaceholder +
               misspelling.lookalike.placeholder);
}

bool named_in_table(const ToolchainLayout& layout, const std::string& relative) {
  for (const ProjectFile& file : layout.files)
    if (lower_case(relative) == lower_case(file.path)) return true;
  return false;
}

// True for a folder on the way to a file that the toolchain's table names.
bool leads_to_table_file(const ToolchainLayout& layout, const std::string& relative) {
  const std::string folder = lower_case(relative) + "\\";
  for (const ProjectFile& file : layout.files)
    if (lower_case(file.path).compare(0, folder.size(), folder) == 0) return true;
  return false;
}

// The name of a file or folder below a template that the toolchain's table
// does not name: a placeholder in it stays in the project as it is (a
// whole-template copy keeps every name) or, where the generator reads only
// its table's files, marks a file the author meant to reach the project;
// a word close to a placeholder is a misspelt one either way.
void check_name(const std::string& path, const std::string& name, const ToolchainLayout& layout,
                Problems* problems) {
  for (const std::string& placeholder : placeholders_of(~0u))
    if (name.find(placeholder) != std::string::npos)
      add(problems, path,
          kNameHolds + placeholder + (layout.copies_whole_template ? kNameCopied : kNameUnread));
  for (const PlaceholderLookalike& lookalike : placeholder_lookalikes(name))
    add(problems, path, kNameHolds + lookalike.word + kNotPlaceholder + lookalike.placeholder);
}

// Everything below the template folder `tpl` (from its subfolder `below`
// on) but the template's own projects folder, where the projects made in
// the package lie: the names that the table does not give, and, for a
// whole-template copy, the files it takes along unchanged.
void check_template_tree(const std::string& tpl, const std::string& below,
                         const ToolchainLayout& layout, Problems* problems) {
  const std::string folder = below.empty() ? tpl : tpl + "\\" + below;
  std::vector<std::pair<std::string, bool>> entries;
  if (!sorted_entries(folder, &entries)) {
    if (layout.copies_whole_template) add(problems, folder, kUnlistable);
    return;
  }
  for (const auto& [name, is_folder] : entries) {
    const std::string relative = below.empty() ? name : below + "\\" + name;
    if (is_folder && below.empty() && lower_case(name) == "projects") continue;
    // A folder where the table names a file cannot be read as that file,
    // which is said already; what it holds is no file left out.
    if (is_folder && !layout.copies_whole_template && named_in_table(layout, relative)) continue;
    const bool in_table =
        is_folder ? leads_to_table_file(layout, relative) : named_in_table(layout, relative);
    const std::size_t before = problems->size();
    if (!in_table) check_name(tpl + "\\" + relative, name, layout, problems);
    // A file the generator does not read, whose name said nothing of why.
    if (!is_folder && !in_table && !layout.copies_whole_template && problems->size() == before)
      add(problems, tpl + "\\" + relative, kNotUsed);
    // A link that a run refuses is reported with the links, and not followed.
    std::string link;
    if (is_folder) {
      if (host_check_source(tpl + "\\" + relative, &link) == SourceCheck::inside)
        check_template_tree(tpl, relative, layout, problems);
    } else if (layout.copies_whole_template && !in_table)
      check_file(tpl + "\\" + relative, 0, problems);
  }
}

// The request of a project of any name from the template, for which the
// check asks the generators' own plan; a standalone one at any root.
GenerationRequest any_project(const TemplateEntry& entry, int project_option) {
  GenerationRequest request;
  request.toolchain_kind = entry.kind;
  request.debugger_choice = 1;
  request.device_variant = kDevice256k;
  request.project_option = project_option;
  request.template_name = entry.name;
  request.project_name = "x";
  if (project_option == kProjectStandalone) request.project_path = "c:\\x";
  request.use_rtos = entry.rtos;
  return request;
}

// True when a generation from the template is refused because no quoting
// protects a name on its command lines: the template's own name, or (with
// `subfolder`) one of its subfolders, which a whole-template copy names.
// The generators' own plan is asked, for a project of any name.
bool unquotable(const TemplateEntry& entry, const std::string& subfolder) {
  const Toolchain& toolchain = toolchain_of(entry.kind);
  GenerationRequest request = any_project(entry, kProjectInPackage);
  std::vector<std::string> subfolders;
  if (!subfolder.empty()) subfolders.push_back(subfolder);
  std::vector<Step> steps;
  std::string refusal;
  if (plan_generation(request, toolchain.layout(), debugger_values(toolchain, 1), subfolders,
                      &steps, &refusal))
    return false;
  return refusal == formatted(kTemplateMessage,
                              subfolder.empty() ? entry.name : entry.name + "\\" + subfolder);
}

void check_quoting(const TemplateEntry& entry, Problems* problems) {
  if (unquotable(entry, "")) {
    add(problems, entry.name, kUnquotable);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  if (!sorted_entries(entry.name, &entries)) return;
  for (const auto& [name, is_folder] : entries)
    if (is_folder && unquotable(entry, name)) add(problems, entry.name + "\\" + name, kUnquotable);
}

void check_template(const TemplateEntry& entry, const ToolchainLayout& layout, Problems* problems) {
  check_quoting(entry, problems);
  for (const ProjectFile& file : layout.files)
    check_file(entry.name + "\\" + file.path, file.tokens, problems);
  check_template_tree(entry.name, "", layout, problems);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The word of letters around the first place where `tag` stands in `name`
// as a word of its own, or, where it never does, around the first place it
// stands at all; empty when it stands as a word of its own.
std::string word_around_tag(const std::string& name, const std::string& tag) {
  std::string around;
  for (std::size_t at = name.find(tag); at != std::string::npos; at = name.find(tag, at + 1)) {
    std::size_t from = at;
    std::size_t to = at + tag.size();
    while (from > 0 && is_letter(name[from - 1])) --from;
    while (to < name.size() && is_letter(name[to])) ++to;
    if (to - from == tag.size()) return "";
    if (around.empty()) around = name.substr(from, to - from);
  }
  return around;
}

// A name that holds more than one tag, of which the last tested decides
// (tagged_kinds), or whose deciding tag stands inside a word: either is
// rarely what an author means ("templ-at-e" holds "at"). True when the
// deciding tag stands only inside a word: the line stands for what the
// folder then misses, and its files are not read.
bool check_tags(const TemplateEntry& entry, bool is_folder, Problems* problems) {
  const std::vector<int> kinds = tagged_kinds(entry.name);
  const Toolchain& toolchain = toolchain_of(entry.kind);
  const std::string word = is_folder ? word_around_tag(entry.name, toolchain_tag(toolchain)) : "";
  if (kinds.size() < 2 && word.empty()) return false;
  std::string line =
      "taken for " + toolchain_menu_name(toolchain) + " by its tag " + toolchain_tag(toolchain);
  if (!word.empty()) line += ", found inside the word " + word;
  std::vector<std::string> others;
  for (int kind : kinds)
    if (kind != entry.kind) others.push_back(toolchain_tag(toolchain_of(kind)));
  if (!others.empty())
    line += std::string("; it also holds the tag") + (others.size() > 1 ? "s " : " ") +
            listed_with_and(others);
  add(problems, entry.name, line);
  return !word.empty();
}

// Adds the texts of `more` that `list` does not hold yet, in their order.
void add_new(std::vector<std::string>* list, const std::vector<std::string>& more) {
  for (const std::string& text : more)
    if (std::find(list->begin(), list->end(), text) == list->end()) list->push_back(text);
}

// What the projects of the offered templates take from the rest of the
// package, each once, kind by kind and a plain project's before what an
// RTOS project adds: the application sources, the shared subfolders (the
// toolchain's support folder among them) and the linker files of the three
// devices in each support folder.
void check_package_sources(const bool offered[kToolchainCount][2], Problems* problems) {
  std::vector<std::string> sources;
  std::vector<std::string> folders;
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    for (int rtos = 0; rtos <= 1; ++rtos) {
      if (!offered[kind - 1][rtos]) continue;
      add_new(&sources, application_sources(rtos));
      for (const SharedSubfolder& shared : shared_subfolders(toolchain_of(kind).layout(), rtos))
        add_new(&folders, {shared.folder});
    }
  }
  for (const std::string& file : sources)
    if (!host_path_exists(file)) add(problems, file, kMissing);
  for (const std::string& folder : folders) check_folder("..\\src\\" + folder, problems);
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    const std::string support = toolchain_support_folder(toolchain_of(kind));
    if (!(offered[kind - 1][0] || offered[kind - 1][1]) || !readable_folder(support)) continue;
    for (int device : {kDevice128k, kDevice64k, kDevice256k}) {
      const std::string linker =
          support + "\\" + linker_file_name(device, toolchain_of(kind).layout().linker_extension);
      if (!host_path_exists(linker)) add(problems, linker, kMissing);
    }
  }
}

// The folders whose name holds a tag of the kind but also a '.', which the
// menu never offers (the tag read with each '.' taken for no letter): by
// name, with the menu's reason.
std::vector<std::string> dotted_folders(int kind, const std::vector<FolderEntry>& listing) {
  std::vector<std::string> names;
  for (const FolderEntry& listed : listing) {
    if (!listed.is_folder || listed.name == "." || listed.name == ".." ||
        listed.name.find('.') == std::string::npos)
      continue;
    std::string undotted = listed.name;
    std::replace(undotted.begin(), undotted.end(), '.', '/');
    TemplateEntry entry;
    if (classify_template(undotted, &entry) && entry.kind == kind) names.push_back(listed.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void check_dotted_folders(int kind, const std::vector<FolderEntry>& listing, Problems* problems) {
  for (const std::string& name : dotted_folders(kind, listing))
    add(problems, name, std::string("not offered: its name ") + kDotInName);
}

// --- Links ----------------------------------------------------------------------
//
// The links that a generation from an offered template would refuse (one
// that leads out of the package, or back into a folder on its own way):
// on the way to each source that its plan names, asked of the generator's
// own plan for a standalone project, which reads everything the package
// gives a project, and below each folder it copies, as the copy reads it.
// Each is reported once, as the run names it, and not followed.

constexpr const char* kLinkOutside = "link leads outside the package";
constexpr const char* kLinkLoop = "link loop";

// Reports the link that a run refuses on the way to `path`, once; true when
// there is one.
bool refused_link(const std::string& path, std::set<std::string>* seen, Problems* problems) {
  std::string link;
  SourceCheck check = host_check_source(path, &link);
  if (check == SourceCheck::inside) return false;
  if (seen->insert(link).second)
    add(problems, link, check == SourceCheck::loop ? kLinkLoop : kLinkOutside);
  return true;
}

// The links below a folder that a copy reads: its files and, for a tree, its
// subfolders, by name, but for `passed_over` (the template's projects folder).
void check_links_below(const std::string& folder, bool tree, const std::string& passed_over,
                       std::set<std::string>* seen, Problems* problems) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder, &entries)) return;  // reported as not a readable folder
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == ".." || (entry.is_folder && !tree) ||
        lower_case(entry.name) == passed_over)
      continue;
    const std::string path = folder + "\\" + entry.name;
    if (entry.is_link && refused_link(path, seen, problems)) continue;
    if (entry.is_folder) check_links_below(path, true, "", seen, problems);
  }
}

void check_links(const std::vector<TemplateEntry>& offered, Problems* problems) {
  std::set<std::string> seen;
  for (const TemplateEntry& entry : offered) {
    const Toolchain& toolchain = toolchain_of(entry.kind);
    const GenerationRequest request = any_project(entry, kProjectStandalone);
    std::vector<std::string> subfolders;
    std::vector<std::pair<std::string, bool>> names;
    if (toolchain.layout().copies_whole_template && sorted_entries(entry.name, &names))
      for (const auto& [name, is_folder] : names)
        if (is_folder) subfolders.push_back(name);
    std::vector<Step> steps;
    std::string refusal;
    if (!plan_generation(request, toolchain.layout(), debugger_values(toolchain, 1), subfolders,
                         &steps, &refusal))
      continue;  // refused for its names, which the check reports
    for (const Step& step : steps) {
      if (step.source.empty() || refused_link(step.source, &seen, problems)) continue;
      if (step.kind == StepKind::copy_folder || step.kind == StepKind::copy_tree)
        check_links_below(step.source, step.kind == StepKind::copy_tree,
                          step.source == entry.name ? "projects" : "", &seen, problems);
    }
  }
}

int report(const Problems& problems) {
  for (const std::string& line : problems) write_out_line(line);
  if (problems.empty()) {
    write_out_line("No problem found");
    return 0;
  }
  write_out_line(std::to_string(problems.size()) +
                 (problems.size() == 1 ? " problem found" : " problems found"));
  return 1;
}

}  // namespace

std::vector<PlaceholderLookalike> placeholder_lookalikes(const std::string& text) {
  const std::vector<std::string> placeholders = placeholders_of(~0u);
  std::vector<PlaceholderLookalike> found;
  std::size_t next_word = std::string::npos;  // just after a word's closing "_"
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '_') {
      ++i;
      continue;
    }
    const bool starts_name =
        i == 0 || i == next_word || !(word_character(text[i - 1]) || text[i - 1] == '_');
    std::size_t end = i + 1;
    while (end < text.size() && word_character(text[end])) ++end;
    if (!starts_name || end == i + 1) {
      ++i;
      continue;
    }
    const bool closed = end < text.size() && text[end] == '_';
    if (closed) ++end;
    const std::string word = text.substr(i, end - i);
    if (const std::string* placeholder = resembled(word, closed, placeholders))
      found.push_back({word, *placeholder});
    next_word = closed ? end : std::string::npos;
    i = end;
  }
  return found;
}

// The files below the template folder `tpl` (from its subfolder `below` on)
// but its projects folder, by name, each folder's files before its
// subfolders'.
void template_tree_files(const std::string& tpl, const std::string& below,
                         std::vector<std::string>* files) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!sorted_entries(below.empty() ? tpl : tpl + "\\" + below, &entries)) return;
  for (const auto& [name, is_folder] : entries)
    if (!is_folder) files->push_back(tpl + "\\" + (below.empty() ? name : below + "\\" + name));
  for (const auto& [name, is_folder] : entries)
    if (is_folder && !(below.empty() && lower_case(name) == "projects"))
      template_tree_files(tpl, below.empty() ? name : below + "\\" + name, files);
}

void print_misspelt_placeholders(const std::string& template_name) {
  TemplateEntry entry;
  if (!classify_template(template_name, &entry)) return;
  const ToolchainLayout& layout = toolchain_of(entry.kind).layout();
  std::vector<std::string> files;
  for (const ProjectFile& file : layout.files) files.push_back(entry.name + "\\" + file.path);
  if (layout.copies_whole_template) {
    std::vector<std::string> tree;
    template_tree_files(entry.name, "", &tree);
    for (const std::string& file : tree)
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  for (const std::string& file : files) {
    std::vector<bool> found;
    std::vector<Misspelling> misspellings;
    scan_file(file, {}, &found, &misspellings);
    for (const Misspelling& misspelling : misspellings)
      write_out_line("MISSPELT " + file + ":" + std::to_string(misspelling.line) + ": " +
                     misspelling.lookalike.word + kNotPlaceholder +
                     misspelling.lookalike.placeholder);
  }
}

int check_package() {
  host_guard_sources("..", false);
  Problems problems;
  std::vector<FolderEntry> listing;
  if (!list_folder(".", &listing)) {
    add(&problems, ".", kUnlistable);
    return report(problems);
  }
  std::vector<Candidate> candidates;
  for (const FolderEntry& listed : listing) {
    Candidate candidate;
    if (!classify_template(listed.name, &candidate.entry)) continue;
    candidate.listed = listed.name;
    candidate.is_folder = listed.is_folder;
    candidate.in_table = candidates.size() < kMaxTemplates;
    candidates.push_back(candidate);
  }
  // No template folder: this is no package's build folder.
  if (candidates.empty()) {
    Discovery found;
    return discover_templates(false, &found);
  }

  const ToolchainSupport support = probe_toolchains();
  const std::string too_many =
      "not offered: more than " + std::to_string(kMaxTemplates) + " template folders";
  bool offered[kToolchainCount][2] = {};
  std::vector<TemplateEntry> linked;  // the offered templates, whose links are checked
  for (int kind = 1; kind <= kToolchainCount; ++kind) {
    // The kind's candidates by name, names that differ only in case by
    // their listed names.
    std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> order;
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].entry.kind == kind)
        order.push_back({{candidates[i].entry.name, candidates[i].listed}, i});
    std::sort(order.begin(), order.end());
    for (std::size_t n = 0; n < order.size(); ++n) {
      const Candidate& candidate = candidates[order[n].second];
      const std::string& name = candidate.entry.name;
      if (n > 0 && candidates[order[n - 1].second].entry.name == name) continue;
      const bool tag_in_word = check_tags(candidate.entry, candidate.is_folder, &problems);
      // The menu offers each of them under the one lower-case name, and
      // every generation from that name reads the same folder.
      for (std::size_t m = n + 1; m < order.size() && order[m].first.first == name; ++m)
        add(&problems, order[m].first.second,
            "differs only in letter case from " + candidate.listed + "; the menu offers both as " +
                name);
      if (!candidate.in_table) {
        add(&problems, name, too_many);
      } else if (support.present[kind - 1] != 1) {
        add(&problems, name,
            kNoSupport + host_shown_path(toolchain_support_folder(toolchain_of(kind))));
      } else {
        offered[kind - 1][candidate.entry.rtos] = true;
        if (!candidate.is_folder) {
          add(&problems, name, kNotAFolder);
        } else {
          linked.push_back(candidate.entry);
          if (!tag_in_word) check_template(candidate.entry, toolchain_of(kind).layout(), &problems);
        }
      }
    }
    check_dotted_folders(kind, listing, &problems);
  }
  check_package_sources(offered, &problems);
  check_links(linked, &problems);
  return report(problems);
}
