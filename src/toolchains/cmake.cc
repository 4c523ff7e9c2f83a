// CMake projects, built with Ninja and the GNU Arm compiler and opened in VS
// Code: the build description and its presets, and in .vscode the editor's
// tasks (configure, build, run on the emulator, its gdb server) and debug
// configuration; all four get the name, the build description also the
// linker file. The toolchain file, the linker files and the startup code
// lie in the toolchain's support folder, which a standalone tree copies.
// Tested by tests/placement_test.cc (the plans) and end to end by
// tests/cmake_e2e_test.cc, tests/toolchains_e2e_test.cc,
// tests/references_e2e_test.cc and tests/firmware_e2e_test.cc.
#include "toolchains/toolchains.h"

#include "core/execution.h"

namespace {

const ToolchainLayout kCmake = {
    ".ld",        // linker file extension
    "gcc",        // RTOS port folder
    "cmake",      // folder tag
    {".vscode"},  // extra folders
    false,        // copies the whole template folder
    {
        {"CMakeLists.txt", CopyForm::confirming, kTemplate | kLinker, nullptr},
        {"CMakePresets.json", CopyForm::confirming, kTemplate, nullptr},
        {".vscode\\tasks.json", CopyForm::to_file, kTemplate, nullptr},
        {".vscode\\launch.json", CopyForm::to_file, kTemplate, nullptr},
    },
    // The build description quotes the name; in a quoted argument CMake
    // still takes ";" for a list's separator and "$" for a variable's start.
    ";$",
    "A CMake project's name holds no ';' or '$', which CMake reads as a list separator and a "
    "variable.",
};

}  // namespace

const ToolchainLayout& cmake_layout() { return kCmake; }

int generate_cmake_project(const GenerationRequest& request, const RunOptions& options) {
  return generate_project(request, kCmake, DebuggerValues(), options);
}
