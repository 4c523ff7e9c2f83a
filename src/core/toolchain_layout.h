// The toolchain's tables: the records in which a generator describes its
// toolchain (its files, how each is copied, its token sets, its folders),
// and the tables that every toolchain shares: the placeholders in their
// order, the application sources, the shared source subfolders and the
// linker file names (toolchain_layout.cc). Tested by
// tests/placement_test.cc (the plans made of them, the linker names) and
// tests/package_check_e2e_test.cc (what --check looks for).
#ifndef MAKEPROJECT_CORE_TOOLCHAIN_LAYOUT_H_
#define MAKEPROJECT_CORE_TOOLCHAIN_LAYOUT_H_

#include <string>
#include <vector>

#include "core/rewrite.h"

// The placeholders, each a bit of a file's token set. Every token list
// applies its placeholders in this order.
enum Placeholder : unsigned {
  kTemplate = 1u << 0,         // "_template_": the project name
  kLinker = 1u << 1,           // "_linker_": the linker file name
  kDebuggerTool = 1u << 2,     // "_debuggertool_": the debugger ID
  kDebuggerToolNum = 1u << 3,  // "_debuggertoolnum_"
  kDebuggerToolDrv = 1u << 4,  // "_debuggertooldrv_"
  kUseSimulator = 1u << 5,     // "_usesimulator_"
  kUseTarget = 1u << 6,        // "_usetarget_"
};

// The values of the placeholders that a generator chooses itself.
struct DebuggerValues {
  std::string debugger_tool;
  std::string tool_number;
  std::string driver_path;
  std::string use_simulator;
  std::string use_target;
  std::string name = {};  // the --debugger name of the choice, as the answers
                          // file keeps it; empty where none is asked
};

// How a template file is copied before the rewrites.
enum class CopyForm {
  none,        // not copied: made by its rewrite alone
  confirming,  // COPY <file> <project folder> /-Y
  plain,       // COPY <file> <project folder>
  to_file,     // COPY <file> <destination file>
};

// One file of a template folder.
struct ProjectFile {
  const char* path;  // below the template folder, "\"-separated; the
                     // same below the project folder, where a
                     // "_template_" in it stands for the project name
  CopyForm copy;
  unsigned tokens;           // Placeholder bits; 0: not rewritten
  const char* open_message;  // when the destination cannot be opened;
                             // nullptr: "Impossible to open '%s'\n"
};

struct ToolchainLayout {
  const char* linker_extension;            // ".icf", ".ld", ".scf"
  const char* rtos_port;                   // below src\freertos
  const char* folder_tag;                  // below src\toolchain
  std::vector<const char*> extra_folders;  // below the project folder, in order
  bool copies_whole_template;              // the template folder is copied with XCOPY
  std::vector<ProjectFile> files;
  // The characters that the toolchain's files cannot carry in a project
  // name, which is refused with them, and the line after the refusal that
  // says why; none when empty.
  const char* name_refused = "";
  const char* name_refused_reason = "";
};

// The linker file name for a device variant, with the toolchain's extension.
std::string linker_file_name(int device_variant, const char* extension);

// The placeholders of a token set (Placeholder bits), in token-list order.
std::vector<std::string> placeholders_of(unsigned tokens);

// The token list of a token set (Placeholder bits), in token-list order,
// with one generation's values: the project name for "_template_", the
// linker file for "_linker_", the generator's for the debugger's.
TokenList token_list(unsigned tokens, const std::string& project_name,
                     const std::string& linker_file, const DebuggerValues& debugger);

// The application sources that a project copies from the working directory,
// in copy order, the main source first.
std::vector<std::string> application_sources(int use_rtos);

// One shared source subfolder of a standalone project.
struct SharedSubfolder {
  std::string folder;  // below src
  std::string label;   // what a failed copy of it names: the folder, but
                       // "toolchain" for the toolchain's support folder
  bool tree = true;    // copied with its subfolders (/S)
};

// The shared source subfolders that a standalone project copies, in copy
// order: "common", "drivers", "quorlink", with the RTOS "freertos" (its own
// files only) and "freertos\<port>", last "toolchain\<tag>".
std::vector<SharedSubfolder> shared_subfolders(const ToolchainLayout& layout, int use_rtos);

#endif  // MAKEPROJECT_CORE_TOOLCHAIN_LAYOUT_H_
