// CrossWorks projects: the whole template folder is copied, and its project
// file gets the name and the linker file.
#include "toolchains/toolchains.h"

namespace {

const ToolchainLayout kXw = {
    ".ld",         // linker file extension
    "gcc",         // RTOS port folder
    "xw",          // folder tag
    {"Settings"},  // extra folders
    true,          // copies the whole template folder
    {
        {"project.hzp", CopyForm::none, kTemplate | kLinker, nullptr},
    },
};

// No debugger question.
const Toolchain kXwToolchain = {
    "CrossWorks",               // display name
    "[%2d] CrossWorks (%s)\n",  // menu line
    3,                          // tag order
    &kXw,                       // layout
    generate_xw_project,        // generator
    {},                         // debuggers
};

}  // namespace

const Toolchain& xw_toolchain() { return kXwToolchain; }

const ToolchainLayout& xw_layout() { return kXw; }

int generate_xw_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kXw, DebuggerValues(), options);
}
