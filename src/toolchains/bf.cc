// Brightforge projects: three project files and, in Settings\Debugger, three
// launch configurations named after the project; all six get the name, the
// build settings also the linker file.
#include "toolchains/toolchains.h"

namespace {

const ToolchainLayout kBf = {
    ".ld",                               // linker file extension
    "gcc",                               // RTOS port folder
    "bf",                                // folder tag
    {"Settings", "Settings\\Debugger"},  // extra folders
    false,                               // copies the whole template folder
    {
        {".project", CopyForm::confirming, kTemplate, nullptr},
        {".cproject", CopyForm::confirming, kTemplate | kLinker, nullptr},
        {"ReferencedRSESystems.xml", CopyForm::plain, kTemplate, nullptr},
        {"Settings\\Debugger\\_template__FLASH_Segger_J-Link_Trace.launch", CopyForm::to_file,
         kTemplate, nullptr},
        {"Settings\\Debugger\\_template__FLASH_PnE_U-MultiLink.launch", CopyForm::to_file,
         kTemplate, nullptr},
        {"Settings\\Debugger\\_template__FLASH_Pyxlink.launch", CopyForm::to_file, kTemplate,
         nullptr},
    },
};

// No debugger question.
const Toolchain kBfToolchain = {
    "Brightforge",               // display name
    "[%2d] Brightforge (%s)\n",  // menu line
    2,                           // tag order
    &kBf,                        // layout
    generate_bf_project,         // generator
    {},                          // debuggers
};

}  // namespace

const Toolchain& bf_toolchain() { return kBfToolchain; }

const ToolchainLayout& bf_layout() { return kBf; }

int generate_bf_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kBf, DebuggerValues(), options);
}
