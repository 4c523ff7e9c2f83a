// Project placement and the shared steps of every generation.
//
// name_folders works out where the project goes; plan_generation tests the
// request and lists every command line and rewrite in order: folder
// creation, the toolchain's template copies, the application sources, the
// toolchain's rewrites and, for a standalone project, the copies of the
// package's shared source subfolders. Nothing runs until the whole list
// stands and every name, path and line in it has passed its test, so a
// refused request leaves the disk as it was. Tested by
// tests/placement_test.cc.
#include "core/generation.h"
#include "platform/host.h"

namespace {

constexpr const char* kOpenMessage = "Impossible to open '%s'\n";
constexpr const char* kReadMessage = "Impossible to read '%s'\n";
constexpr const char* kWriteMessage = "Impossible to write '%s'\n";
constexpr const char* kCopyMessage = "Impossible to copy '%s' subfolder\n";
constexpr const char* kPathMessage = "Wrong project path and name '%s' \n";
constexpr const char* kNameMessage = "Wrong project name '%s'\n";
constexpr const char* kTemplateMessage = "Wrong template name '%s'\n";
constexpr const char* kLongPathMessage = "Path too long '%s'\n";
constexpr const char* kLongCommandMessage = "Command line too long '%s'\n";
constexpr const char* kExistsMessage = "Project already exists '%s'\n";

// Characters the Windows interpreter gives a meaning of its own outside
// double quotes.
constexpr const char* kSpecialCharacters = " \t&|<>^(),;=!'+~[]{}`";

// Characters that no quoting protects: "%" is expanded even inside double
// quotes, and a double quote ends them.
constexpr const char* kUnquotable = "%\"";

// The value of every placeholder for one generation.
struct PlaceholderValues {
  std::string project_name;
  std::string linker_file;
  std::string debugger_tool;
  std::string tool_number;
  std::string driver_path;
  std::string use_simulator;
  std::string use_target;
};

// The placeholders in the order every token list applies them, each with
// the Placeholder bit that selects it and the field that holds its value.
struct PlaceholderRow {
  unsigned bit;
  const char* placeholder;
  std::string PlaceholderValues::*value;
};
constexpr PlaceholderRow kPlaceholders[] = {
    {kTemplate, "_template_", &PlaceholderValues::project_name},
    {kLinker, "_linker_", &PlaceholderValues::linker_file},
    {kDebuggerTool, "_debuggertool_", &PlaceholderValues::debugger_tool},
    {kDebuggerToolNum, "_debuggertoolnum_", &PlaceholderValues::tool_number},
    {kDebuggerToolDrv, "_debuggertooldrv_", &PlaceholderValues::driver_path},
    {kUseSimulator, "_usesimulator_", &PlaceholderValues::use_simulator},
    {kUseTarget, "_usetarget_", &PlaceholderValues::use_target},
};

// The application sources, copied into the sources folder in this order.
enum class WhenRtos { always, with, without };
struct ApplicationSource {
  const char* file;
  WhenRtos when;
  bool is_main;  // copied as <name>.c
};
constexpr ApplicationSource kApplicationSources[] = {
    {"project.c", WhenRtos::without, true},      {"project_freertos.c", WhenRtos::with, true},
    {"appconfig.h", WhenRtos::always, false},    {"freertos_cfg.h", WhenRtos::with, false},
    {"quorlink_cfg.h", WhenRtos::always, false},
};

// The shared source subfolders of a standalone project, copied in this
// order. A null folder stands for the toolchain's RTOS port folder or its
// folder tag.
enum class Shared { folder, rtos_port, toolchain };
struct SharedSubfolder {
  Shared kind;
  const char* folder;  // below src
  WhenRtos when;
  bool subfolders;  // /S
};
constexpr SharedSubfolder kSharedSubfolders[] = {
    {Shared::folder, "common", WhenRtos::always, true},
    {Shared::folder, "drivers", WhenRtos::always, true},
    {Shared::folder, "quorlink", WhenRtos::always, true},
    {Shared::folder, "freertos", WhenRtos::with, false},
    {Shared::rtos_port, "freertos\\", WhenRtos::with, true},
    {Shared::toolchain, "toolchain\\", WhenRtos::always, true},
};

// The names Windows keeps for its devices, with any extension and in any
// case; the superscript digits are written in UTF-8.
constexpr const char* kDeviceNames[] = {
    "CON",         "PRN",         "AUX",         "NUL",         "COM1",        "COM2",
    "COM3",        "COM4",        "COM5",        "COM6",        "COM7",        "COM8",
    "COM9",        "LPT1",        "LPT2",        "LPT3",        "LPT4",        "LPT5",
    "LPT6",        "LPT7",        "LPT8",        "LPT9",        "CONIN$",      "CONOUT$",
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

bool applies(WhenRtos when, int use_rtos) {
  return when == WhenRtos::always || (when == WhenRtos::with) == (use_rtos == 1);
}

std::string formatted(const char* message, const std::string& argument) {
  std::string text = message;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// True when the text can reach the interpreter as one literal argument: no
// character that quoting cannot protect, and no control character, which
// no file name holds and which the host's calls would cut a path at.
bool quotable(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return text.find_first_of(kUnquotable) == std::string::npos;
}

// A project name becomes a folder and a file name on every host: it must be
// one plain component that Windows can create, that stays inside the
// package's projects folders and that no quoting needs to protect.
// True for a component that Windows cannot create as written: a device
// name, or a name whose trailing dots and blanks Windows would drop.
bool reserved_component(const std::string& component) {
  if (component.back() == ' ' || component.back() == '.') return true;
  std::string base = upper_case(component.substr(0, component.find('.')));
  for (const char* device : kDeviceNames)
    if (base == device) return true;
  return false;
}

// A project name becomes a folder and a file name on every host, and goes
// into XML project files as it is: it must be one plain component that the
// host can name and Windows can create, that stays inside the package's
// projects folders, that no quoting needs to protect and that no XML file
// takes for markup.
bool acceptable_project_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || !quotable(name) || !host_can_name(name))
    return false;
  if (name.find_first_of("\\/:*?<>|&") != std::string::npos) return false;
  return !reserved_component(name);
}

// A standalone root names a real place on every host: a drive and a
// separator (or, where the host allows it, a leading "/"), and components
// that Windows can create as written.
bool acceptable_root(const std::string& root, const PathParts& parts) {
  bool rooted = parts.drive.empty() && host_accepts_rooted_path() && root[0] == '/';
  if (parts.drive.empty() && !rooted) return false;
  if (!parts.drive.empty() && !is_separator(parts.directory[0])) return false;
  std::size_t from = parts.drive.size();
  while (from < root.size()) {
    std::size_t end = from;
    while (end < root.size() && !is_separator(root[end])) ++end;
    std::string component = root.substr(from, end - from);
    if (!component.empty() && component != "." && component != ".." &&
        reserved_component(component))
      return false;
    from = end + 1;
  }
  return true;
}

std::string command_line(const char* command, const std::string& first, const std::string& second,
                         const char* switches) {
  std::string line = std::string(command) + " " + quote_argument(first);
  if (!second.empty()) line += " " + quote_argument(second);
  if (switches[0] != '\0') line += std::string(" ") + switches;
  return line;
}

// "MD <folder>".
Step make_folder_step(const std::string& folder) {
  Step step;
  step.command_line = command_line("MD", folder, "", "");
  step.target = folder;
  return step;
}

// "COPY <source> <destination> [switches]"; the destination names the file
// made, or the folder it goes into under its own name.
Step copy_step(const std::string& source, const std::string& destination, bool into_folder,
               const char* switches) {
  Step step;
  step.command_line = command_line("COPY", source, destination, switches);
  step.source = source;
  step.target = destination;
  if (into_folder) {
    PathParts parts = split_path(source);
    step.target += "\\" + parts.file_name + parts.extension;
  }
  step.asks = std::string(switches) != "/Y";
  return step;
}

// "XCOPY <folder>\*.* <destination> <switches>", the destination written
// with or without its closing "\".
Step xcopy_step(const std::string& folder, const std::string& destination, bool closed,
                const char* switches, const std::string& failure_label = "") {
  Step step;
  step.command_line =
      command_line("XCOPY", folder + "\\*.*", closed ? destination + "\\" : destination, switches);
  step.failure_label = failure_label;
  step.source = folder;
  step.target = destination;
  std::string flags = switches;
  step.copies_tree = flags.find("/S") != std::string::npos;
  step.asks = flags.size() >= 3 && flags.compare(flags.size() - 3, 3, "/-Y") == 0;
  return step;
}

TokenList token_list(unsigned tokens, const PlaceholderValues& values) {
  TokenList list;
  for (const PlaceholderRow& row : kPlaceholders)
    if (tokens & row.bit) list.push_back({row.placeholder, values.*row.value});
  return list;
}

// The template copies: the toolchain's files, or its whole template folder.
// False, with the message in *refusal, for a subfolder name that no quoting
// can pass on as one argument.
bool plan_template_copies(const GenerationRequest& request, const ToolchainLayout& layout,
                          const std::vector<std::string>& template_subfolders,
                          const Placement& placement, std::vector<Step>* steps,
                          std::string* refusal) {
  const std::string& tpl = request.template_name;
  const std::string& project = placement.project_folder;
  if (layout.copies_whole_template) {
    // The top level of the template, then each subfolder but the projects
    // folder: in the package the project folder lies inside it, and a copy
    // with /S would read what it writes; elsewhere the projects made in the
    // package before are no part of a new project.
    steps->push_back(xcopy_step(tpl, project, false, "/-Y"));
    for (const std::string& sub : template_subfolders) {
      if (lower_case(sub) == "projects") continue;
      if (!quotable(sub)) {
        *refusal = formatted(kTemplateMessage, tpl + "\\" + sub);
        return false;
      }
      steps->push_back(xcopy_step(tpl + "\\" + sub, project + "\\" + sub, true, "/S /-Y"));
    }
  }
  for (const ProjectFile& file : layout.files) {
    std::string source = tpl + "\\" + file.path;
    std::string destination = file.path;
    replace_token(&destination, "_template_", placement.project_name);
    switch (file.copy) {
      case CopyForm::none:
        break;
      case CopyForm::confirming:
        steps->push_back(copy_step(source, project, true, "/-Y"));
        break;
      case CopyForm::plain:
        steps->push_back(copy_step(source, project, true, ""));
        break;
      case CopyForm::to_file:
        steps->push_back(copy_step(source, project + "\\" + destination, false, ""));
        break;
    }
  }
  return true;
}

void plan_application_sources(const GenerationRequest& request, const Placement& placement,
                              std::vector<Step>* steps) {
  for (const ApplicationSource& source : kApplicationSources) {
    if (!applies(source.when, request.use_rtos)) continue;
    if (source.is_main)
      steps->push_back(copy_step(source.file,
                                 placement.sources_folder + "\\" + placement.project_name + ".c",
                                 false, "/-Y"));
    else
      steps->push_back(copy_step(source.file, placement.sources_folder, true, "/-Y"));
  }
}

void plan_rewrites(const GenerationRequest& request, const ToolchainLayout& layout,
                   const DebuggerValues& debugger, const Placement& placement,
                   std::vector<Step>* steps) {
  const PlaceholderValues values = {
      placement.project_name, linker_file_name(request.device_variant, layout.linker_extension),
      debugger.debugger_tool, debugger.tool_number,
      debugger.driver_path,   debugger.use_simulator,
      debugger.use_target,
  };
  for (const ProjectFile& file : layout.files) {
    if (file.tokens == 0) continue;
    Step step;
    step.is_rewrite = true;
    step.template_path = request.template_name + "\\" + file.path;
    std::string destination = file.path;
    replace_token(&destination, "_template_", placement.project_name);
    step.destination_path = placement.project_folder + "\\" + destination;
    step.tokens = token_list(file.tokens, values);
    step.open_message = file.open_message ? file.open_message : kOpenMessage;
    steps->push_back(step);
  }
}

void plan_shared_subfolders(const GenerationRequest& request, const ToolchainLayout& layout,
                            const Placement& placement, std::vector<Step>* steps) {
  for (const SharedSubfolder& row : kSharedSubfolders) {
    if (!applies(row.when, request.use_rtos)) continue;
    std::string folder = row.folder;
    std::string label = folder;
    if (row.kind == Shared::rtos_port) {
      folder += layout.rtos_port;
      label = folder;
    } else if (row.kind == Shared::toolchain) {
      folder += layout.folder_tag;
      label = "toolchain";
    }
    steps->push_back(xcopy_step("..\\src\\" + folder, placement.package_root + "\\src\\" + folder,
                                true, row.subfolders ? "/S /Y" : "/Y", label));
  }
}

// True when the path and each of its components fit.
bool path_fits(const std::string& path) {
  if (path.size() > kMaxText) return false;
  std::size_t component = 0;
  for (char c : path) {
    component = (c == '\\' || c == '/') ? 0 : component + 1;
    if (component > kMaxComponent) return false;
  }
  return true;
}

// The texts the plan would hand to the host, each of which must fit. The
// main source file is checked too: its copy's status is never examined, so
// a name it cannot be made under would pass unnoticed.
bool fits(const Placement& placement, const std::vector<Step>& steps, std::string* refusal) {
  const std::string main_source = placement.sources_folder + "\\" + placement.project_name + ".c";
  for (const std::string* path : {&placement.package_root, &placement.project_folder,
                                  &placement.sources_folder, &main_source}) {
    if (!path_fits(*path)) {
      *refusal = formatted(kLongPathMessage, *path);
      return false;
    }
  }
  for (const Step& step : steps) {
    for (const std::string* path : {&step.template_path, &step.destination_path}) {
      if (!path_fits(*path)) {
        *refusal = formatted(kLongPathMessage, *path);
        return false;
      }
    }
    if (step.command_line.size() > kMaxText) {
      *refusal = formatted(kLongCommandMessage, step.command_line);
      return false;
    }
  }
  return true;
}

// The steps for a request whose folders are named, in their order; false,
// with the message in *refusal, when a text of the plan cannot be used.
bool plan_steps(const GenerationRequest& request, const ToolchainLayout& layout,
                const DebuggerValues& debugger, const std::vector<std::string>& template_subfolders,
                const Placement& placement, std::vector<Step>* steps, std::string* refusal) {
  steps->push_back(make_folder_step(placement.project_folder));
  steps->push_back(make_folder_step(placement.sources_folder));
  for (const char* extra : layout.extra_folders)
    steps->push_back(make_folder_step(placement.project_folder + "\\" + extra));
  if (!plan_template_copies(request, layout, template_subfolders, placement, steps, refusal))
    return false;
  plan_application_sources(request, placement, steps);
  plan_rewrites(request, layout, debugger, placement, steps);
  if (request.project_option == kProjectStandalone)
    plan_shared_subfolders(request, layout, placement, steps);
  return fits(placement, *steps, refusal);
}

// The template's subfolders, in listing order, for a toolchain that copies
// its whole template folder; the planner itself reads no disk.
std::vector<std::string> template_subfolders(const GenerationRequest& request,
                                             const ToolchainLayout& layout) {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  if (layout.copies_whole_template && list_folder(request.template_name, &entries))
    for (const FolderEntry& entry : entries)
      if (entry.is_folder && entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

bool is_file_copy(const Step& step) { return step.command_line.compare(0, 5, "COPY ") == 0; }

// A copy made to overwrite without asking: its closing "/-Y" becomes "/Y",
// and a COPY without a switch gets one.
void overwrite_without_asking(Step* step) {
  std::string& line = step->command_line;
  if (line.size() >= 4 && line.compare(line.size() - 4, 4, " /-Y") == 0)
    line.replace(line.size() - 3, 3, "/Y");
  else
    line += " /Y";
  step->asks = false;
}

// True when `inner` is `outer` or lies below it, compared as the host's
// file system compares names (on Windows without regard to the case of any
// letter, on POSIX of A to Z), "\" and "/" alike.
bool lies_within(const std::string& inner, const std::string& outer) {
  std::string a = host_case_folded(inner);
  std::string b = host_case_folded(outer);
  while (b.size() > 1 && is_separator(b.back())) b.pop_back();
  if (a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i] && !(is_separator(a[i]) && is_separator(b[i]))) return false;
  return a.size() == b.size() || is_separator(a[b.size()]) || is_separator(b.back());
}

// The files an XCOPY copies, as paths below its source folder, in its order.
void files_copied(const std::string& folder, const std::string& below, bool tree,
                  std::vector<std::string>* files) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder + below, &entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string path = below + "\\" + entry.name;
    if (!entry.is_folder)
      files->push_back(path);
    else if (tree)
      files_copied(folder, path, true, files);
  }
}

// The first path of the plan that the host's own commands cannot use, or
// an empty text: every file, folder and template that a step names or that
// an XCOPY copies.
std::string first_path_too_long(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::vector<std::string> paths = {step.source, step.target, step.template_path,
                                      step.destination_path};
    if (!step.is_rewrite && !is_file_copy(step) && !step.source.empty()) {
      std::vector<std::string> below;
      files_copied(step.source, "", step.copies_tree, &below);
      for (const std::string& file : below) {
        paths.push_back(step.source + file);
        paths.push_back(step.target + file);
      }
    }
    for (const std::string& path : paths)
      if (!path.empty() && host_path_too_long(path)) return path;
  }
  return "";
}

// The tests of a plan that need the disk: a standalone root must lie
// outside the package it is made from, the project folder must not exist
// yet (unless the run is forced), and the host must be able to use every
// path.
bool fits_the_disk(const GenerationRequest& request, const Placement& placement,
                   const std::vector<Step>& steps, const RunOptions& options,
                   std::string* refusal) {
  if (request.project_option == kProjectStandalone &&
      lies_within(host_full_path(placement.package_root), host_full_path(".."))) {
    *refusal = formatted(kPathMessage, lower_case(host_typed_path(request.project_path)));
    return false;
  }
  if (!options.force && host_path_exists(placement.project_folder)) {
    *refusal = formatted(kExistsMessage, placement.project_folder);
    return false;
  }
  std::string too_long = first_path_too_long(steps);
  if (!too_long.empty()) {
    *refusal = formatted(kLongPathMessage, too_long);
    return false;
  }
  return true;
}

}  // namespace

std::string quote_argument(const std::string& argument) {
  if (argument.find_first_of(kSpecialCharacters) == std::string::npos) return argument;
  // Trailing backslashes stay outside the quotes: before a closing quote
  // they would escape it for programs that parse their own command line.
  std::size_t body = argument.find_last_not_of('\\') + 1;
  return "\"" + argument.substr(0, body) + "\"" + argument.substr(body);
}

std::string linker_file_name(int device_variant, const char* extension) {
  const char* base = "QNVxxR128_flash";
  if (device_variant == kDevice64k) base = "QNVxxR64_flash";
  if (device_variant == kDevice256k) base = "QNVxxR256_flash";
  return std::string(base) + extension;
}

std::vector<std::string> placeholders_of(unsigned tokens) {
  std::vector<std::string> names;
  for (const PlaceholderRow& row : kPlaceholders)
    if (tokens & row.bit) names.push_back(row.placeholder);
  return names;
}

std::vector<std::string> application_sources(int use_rtos) {
  std::vector<std::string> files;
  for (const ApplicationSource& source : kApplicationSources)
    if (applies(source.when, use_rtos)) files.push_back(source.file);
  return files;
}

std::vector<std::string> shared_subfolders(const ToolchainLayout& layout, int use_rtos) {
  std::vector<std::string> folders;
  for (const SharedSubfolder& row : kSharedSubfolders) {
    if (!applies(row.when, use_rtos)) continue;
    std::string folder = row.folder;
    if (row.kind == Shared::rtos_port) folder += layout.rtos_port;
    if (row.kind == Shared::toolchain) folder += layout.folder_tag;
    folders.push_back(folder);
  }
  return folders;
}

bool name_folders(const GenerationRequest& request, Placement* placement, std::string* refusal) {
  if (request.project_option == kProjectStandalone) {
    std::string path = lower_case(host_typed_path(request.project_path));
    PathParts parts = split_path(path);
    std::string root = parts.drive + parts.directory + parts.file_name;
    if (parts.directory.empty() || parts.file_name.empty() || !quotable(path) ||
        !host_can_name(path) || !acceptable_root(root, parts)) {
      *refusal = formatted(kPathMessage, path);
      return false;
    }
    placement->package_root = root;
    placement->project_name = request.project_name;
  } else {
    placement->package_root = "..";
    placement->project_name = lower_case(request.project_name);
  }
  if (!acceptable_project_name(request.project_name)) {
    *refusal = formatted(kNameMessage, request.project_name);
    return false;
  }
  if (!quotable(request.template_name)) {
    *refusal = formatted(kTemplateMessage, request.template_name);
    return false;
  }
  placement->project_folder = placement->package_root + "\\build\\" + request.template_name +
                              "\\projects\\" + placement->project_name;
  placement->sources_folder =
      placement->package_root + "\\src\\projects\\" + placement->project_name;
  return true;
}

bool plan_generation(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger,
                     const std::vector<std::string>& template_subfolders, std::vector<Step>* steps,
                     std::string* refusal) {
  Placement placement;
  return name_folders(request, &placement, refusal) &&
         plan_steps(request, layout, debugger, template_subfolders, placement, steps, refusal);
}

int report_failure(const char* message, const std::string& argument) {
  write_err(formatted(message, argument));
  wait_for_key();
  return 1;
}

int run_steps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kept) continue;
    if (!step.is_rewrite) {
      int status = host_run_command(step.command_line);
      if (!step.failure_label.empty() && status != 0)
        return report_failure(kCopyMessage, step.failure_label);
      continue;
    }
    switch (rewrite_template(step.template_path, step.destination_path, step.tokens)) {
      case RewriteStatus::done:
        break;
      case RewriteStatus::template_not_opened:
        return report_failure(kOpenMessage, step.template_path);
      case RewriteStatus::destination_not_opened:
        return report_failure(step.open_message, step.destination_path);
      case RewriteStatus::template_not_read:
        return report_failure(kReadMessage, step.template_path);
      case RewriteStatus::destination_not_written:
        return report_failure(kWriteMessage, step.destination_path);
    }
  }
  return 0;
}

void print_plan(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kept) {
      write_out_line("KEEP " + step.target);
    } else if (step.is_rewrite) {
      write_out_line("REWRITE " + step.template_path + " -> " + step.destination_path);
      for (const Token& token : step.tokens)
        write_out_line("  " + token.placeholder + " = " + token.value);
    } else {
      write_out_line(step.command_line);
    }
  }
}

int generate_project(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger, const RunOptions& options) {
  Placement placement;
  std::vector<Step> steps;
  std::string refusal;
  if (!name_folders(request, &placement, &refusal) ||
      !plan_steps(request, layout, debugger, template_subfolders(request, layout), placement,
                  &steps, &refusal) ||
      !fits_the_disk(request, placement, steps, options, &refusal))
    return report_failure("%s", refusal);
  for (Step& step : steps) {
    if (!step.asks) continue;
    if (options.force)
      overwrite_without_asking(&step);
    else if (options.unattended && is_file_copy(step) && host_path_exists(step.target))
      step.kept = true;
  }
  if (options.dry_run) {
    print_plan(steps);
    return 0;
  }
  return run_steps(steps);
}
