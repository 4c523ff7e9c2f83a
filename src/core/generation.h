// The generation core: what the project generators share.
//
// A generator describes its toolchain as plain tables (a ToolchainLayout:
// its template files and how each is copied and rewritten, its extra
// folders, its RTOS port folder and folder tag) and hands them, with the
// request and its placeholder values, to generate_project. The core names
// the folders, tests the request, builds the complete list of steps (the
// command lines and rewrites, in order) and runs it, stopping at the first
// failure exit. Building the steps touches no disk, so the order of the
// command lines can be tested on its own.
#ifndef MAKEPROJECT_CORE_GENERATION_H_
#define MAKEPROJECT_CORE_GENERATION_H_

#include <cstddef>
#include <string>
#include <vector>

// The toolchains, numbered as the wizard's kinds; the toolchain table has
// one row a kind, in this order.
enum ToolchainKind {
  kToolchainIar = 1,
  kToolchainBf = 2,
  kToolchainXw = 3,
  kToolchainUv = 4,
  kToolchainAt = 5,
  kToolchainCmake = 6,
};

// How many toolchains there are: the kinds run from 1 to the last.
constexpr int kToolchainCount = kToolchainCmake;

// The project options of the wizard.
enum ProjectOption {
  kProjectInPackage = 1,   // in the driver package's own folders
  kProjectStandalone = 2,  // a new package tree at a typed path
};

// The device variants; the dialogue offers kDevice256k alone, --device
// any of them.
enum DeviceVariant {
  kDevice128k = 1,
  kDevice64k = 2,
  kDevice256k = 3,
};

// What the wizard hands to a generator, in this order.
struct GenerationRequest {
  int toolchain_kind = 0;     // from 1; the dispatch has used it already
  int debugger_choice = 0;    // as typed (kinds 1 and 4), else 0
  int device_variant = 0;     // a DeviceVariant
  int project_option = 0;     // a ProjectOption
  std::string template_name;  // the template folder, lower case
  std::string project_name;   // as typed
  std::string project_path;   // as typed for a standalone project, else empty
  int use_rtos = 0;           // 1 for a FreeRTOS template folder
};

// Longest path or command line the program builds or runs.
constexpr std::size_t kMaxText = 999;
// Longest file or folder name that Windows and the common POSIX file systems
// hold.
constexpr std::size_t kMaxComponent = 255;

// --- Placeholders and the rewrite -------------------------------------------

// One placeholder of a token list and the value put in for it.
struct Token {
  std::string placeholder;
  std::string value;
};
using TokenList = std::vector<Token>;

// Replaces every occurrence of placeholder in *line by value, left to right;
// an inserted value is never searched again for the same placeholder.
void replace_token(std::string* line, const std::string& placeholder, const std::string& value);

enum class RewriteStatus {
  done,
  template_not_opened,
  destination_not_opened,
  template_not_read,        // a read of the template failed
  destination_not_written,  // a write or the close of the destination failed
};

// Writes the template to the destination with the token list applied in
// its order, as if each line were rewritten whole by replace_token, token
// after token (a value put in by one token is searched by the later ones,
// never by its own), but streaming: memory stays flat in the size of the
// template and of its lines. The file is written into a temporary file
// that takes the destination's place only when the whole template was read
// and written: any failure leaves the destination as it was.
RewriteStatus rewrite_template(const std::string& template_path,
                               const std::string& destination_path, const TokenList& tokens);

// --- The toolchain's tables ---------------------------------------------------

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

// The application sources that a project copies from the working directory,
// in copy order, the main source first.
std::vector<std::string> application_sources(int use_rtos);

// The shared source subfolders that a standalone project copies, below src
// and in copy order: "common", "drivers", "quorlink", with the RTOS
// "freertos" and "freertos\<port>", last "toolchain\<tag>".
std::vector<std::string> shared_subfolders(const ToolchainLayout& layout, int use_rtos);

// --- Failure messages ----------------------------------------------------------

// Each with one "%s" for what it names.
constexpr const char* kOpenMessage = "Impossible to open '%s'\n";
constexpr const char* kReadMessage = "Impossible to read '%s'\n";
constexpr const char* kWriteMessage = "Impossible to write '%s'\n";
constexpr const char* kCopyMessage = "Impossible to copy '%s' subfolder\n";
constexpr const char* kCopyTargetMessage = "Impossible to copy '%s'\n";
constexpr const char* kPathMessage = "Wrong project path and name '%s' \n";
// The line after kPathMessage for a path that does not begin at a root:
// on a host that takes a leading "/", on Windows, and for one that begins
// with the shell's "~".
constexpr const char* kNotAbsoluteReason =
    "The path must be absolute, from / or a drive: /home/me/work/Blinky, say.\n";
constexpr const char* kNotAbsoluteReasonWindows =
    "The path must be absolute, from a drive: C:\\work\\Blinky, say.\n";
constexpr const char* kTildeReason =
    "The path must be absolute; makeproject does not expand ~, so type your home folder in full.\n";
constexpr const char* kNameMessage = "Wrong project name '%s'\n";
constexpr const char* kTemplateMessage = "Wrong template name '%s'\n";
constexpr const char* kLongPathMessage = "Path too long '%s'\n";
constexpr const char* kLongCommandMessage = "Command line too long '%s'\n";
// With the way out on a line of its own.
constexpr const char* kExistsMessage =
    "Project already exists '%s'\n"
    "Remove that folder, or run makeproject again with --force to make the project anew.\n";
constexpr const char* kReadOnlyMessage = "Package root not writable '%s'\n";
// Before the line of a failed copy: the file (or source folder) it was
// copying, and where to.
constexpr const char* kWhileCopyingMessage = "While copying '%s' to '%s'\n";
// A source reached through a link, named as the package holds it.
constexpr const char* kLinkOutsideMessage =
    "Link leads outside the package '%s'\n"
    "Copy the package with its links resolved, or run makeproject again with --follow-links.\n";
constexpr const char* kLinkLoopMessage = "Link loop '%s'\n";
// On standard output, while another run holds the folder this run shares
// with it.
constexpr const char* kWaitingMessage = "Waiting for another run in '%s'\n";
// After a failure's message, or alone after an interruption, when the run
// had made anything.
constexpr const char* kRemovedMessage =
    "The partial project was removed; nothing of this run is left.\n";

// The message with its "%s" replaced by the argument; with two, each "%s"
// in turn by its own.
std::string formatted(const char* message, const std::string& argument);
std::string formatted(const char* message, const std::string& first, const std::string& second);

// --- Placement and steps --------------------------------------------------------

// Where the project goes.
struct Placement {
  std::string project_name;    // lower case in the package, as typed standalone
  std::string package_root;    // ".." or the standalone root
  std::string project_folder;  // <root>\build\<template>\projects\<name>
  std::string sources_folder;  // <root>\src\projects\<name>
};

// What a step does, and so what it makes.
enum class StepKind {
  make_folder,  // MD <target>
  copy_file,    // COPY <source> <target>: the file <target>
  copy_folder,  // XCOPY <source>\*.* <target>: the folder's files into <target>
  copy_tree,    // XCOPY <source>\*.* <target> /S: its files and subfolders
  rewrite,      // the template <source> written to <target> with the tokens
};

// One step of a generation. A command's line is written from this record
// (command_line), never read back from text.
struct Step {
  StepKind kind = StepKind::make_folder;
  std::string source;         // the file or folder a copy reads, a rewrite's
                              // template; empty for MD
  std::string target;         // what the step makes: the folder MD makes, the
                              // file COPY makes, the folder XCOPY fills, the
                              // file a rewrite writes
  bool asks = false;          // a copy that asks before it overwrites ("/-Y",
                              // or COPY without a switch); else "/Y"
  bool no_switch = false;     // a COPY that asks with no "/-Y" written
  bool into_folder = false;   // a COPY whose line names the target's folder,
                              // the file keeping its name
  bool closed = false;        // an XCOPY whose line ends its target with "\"
  std::string failure_label;  // a command: its status ends the generation when
                              // set, naming this subfolder
  bool kept = false;          // a COPY that asks, left out when its file
                              // exists by the time it runs: nobody is there
                              // to answer
  bool left_if_same = false;  // a COPY of a shared file into a root that has
                              // the folder, left out without a question when
                              // its file holds the same bytes by the time it
                              // runs
  bool asked_first = false;   // a COPY the run asks about itself, in XCOPY's
                              // words, when its file exists by the time it
                              // runs: run with /Y after Yes or All (which
                              // answers for the rest of its subfolder's
                              // copy), left out after No
  TokenList tokens;           // a rewrite: its placeholders and values
  // A rewrite: the message when its target cannot be opened.
  const char* open_message = nullptr;
};

// How a generation runs beyond its request; the dialogue's way by default.
struct RunOptions {
  bool unattended = false;  // nobody answers: a copy that would ask keeps
                            // its existing file
  bool force = false;       // over an existing project folder; every copy
                            // that would ask overwrites (/Y)
  bool dry_run = false;     // print the plan instead of running it
  bool follow_links = false;  // links among the sources may lead out of the
                              // package
};

// Puts an argument in double quotes when it holds a blank or a character
// that the command interpreter treats specially; a plain one stays bare.
std::string quote_argument(const std::string& argument);

// The command line of a step as the host runs it ("MD", "COPY" or "XCOPY"
// with its arguments quoted and its switches); empty for a rewrite.
std::string command_line(const Step& step);

// Names the folders of the request. A refused request yields false and the
// failure message, already formatted, in *refusal.
bool name_folders(const GenerationRequest& request, Placement* placement, std::string* refusal);

// All steps of a generation in their order, from the request, the
// toolchain's tables and the names of the template folder's subfolders in
// listing order (which a whole-template copy names one by one). False, with
// the failure message in *refusal, when the request is refused before any
// command runs.
bool plan_generation(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger,
                     const std::vector<std::string>& template_subfolders, std::vector<Step>* steps,
                     std::string* refusal);

// The same for a request whose folders are named already.
bool plan_steps(const GenerationRequest& request, const ToolchainLayout& layout,
                const DebuggerValues& debugger, const std::vector<std::string>& template_subfolders,
                const Placement& placement, std::vector<Step>* steps, std::string* refusal);

// --- Running a plan ------------------------------------------------------------

// The failure exit: the message on standard error with its "%s" replaced by
// the argument, then wait_for_key; returns 1.
int report_failure(const char* message, const std::string& argument);

// Writes the plan to standard output: each command line as it would run,
// each rewrite as "REWRITE <template> -> <destination>" with its
// placeholder values, each kept copy as "KEEP <file>", and each shared
// file left as it is, its bytes the package's, as "SAME <file>".
void print_plan(const std::vector<Step>& steps);

// What every generator does: plan, test the plan against the disk (the
// project folder, a standalone root inside the package, the host's path
// limit, a package root that cannot be written), then run it or print it.
// Returns the exit status.
int generate_project(const GenerationRequest& request, const ToolchainLayout& layout,
                     const DebuggerValues& debugger, const RunOptions& options);

#endif  // MAKEPROJECT_CORE_GENERATION_H_
