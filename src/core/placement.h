// Placement and steps: where a project goes, and the steps of its
// generation in their order, each written as the command line it runs
// (placement.cc). Pure: no disk is read. Tested by tests/placement_test.cc.
#ifndef MAKEPROJECT_CORE_PLACEMENT_H_
#define MAKEPROJECT_CORE_PLACEMENT_H_

#include <string>
#include <vector>

#include "core/generation.h"
#include "core/rewrite.h"
#include "core/toolchain_layout.h"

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

// How a copy treats a file that is there already where it writes; this
// also decides the switch that ends its command line. A plan's copies ask,
// or replace (the shared subfolders); the run fits them to its options
// before they run, and so makes the kept and shared forms, and a copy the
// user has answered Yes to replaces.
enum class Overwrite {
  replaces,      // "/Y": overwritten without a question
  asks,          // "/-Y": the command asks
  asks_plain,    // a COPY that asks, with no switch written
  kept,          // a COPY written with "/-Y", left out when its file
                 // exists by the time it runs: nobody is there to answer
  kept_plain,    // the same, written without a switch
  shared_kept,   // a COPY "/-Y" of a shared file into a root that has its
                 // folder: left out when its file exists by the time it
                 // runs, without a word where the file holds the same
                 // bytes, else as kept
  shared_asked,  // the same, but where the file there holds other bytes
                 // the run asks about it itself, in XCOPY's words: run
                 // with /Y after Yes or All (which answers for the rest of
                 // its subfolder's copy), left out after No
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
  // A copy: what becomes of a file that is there already where it writes.
  Overwrite overwrite = Overwrite::replaces;
  bool into_folder = false;   // a COPY whose line names the target's folder,
                              // the file keeping its name
  bool closed = false;        // an XCOPY whose line ends its target with "\"
  std::string failure_label;  // a command: its status ends the generation when
                              // set, naming this subfolder
  TokenList tokens;           // a rewrite: its placeholders and values
  // A rewrite: the message when its target cannot be opened.
  const char* open_message = nullptr;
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

#endif  // MAKEPROJECT_CORE_PLACEMENT_H_
