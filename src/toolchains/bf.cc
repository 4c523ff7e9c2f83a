// Brightforge projects: three project files and, in Settings\Debugger, three
// launch configurations named after the project; all six get the name, the
// build settings also the linker file. Tested by tests/placement_test.cc (the
// plans) and end to end by tests/bf_e2e_test.cc and
// tests/toolchains_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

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

}  // namespace

const ToolchainLayout& bf_layout() { return kBf; }

int generate_bf_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kBf, DebuggerValues(), options);
}
