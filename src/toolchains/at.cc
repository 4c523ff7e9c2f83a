// Atollic TrueSTUDIO projects: the project description and build settings,
// and in .settings three launch configurations and the hardware-device
// preferences; all but the preferences get the name, the build settings
// also the linker file. Tested by tests/placement_test.cc (the plans) and
// end to end by tests/at_e2e_test.cc and tests/toolchains_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

namespace {

// An unwritable launch file is reported with a blank before the line end.
constexpr const char* kLaunchMessage = "Impossible to open '%s' \n";

const ToolchainLayout kAt = {
    ".ld",          // linker file extension
    "gcc",          // RTOS port folder
    "at",           // folder tag
    {".settings"},  // extra folders
    false,          // copies the whole template folder
    {
        {".project", CopyForm::confirming, kTemplate, nullptr},
        {".cproject", CopyForm::confirming, kTemplate | kLinker, nullptr},
        {".settings\\IAR_JLink.launch", CopyForm::to_file, kTemplate, kLaunchMessage},
        {".settings\\SEGGER_JLink.launch", CopyForm::to_file, kTemplate, kLaunchMessage},
        {".settings\\PEMicro.launch", CopyForm::to_file, kTemplate, kLaunchMessage},
        {".settings\\com.atollic.truestudio.debug.hardware_device.prefs", CopyForm::to_file, 0,
         nullptr},
    },
};

}  // namespace

const ToolchainLayout& at_layout() { return kAt; }

int generate_at_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kAt, DebuggerValues(), options);
}
