// The sample package's standalone projects built with a real compiler and
// booted on an emulator. Each GCC-based project (Brightforge, CrossWorks,
// TrueSTUDIO, with and without the RTOS) is compiled from exactly the
// sources, include folders and defines its generated project file names
// (project_files.h), for a Cortex-M3, and linked with the linker file it
// names, then with the two other devices' linker files beside it; each image
// boots on QEMU's lm3s6965evb, whose memory is the 256 kB device's, prints
// its one line through semihosting, naming the project, and stops with a
// semihosting exit. The CMake projects, in the package and standalone, are
// built by their own build description: configured with their own preset
// (Ninja, the toolchain file of the support folder), warnings as errors,
// built, made again for the two other devices and built again, and every
// image boots the same way. The IAR EWARM and Keil uVision projects' C
// sources compile with the same compiler and the include folders and
// defines their project files name; their assembler and linker files are in
// those tools' own formats.
//
// The CMake project's debug configuration is followed too: the debugger
// it names for Linux attaches to QEMU started by the project's gdb server
// task and stops at main.
//
// Without arm-none-eabi-gcc and its C library, cmake and ninja for the
// CMake projects, qemu-system-arm for the boot, or gdb-multiarch for the
// debug configuration, the tests are skipped with a message naming the
// Debian package to install.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "project_files.h"

namespace {

const std::vector<std::string> kTarget = {"-mcpu=cortex-m3", "-mthumb", "-Os",
                                          "-Wall",           "-Wextra", "-Werror"};

// The program's path on the PATH, empty when it is not there.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& folder : split(path != nullptr ? path : "", ':')) {
    fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// What one run of a tool printed and returned.
struct ToolRun {
  std::string output;  // standard output, then standard error
  int status = -1;     // the exit status; -1 when it did not exit by itself
};

// Runs a program with its arguments in `folder`, standard input from
// /dev/null; a run beyond the children's timeout counts as hung.
ToolRun run_tool(const std::vector<std::string>& arguments, const fs::path& folder) {
  ChildRequest request;
  request.arguments = arguments;
  request.folder = folder;
  request.input_kind = ChildInput::none;
  RunResult result = run_child(request);
  return {result.out + result.err, result.status};
}

// The cross compiler, or why a test cannot run: empty `missing` when found.
struct CrossCompiler {
  std::string gcc;
  std::string missing;
};

CrossCompiler cross_compiler() {
  CrossCompiler compiler;
  compiler.gcc = find_program("arm-none-eabi-gcc");
  if (compiler.gcc.empty()) {
    compiler.missing = "arm-none-eabi-gcc not found (Debian package gcc-arm-none-eabi)";
    return compiler;
  }
  // Without its C library the compiler names the bare file.
  ToolRun probe = run_tool({compiler.gcc, "-mcpu=cortex-m3", "-mthumb", "-print-file-name=libc.a"},
                           fs::current_path());
  if (probe.status != 0 || probe.output.find('/') == std::string::npos)
    compiler.missing =
        "no C library for arm-none-eabi-gcc (Debian package libnewlib-arm-none-eabi)";
  return compiler;
}

// The compiler's arguments for a project's defines, include folders and
// those of its sources that end in one of `extensions`, as resolved paths.
std::vector<std::string> build_arguments(const ProjectFormat& format, const fs::path& project,
                                         const ProjectBuild& build,
                                         const std::vector<std::string>& extensions) {
  std::vector<std::string> arguments;
  for (const std::string& define : build.defines) arguments.push_back("-D" + define);
  for (const std::string& folder : build.include_folders)
    arguments.push_back("-I" + resolve(format.ide, project, folder).string());
  for (const std::string& source : build.sources) {
    fs::path path = resolve(format.ide, project, source);
    if (std::find(extensions.begin(), extensions.end(), path.extension().string()) !=
        extensions.end())
      arguments.push_back(path.string());
  }
  return arguments;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A value in a QEMU option list, where a comma is written twice.
std::string option_value(const std::string& text) {
  std::string value;
  for (char c : text) value += c == ',' ? std::string(",,") : std::string(1, c);
  return value;
}

// The name as a C identifier, as CMake's MAKE_C_IDENTIFIER makes it: each
// byte that is no letter, digit or underscore an underscore, and one more
// before a leading digit.
std::string c_identifier(const std::string& name) {
  std::string word;
  for (char c : name) word += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return std::isdigit(static_cast<unsigned char>(word[0])) != 0 ? "_" + word : word;
}

// The line a project prints through semihosting: its name as its project
// file passes it, a CMake project's as a C identifier.
std::string greeting(const std::string& tpl, const std::string& name) {
  return "Hello from " + (tpl.rfind("cmake", 0) == 0 ? c_identifier(name) : name) +
         std::string(tpl.find("freertos") != std::string::npos ? " (RTOS task)" : "") + "\n";
}

// Boots each image on QEMU: it must print `line` and stop with status 0.
void expect_boots(const std::string& qemu, const std::vector<fs::path>& images,
                  const std::string& line, const fs::path& scratch) {
  for (const fs::path& image : images) {
    SCOPED_TRACE(image.filename());
    fs::path console = scratch / "semihosting.txt";
    fs::remove(console);
    ToolRun boot = run_tool(
        {qemu, "-M", "lm3s6965evb", "-nographic", "-monitor", "none", "-serial", "null", "-chardev",
         "file,id=semihosting,path=" + option_value(console.string()), "-semihosting-config",
         "enable=on,target=native,chardev=semihosting", "-kernel", image.string()},
        scratch);
    EXPECT_EQ(boot.status, 0) << "QEMU (-1: stopped after the timeout):\n" << boot.output;
    EXPECT_EQ(read_file(console), line);
  }
}

constexpr const char* kNoQemu =
    "built, not booted: qemu-system-arm not found (Debian package qemu-system-arm)";

// The names the projects are made with: a word, and words with a blank,
// which a build must keep as one name.
const std::vector<std::string> kNames = {"MyProj", "My Blinky"};

std::string name_suffix(const std::string& name) {
  return name.find(' ') == std::string::npos ? "" : "_blank_name";
}

// A standalone project made from the template the test names with the name
// it names, and the build its project file describes; skipped without the
// cross compiler.
class FirmwareTest : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override {
    compiler = cross_compiler();
    if (!compiler.missing.empty()) GTEST_SKIP() << compiler.missing;
    made = make_project(scratch, tpl, true, std::get<1>(GetParam()));
    ASSERT_EQ(made.run.status, 0) << made.run.err;
    build = read_project_build(format, made.project_folder);
  }

  const std::string& tpl = std::get<0>(GetParam());
  const ProjectFormat& format = project_format(tpl);
  CrossCompiler compiler;
  ScratchPackage scratch;
  MadeProject made;
  ProjectBuild build;
};

class GccProjectTest : public FirmwareTest {};

std::string firmware_case_name(
    const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& info) {
  return std::get<0>(info.param) + name_suffix(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Templates, GccProjectTest,
                         ::testing::Combine(::testing::Values("bf", "bf_freertos", "xw",
                                                              "xw_freertos", "at", "at_freertos"),
                                            ::testing::ValuesIn(kNames)),
                         firmware_case_name);

TEST_P(GccProjectTest, BuildsFromItsProjectFileAndBoots) {
  fs::path linker = resolve(format.ide, made.project_folder, build.linker_file);
  ASSERT_TRUE(fs::is_regular_file(linker)) << build.linker_file;

  // The named linker file, then the other devices' beside it.
  std::vector<fs::path> linker_files = {linker};
  for (const char* device : {"QNVxxR128_flash.ld", "QNVxxR64_flash.ld"})
    linker_files.push_back(linker.parent_path() / device);
  std::vector<std::string> compile =
      joined(joined({compiler.gcc}, kTarget),
             build_arguments(format, made.project_folder, build, {".c", ".s", ".S"}));
  std::vector<fs::path> images;
  for (const fs::path& linker_file : linker_files) {
    fs::path image = scratch.folder() / (linker_file.stem().string() + ".elf");
    ToolRun link = run_tool(
        joined(compile, {"-nostartfiles", "-T", linker_file.string(), "-o", image.string()}),
        made.root);
    EXPECT_EQ(link.status, 0) << linker_file.filename() << ":\n" << link.output;
    images.push_back(image);
  }

  std::string qemu = find_program("qemu-system-arm");
  if (qemu.empty()) GTEST_SKIP() << kNoQemu;
  expect_boots(qemu, images, greeting(tpl, made.name), scratch.folder());
}

class CSourcesTest : public FirmwareTest {};

INSTANTIATE_TEST_SUITE_P(Templates, CSourcesTest,
                         ::testing::Combine(::testing::Values("iar", "iar_freertos", "uv",
                                                              "uv_freertos"),
                                            ::testing::Values("MyProj")),
                         firmware_case_name);

TEST_P(CSourcesTest, CompileWithTheIncludeFoldersOfTheProjectFile) {
  ScratchFolder objects;
  ToolRun compile = run_tool(joined(joined({compiler.gcc, "-c"}, kTarget),
                                    build_arguments(format, made.project_folder, build, {".c"})),
                             objects.path());
  EXPECT_EQ(compile.status, 0) << compile.output;
}

// A CMake project, in the package or standalone, built by CMake and Ninja
// from its own CMakeLists.txt and presets.
class CMakeProjectTest
    : public ::testing::TestWithParam<std::tuple<std::string, bool, std::string>> {};

INSTANTIATE_TEST_SUITE_P(Templates, CMakeProjectTest,
                         ::testing::Combine(::testing::Values("cmake", "cmake_freertos"),
                                            ::testing::Bool(), ::testing::ValuesIn(kNames)),
                         [](const auto& info) {
                           return std::get<0>(info.param) +
                                  (std::get<1>(info.param) ? "_standalone" : "_in_package") +
                                  name_suffix(std::get<2>(info.param));
                         });

TEST_P(CMakeProjectTest, ConfiguresWithItsPresetBuildsWithNinjaAndBoots) {
  const auto& [tpl, standalone, name] = GetParam();
  CrossCompiler compiler = cross_compiler();
  if (!compiler.missing.empty()) GTEST_SKIP() << compiler.missing;
  std::string cmake = find_program("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake not found (Debian package cmake)";
  if (find_program("ninja").empty()) GTEST_SKIP() << "ninja not found (Debian package ninja-build)";
  ScratchPackage scratch;
  MadeProject made = make_project(scratch, tpl, standalone, name);
  ASSERT_EQ(made.run.status, 0) << made.run.err;
  const fs::path& project = made.project_folder;
  fs::path out = project / "out";

  ToolRun configure =
      run_tool({cmake, "--preset", "debug", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"}, project);
  ASSERT_EQ(configure.status, 0) << configure.output;
  EXPECT_NE(read_file(out / "CMakeCache.txt").find("CMAKE_GENERATOR:INTERNAL=Ninja\n"),
            std::string::npos);

  // The preset's device first; then the project made again, over itself,
  // for each other device, which the next build configures anew.
  std::vector<fs::path> images;
  for (const char* device : {"256k", "128k", "64k"}) {
    SCOPED_TRACE(device);
    if (images.size() > 0) {
      std::vector<std::string> options = {"--template", tpl,    "--name", name,
                                          "--device",   device, "--force"};
      if (standalone)
        options.insert(options.end(), {"--standalone", (scratch.folder() / "NewPkg").string()});
      RunResult again = run_makeproject_options(scratch.build(), options);
      ASSERT_EQ(again.status, 0) << again.err;
    }
    ToolRun build = run_tool({cmake, "--build", "--preset", "debug"}, project);
    EXPECT_EQ(build.status, 0) << build.output;
    std::string linker = "QNVxxR" + std::string(device, std::strlen(device) - 1) + "_flash.ld";
    EXPECT_NE(read_file(out / "build.ninja").find("/src/toolchain/cmake/" + linker),
              std::string::npos)
        << "links without " << linker;
    fs::path image = scratch.folder() / (std::string(device) + ".elf");
    fs::copy_file(out / (made.name + ".elf"), image, fs::copy_options::overwrite_existing);
    images.push_back(image);
  }

  // Every compile with the warnings as errors.
  std::size_t compiles = 0;
  std::size_t strict = 0;
  for (const std::string& line : split(read_file(out / "compile_commands.json"), '\n')) {
    if (line.find("\"command\": ") == std::string::npos) continue;
    ++compiles;
    if (line.find(" -Werror ") != std::string::npos) ++strict;
  }
  EXPECT_GT(compiles, 0u);
  EXPECT_EQ(strict, compiles);

  // Now that it is built, every path the project's files name exists.
  for (const auto& [path, bytes] : read_tree(project)) {
    if (path.rfind("out/", 0) == 0) continue;
    for (const std::string& written : written_paths(Ide::cmake, bytes))
      EXPECT_TRUE(fs::exists(resolve(Ide::cmake, project, written)))
          << path << " names " << written;
  }

  std::string qemu = find_program("qemu-system-arm");
  if (qemu.empty()) GTEST_SKIP() << kNoQemu;
  expect_boots(qemu, images, greeting(tpl, made.name), scratch.folder());
}

// A TCP port of the loopback that nothing listens on now, so that the
// test does not meet another program's gdb server; 0 when none is found.
int free_port() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(probe);
  return port;
}

// The command and arguments of a task of tasks.json, as the sample's file
// writes them: its "command" and the strings of its "args" list.
std::vector<std::string> task_command(const std::string& tasks, const std::string& label) {
  std::size_t at = tasks.find("\"label\": \"" + label + "\"");
  if (at == std::string::npos) return {};
  const std::string task = tasks.substr(at);
  std::vector<std::string> command = {first_between(task, "\"command\": \"", "\"")};
  for (const std::string& argument : between(first_between(task, "\"args\": [", "]"), "\"", "\""))
    if (argument.find_first_not_of(", \r\n") != std::string::npos) command.push_back(argument);
  return command;
}

// The debug configuration on Linux: the debugger launch.json names there,
// started against QEMU as the task the configuration starts first runs it,
// stops at the project's main. The task's port is the configuration's; the
// run takes a free one instead, as two runs of the tests may be at once.
TEST(CMakeDebugTest, TheLinuxDebuggerStopsAtMainInQemu) {
  CrossCompiler compiler = cross_compiler();
  if (!compiler.missing.empty()) GTEST_SKIP() << compiler.missing;
  std::string cmake = find_program("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake not found (Debian package cmake)";
  if (find_program("ninja").empty()) GTEST_SKIP() << "ninja not found (Debian package ninja-build)";
  if (find_program("qemu-system-arm").empty()) GTEST_SKIP() << kNoQemu;
  ScratchPackage scratch;
  MadeProject made = make_project(scratch, "cmake", false, "MyProj");
  ASSERT_EQ(made.run.status, 0) << made.run.err;
  const fs::path& project = made.project_folder;
  std::string launch = read_file(project / ".vscode" / "launch.json");
  std::string gdb = first_between(launch, "\"linux\": { \"miDebuggerPath\": \"", "\"");
  ASSERT_EQ(gdb, "gdb-multiarch");
  std::string server = first_between(launch, "\"miDebuggerServerAddress\": \"localhost:", "\"");
  ASSERT_FALSE(server.empty());
  std::vector<std::string> qemu =
      task_command(read_file(project / ".vscode" / "tasks.json"),
                   first_between(launch, "\"preLaunchTask\": \"", "\""));
  ASSERT_GT(qemu.size(), 1u);
  EXPECT_EQ(qemu[0], "qemu-system-arm");
  if (find_program(gdb).empty())
    GTEST_SKIP() << "gdb-multiarch not found (Debian package gdb-multiarch)";
  ASSERT_EQ(run_tool({cmake, "--preset", "debug"}, project).status, 0);
  ASSERT_EQ(run_tool({cmake, "--build", "--preset", "debug"}, project).status, 0);

  const std::string port = std::to_string(free_port());
  ASSERT_NE(port, "0");
  const fs::path image = project / "out" / (made.name + ".elf");
  std::size_t ports = 0;
  for (std::string& argument : qemu) {
    argument = replace_all(argument, "${workspaceFolder}", project.string());
    if (argument == "tcp::" + server) {
      argument = "tcp::" + port;
      ++ports;
    }
  }
  ASSERT_EQ(ports, 1u) << "the task's gdb server is not on the configuration's port " << server;
  // gdb retries a refused connection until QEMU listens.
  std::vector<std::string> debug = {
      "sh",
      "-c",
      "gdb=$1 image=$2 port=$3; shift 3\n"
      "\"$@\" </dev/null >/dev/null 2>&1 & qemu=$!\n"
      "\"$gdb\" -batch -nx -ex \"target remote localhost:$port\" -ex \"break main\" -ex continue "
      "\"$image\"\n"
      "status=$?; kill $qemu 2>/dev/null; wait $qemu; exit $status",
      "sh",
      gdb,
      image.string(),
      port};
  debug.insert(debug.end(), qemu.begin(), qemu.end());
  ToolRun session = run_tool(debug, project);
  EXPECT_EQ(session.status, 0) << session.output;
  EXPECT_NE(session.output.find(
                "Breakpoint 1, main () at " +
                (made.root / "src" / "projects" / made.name / (made.name + ".c")).string()),
            std::string::npos)
      << session.output;
}

}  // namespace
