// The generation core's request: what the wizard hands to a generator.
//
// A generator describes its toolchain as plain tables (a ToolchainLayout,
// core/toolchain_layout.h: its template files and how each is copied and
// rewritten, its extra folders, its RTOS port folder and folder tag) and
// hands them, with this request and its placeholder values, to
// generate_project (core/execution.h). The core names the folders and
// lists every step in order (core/placement.h: the command lines and
// rewrites), tests the plan against the disk (core/plan_checks.h), fits it
// to the run (core/fitting.h) and runs it, each step recorded before it
// runs (core/step_record.h, core/run_record.h) and each rewrite streamed
// (core/rewrite.h), stopping at the first failure exit (core/messages.h).
// Building the steps touches no disk, so the order of the command lines
// can be tested on its own. This header holds the request, its
// enumerations and the limits of its texts. Tested by
// tests/placement_test.cc (the request's refusals) and
// tests/templates_test.cc (the kinds of the toolchain table).
#ifndef MAKEPROJECT_CORE_GENERATION_H_
#define MAKEPROJECT_CORE_GENERATION_H_

#include <cstddef>
#include <string>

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

// The sizes --device names the variants by, which the answers file keeps
// too; the first is the dialogue's.
struct DeviceSize {
  const char* name;
  int variant;  // a DeviceVariant
};
constexpr DeviceSize kDeviceSizes[] = {
    {"256k", kDevice256k},
    {"128k", kDevice128k},
    {"64k", kDevice64k},
};

// The size of a DeviceVariant as kDeviceSizes names it ("256k"); "" for
// none.
inline std::string device_size_name(int variant) {
  for (const DeviceSize& size : kDeviceSizes)
    if (size.variant == variant) return size.name;
  return "";
}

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

// Longest path or command line the program builds or runs.
constexpr std::size_t kMaxText = 999;
// Longest file or folder name that Windows and the common POSIX file systems
// hold.
constexpr std::size_t kMaxComponent = 255;

#endif  // MAKEPROJECT_CORE_GENERATION_H_
