// Project placement and the planned steps of every generation; the pure
// half of the core, which reads no disk (execution.cc runs the plan).
//
// name_folders works out where the project goes; plan_generation tests the
// request and lists every step in order: folder creation, the toolchain's
// template copies, the application sources, the toolchain's rewrites and,
// for a standalone project, the copies of the package's shared source
// subfolders. Each step records its kind, what it reads and what it makes;
// command_line writes its command from that record. Nothing runs until the
// whole list stands and every name, path and line in it has passed its
// test, so a refused request leaves the disk as it was. A project name is
// tested as a folder and file name, then against the characters that the
// toolchain's files cannot carry. Tested by tests/placement_test.cc.
#include "core/placement.h"

#include "core/messages.h"
#include "platform/host.h"

namespace {

// Characters the Windows interpreter gives a meaning of its own outside
// double quotes.
constexpr const char* kSpecialCharacters = " \t&|<>^(),;=!'+~[]{}`";

// Characters that no quoting protects: "%" is expanded even inside double
// quotes, and a double quote ends them.
constexpr const char* kUnquotable = "%\"";

// The names Windows keeps for its devices, with any extension and in any
// case; the superscript digits are written in UTF-8.
constexpr const char* kWindowsDeviceNames[] = {
    "CON",         "PRN",         "AUX",         "NUL",         "COM1",        "COM2",
    "COM3",        "COM4",        "COM5",        "COM6",        "COM7",        "COM8",
    "COM9",        "LPT1",        "LPT2",        "LPT3",        "LPT4",        "LPT5",
    "LPT6",        "LPT7",        "LPT8",        "LPT9",        "CONIN$",      "CONOUT$",
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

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

// True for a component that Windows cannot create as written: a device
// name, or a name whose trailing dots and blanks Windows would drop.
bool reserved_component(const std::string& component) {
  if (component.back() == ' ' || component.back() == '.') return true;
  std::string base = upper_case(component.substr(0, component.find('.')));
  for (const char* device : kWindowsDeviceNames)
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

// Why a refused standalone path was refused, as a line of its own, where it
// does not begin at a root (a drive and a separator, or a separator): it
// must be absolute, and a leading "~", which a shell would expand, is no
// home folder here. Empty for an empty path and for every other refusal.
std::string not_absolute_reason(const std::string& path, const PathParts& parts) {
  if (path.empty()) return "";
  bool from_root = parts.drive.empty()
                       ? is_separator(path[0])
                       : !parts.directory.empty() && is_separator(parts.directory[0]);
  if (from_root) return "";
  if (path[0] == '~') return kTildeReason;
  return host_accepts_rooted_path() ? kNotAbsoluteReason : kNotAbsoluteReasonWindows;
}

// "MD <folder>".
Step make_folder_step(const std::string& folder) {
  Step step;
  step.kind = StepKind::make_folder;
  step.target = folder;
  return step;
}

// A COPY of the file `source` to `destination`: the file made, or the
// folder it goes into under its own name.
Step copy_step(const std::string& source, const std::string& destination, bool into_folder,
               Overwrite overwrite) {
  Step step;
  step.kind = StepKind::copy_file;
  step.source = source;
  step.target = destination;
  step.into_folder = into_folder;
  if (into_folder) {
    PathParts parts = split_path(source);
    step.target += "\\" + parts.file_name + parts.extension;
  }
  step.overwrite = overwrite;
  return step;
}

// An XCOPY of the folder's files, with its subfolders for a tree, into
// `destination`, written with or without its closing "\".
Step xcopy_step(const std::string& folder, const std::string& destination, bool closed, bool tree,
                Overwrite overwrite, const std::string& failure_label = "") {
  Step step;
  step.kind = tree ? StepKind::copy_tree : StepKind::copy_folder;
  step.source = folder;
  step.target = destination;
  step.closed = closed;
  step.overwrite = overwrite;
  step.failure_label = failure_label;
  return step;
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
    steps->push_back(xcopy_step(tpl, project, false, false, Overwrite::asks));
    for (const std::string& sub : template_subfolders) {
      if (lower_case(sub) == "projects") continue;
      if (!quotable(sub)) {
        *refusal = formatted(kTemplateMessage, tpl + "\\" + sub);
        return false;
      }
      steps->push_back(
          xcopy_step(tpl + "\\" + sub, project + "\\" + sub, true, true, Overwrite::asks));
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
        steps->push_back(copy_step(source, project, true, Overwrite::asks));
        break;
      case CopyForm::plain:
        steps->push_back(copy_step(source, project, true, Overwrite::asks_plain));
        break;
      case CopyForm::to_file:
        steps->push_back(
            copy_step(source, project + "\\" + destination, false, Overwrite::asks_plain));
        break;
    }
  }
  return true;
}

void plan_application_sources(const GenerationRequest& request, const Placement& placement,
                              std::vector<Step>* steps) {
  const std::vector<std::string> files = application_sources(request.use_rtos);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == 0)  // the main source, copied as <name>.c
      steps->push_back(copy_step(files[i],
                                 placement.sources_folder + "\\" + placement.project_name + ".c",
                                 false, Overwrite::asks));
    else
      steps->push_back(copy_step(files[i], placement.sources_folder, true, Overwrite::asks));
  }
}

void plan_rewrites(const GenerationRequest& request, const ToolchainLayout& layout,
                   const DebuggerValues& debugger, const Placement& placement,
                   std::vector<Step>* steps) {
  const std::string linker = linker_file_name(request.device_variant, layout.linker_extension);
  for (const ProjectFile& file : layout.files) {
    if (file.tokens == 0) continue;
    Step step;
    step.kind = StepKind::rewrite;
    step.source = request.template_name + "\\" + file.path;
    std::string destination = file.path;
    replace_token(&destination, "_template_", placement.project_name);
    step.target = placement.project_folder + "\\" + destination;
    step.tokens = token_list(file.tokens, placement.project_name, linker, debugger);
    step.open_message = file.open_message ? file.open_message : kOpenMessage;
    steps->push_back(step);
  }
}

void plan_shared_subfolders(const GenerationRequest& request, const ToolchainLayout& layout,
                            const Placement& placement, std::vector<Step>* steps) {
  for (const SharedSubfolder& shared : shared_subfolders(layout, request.use_rtos))
    steps->push_back(xcopy_step("..\\src\\" + shared.folder,
                                placement.package_root + "\\src\\" + shared.folder, true,
                                shared.tree, Overwrite::replaces, shared.label));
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
    if (step.kind == StepKind::rewrite) {
      for (const std::string* path : {&step.source, &step.target}) {
        if (!path_fits(*path)) {
          *refusal = formatted(kLongPathMessage, *path);
          return false;
        }
      }
    }
    std::string line = command_line(step);
    if (line.size() > kMaxText) {
      *refusal = formatted(kLongCommandMessage, line);
      return false;
    }
  }
  return true;
}

// The switch a copy's line ends with; none for a COPY that asks in its
// own way.
const char* overwrite_switch(Overwrite overwrite) {
  switch (overwrite) {
    case Overwrite::replaces:
      return "/Y";
    case Overwrite::asks_plain:
    case Overwrite::kept_plain:
      return "";
    case Overwrite::asks:
    case Overwrite::kept:
    case Overwrite::shared_kept:
    case Overwrite::shared_asked:
      break;
  }
  return "/-Y";
}

}  // namespace

std::string quote_argument(const std::string& argument) {
  if (argument.find_first_of(kSpecialCharacters) == std::string::npos) return argument;
  // Trailing backslashes stay outside the quotes: before a closing quote
  // they would escape it for programs that parse their own command line.
  std::size_t body = argument.find_last_not_of('\\') + 1;
  return "\"" + argument.substr(0, body) + "\"" + argument.substr(body);
}

std::string command_line(const Step& step) {
  const std::string overwrite = overwrite_switch(step.overwrite);
  switch (step.kind) {
    case StepKind::make_folder:
      return "MD " + quote_argument(step.target);
    case StepKind::copy_file: {
      std::string destination =
          step.into_folder ? step.target.substr(0, step.target.rfind('\\')) : step.target;
      std::string line = "COPY " + quote_argument(step.source) + " " + quote_argument(destination);
      return overwrite.empty() ? line : line + " " + overwrite;
    }
    case StepKind::copy_folder:
    case StepKind::copy_tree:
      return "XCOPY " + quote_argument(step.source + "\\*.*") + " " +
             quote_argument(step.closed ? step.target + "\\" : step.target) + " " +
             (step.kind == StepKind::copy_tree ? "/S " : "") + overwrite;
    case StepKind::rewrite:
      break;
  }
  return "";
}

bool name_folders(const GenerationRequest& request, Placement* placement, std::string* refusal) {
  if (request.project_option == kProjectStandalone) {
    std::string path = host_typed_path(request.project_path);
    PathParts parts = split_path(path);
    std::string root = parts.drive + parts.directory + parts.file_name;
    if (parts.directory.empty() || parts.file_name.empty() || !quotable(path) ||
        !host_can_name(path) || !acceptable_root(root, parts)) {
      *refusal = formatted(kPathMessage, path) + not_absolute_reason(path, parts);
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

bool plan_steps(const GenerationRequest& request, const ToolchainLayout& layout,
                const DebuggerValues& debugger, const std::vector<std::string>& template_subfolders,
                const Placement& placement, std::vector<Step>* steps, std::string* refusal) {
  if (request.project_name.find_first_of(layout.name_refused) != std::string::npos) {
    *refusal = formatted(kNameMessage, request.project_name) + layout.name_refused_reason + "\n";
    return false;
  }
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

bool plan_generation(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger,
                     const std::vector<std::string>& template_subfolders, std::vector<Step>* steps,
                     std::string* refusal) {
  Placement placement;
  return name_folders(request, &placement, refusal) &&
         plan_steps(request, layout, debugger, template_subfolders, placement, steps, refusal);
}
