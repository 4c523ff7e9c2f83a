// The CMake generator through the real program: the build description and
// its presets in the project folder, the editor's tasks and debug
// configuration in .vscode, all four rewritten with the name and the build
// description also with the linker file (the runs in the package and
// standalone, with and without FreeRTOS, are rows of toolchains_e2e_test.cc).
// Here, for both templates in both options: the three JSON files made are
// JSON, and they agree with each other and with the build description on
// where the image is and which tasks there are. That the paths they name
// resolve inside the tree made is tests/references_e2e_test.cc's; that the
// project builds and boots, tests/firmware_e2e_test.cc's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "project_files.h"
#include "toolchain_e2e_support.h"

namespace {

// --- A strict reader of JSON text -------------------------------------------------

// Reads one JSON value (RFC 8259) from `text` at `at`, with the white space
// around it, and collects the strings it holds, keys and values, with their
// escapes left as written. False at the first thing JSON does not allow.
struct JsonReader {
  const std::string& text;
  std::size_t at = 0;
  std::vector<std::string> strings;

  void skip_space() {
    while (at < text.size() && std::string(" \t\r\n").find(text[at]) != std::string::npos) ++at;
  }
  bool take(char c) {
    skip_space();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  bool literal(const char* word) {
    std::size_t length = std::char_traits<char>::length(word);
    if (text.compare(at, length, word) != 0) return false;
    at += length;
    return true;
  }
  bool digits() {
    std::size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at > from;
  }
  bool number() {
    if (text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
      ++at;
    else if (!digits())
      return false;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (!take('"')) return false;
    std::size_t from = at;
    for (; at < text.size() && text[at] != '"'; ++at) {
      if (static_cast<unsigned char>(text[at]) < 0x20) return false;
      if (text[at] != '\\') continue;
      if (++at >= text.size()) return false;
      if (text[at] == 'u') {
        for (int i = 0; i < 4; ++i)
          if (++at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at])))
            return false;
      } else if (std::string("\"\\/bfnrt").find(text[at]) == std::string::npos) {
        return false;
      }
    }
    if (at >= text.size()) return false;
    strings.push_back(text.substr(from, at++ - from));
    return true;
  }
  // The members of an object or the elements of an array, up to `close`.
  bool members(char close, bool keyed) {
    if (take(close)) return true;
    do {
      if (keyed && !(string() && take(':'))) return false;
      if (!value()) return false;
    } while (take(','));
    return take(close);
  }
  bool value() {
    skip_space();
    if (at >= text.size()) return false;
    char first = text[at];
    if (first == '{' || first == '[') {
      ++at;
      return first == '{' ? members('}', true) : members(']', false);
    }
    switch (first) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
  bool whole() {
    bool read = value();
    skip_space();
    return read && at == text.size();
  }
};

TEST(JsonReaderTest, TakesJsonAndNothingElse) {
  const char* const kJson[] = {
      "{}", " [ ] ", "{\"a\": [1, -2.5e3, true, false, null, \"x\\\"\\u00e9\"]}\r\n", "\"\"", "0",
  };
  const char* const kNotJson[] = {
      "",           "{",         "{\"a\" 1}", "[1,]", "{\"a\": 1,}", "[01]", "'x'",
      "[\"a\tb\"]", "[\"\\x\"]", "{} {}",     "[1.]", "// c\n{}",    "nul",
  };
  for (const char* text : kJson) {
    std::string json = text;
    EXPECT_TRUE((JsonReader{json, 0, {}}.whole())) << text;
  }
  for (const char* text : kNotJson) {
    std::string json = text;
    EXPECT_FALSE((JsonReader{json, 0, {}}.whole())) << text;
  }
}

// --- The project's files ----------------------------------------------------------

// The strings of a JSON file of the project; a file that is no JSON fails
// the test.
std::vector<std::string> json_strings(const fs::path& file) {
  std::string text = read_file(file);
  JsonReader reader{text, 0, {}};
  EXPECT_TRUE(reader.whole()) << file.filename() << " is no JSON: stops at byte " << reader.at;
  return reader.strings;
}

// The string after `key` in a JSON file's strings: every one, in order.
std::vector<std::string> values_of(const std::vector<std::string>& strings,
                                   const std::string& key) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i + 1 < strings.size(); ++i)
    if (strings[i] == key) values.push_back(strings[i + 1]);
  return values;
}

class CMakeFilesTest : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

INSTANTIATE_TEST_SUITE_P(Templates, CMakeFilesTest,
                         ::testing::Combine(::testing::Values("cmake", "cmake_freertos"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) +
                                  (std::get<1>(info.param) ? "_standalone" : "_in_package");
                         });

TEST_P(CMakeFilesTest, AreJsonAndAgreeOnTheImageAndTheTasks) {
  const auto& [tpl, standalone] = GetParam();
  ScratchPackage scratch;
  MadeProject made = make_project(scratch, tpl, standalone, "MyProj");
  ASSERT_EQ(made.run.status, 0) << made.run.err;
  const fs::path& project = made.project_folder;
  std::vector<std::string> presets = json_strings(project / "CMakePresets.json");
  std::vector<std::string> tasks = json_strings(project / ".vscode" / "tasks.json");
  std::vector<std::string> launch = json_strings(project / ".vscode" / "launch.json");

  // The build folder of the presets, and the image the build description
  // names in it.
  EXPECT_EQ(values_of(presets, "binaryDir"), std::vector<std::string>{"${sourceDir}/out"});
  EXPECT_EQ(values_of(presets, "generator"), std::vector<std::string>{"Ninja"});
  std::string lists = read_file(project / "CMakeLists.txt");
  EXPECT_NE(lists.find("  OUTPUT_NAME \"" + made.name + "\"\r\n  SUFFIX .elf\r\n"),
            std::string::npos);
  const std::string image = "${workspaceFolder}/out/" + made.name + ".elf";
  EXPECT_EQ(values_of(launch, "program"), std::vector<std::string>{image});
  EXPECT_EQ(values_of(tasks, "-kernel"), (std::vector<std::string>{image, image}));

  // The tasks run the presets the presets file has; every task named, by the
  // debug configuration or by another task, is one of them.
  std::vector<std::string> labels = values_of(tasks, "label");
  EXPECT_EQ(labels,
            (std::vector<std::string>{"configure", "build", "run in QEMU", "QEMU gdb server"}));
  std::vector<std::string> named = values_of(launch, "preLaunchTask");
  for (const std::string& task : values_of(tasks, "dependsOn")) named.push_back(task);
  EXPECT_EQ(named.size(), 4u);
  for (const std::string& task : named)
    EXPECT_NE(std::find(labels.begin(), labels.end(), task), labels.end()) << task;
  EXPECT_EQ(values_of(presets, "name"), (std::vector<std::string>{"debug", "debug"}));
  EXPECT_EQ(values_of(presets, "configurePreset"), std::vector<std::string>{"debug"});
  EXPECT_EQ(values_of(tasks, "--preset"), (std::vector<std::string>{"debug", "debug"}));
  // The debug configuration attaches to the port the gdb server task opens.
  EXPECT_EQ(values_of(launch, "miDebuggerServerAddress"),
            std::vector<std::string>{"localhost:1234"});
  EXPECT_EQ(values_of(tasks, "-gdb"), std::vector<std::string>{"tcp::1234"});
}

// --- The toolchain, for the shared tables of toolchains_e2e_test.cc ---------------

const char* const kCMakeFiles[] = {"CMakeLists.txt", "CMakePresets.json", ".vscode/tasks.json",
                                   ".vscode/launch.json"};

// Every file rewritten from the template, the build description with the
// linker file as well.
Outcome cmake_outcome(const ScratchPackage& scratch, const Answers& answers, const Substitutions&) {
  fs::path tpl = scratch.build() / answers.tpl;
  std::string name = project_name(answers);
  Outcome outcome;
  outcome.copies_out = kCopied + kCopied + kCopied + kCopied;
  for (const char* file : kCMakeFiles)
    outcome.project[file] = substitute(read_file(tpl / file), {{"_template_", name}});
  outcome.project["CMakeLists.txt"] = substitute(read_file(tpl / "CMakeLists.txt"),
                                                 {{"_template_", name}, {"_linker_", kLinkerLd}});
  return outcome;
}

// The values themselves, independent of the substitution above.
void expect_cmake_values(const fs::path& project, const Answers& answers, const Substitutions&) {
  std::string name = project_name(answers);
  // The build description replaces "_linker_" after the name, also in it.
  std::string built = substitute(name, {{"_linker_", kLinkerLd}});
  std::string lists = read_file(project / "CMakeLists.txt");
  EXPECT_NE(lists.find("project(\"" + built + "\" C ASM)\r\n"), std::string::npos);
  EXPECT_NE(lists.find("  -T${CMAKE_CURRENT_SOURCE_DIR}/../../../../src/toolchain/cmake/"
                       "QNVxxR256_flash.ld\r\n"),
            std::string::npos);
  EXPECT_EQ(lists.find("_linker_"), std::string::npos);
  EXPECT_NE(read_file(project / ".vscode" / "launch.json")
                .find("\"program\": \"${workspaceFolder}/out/" + name + ".elf\""),
            std::string::npos);
  for (const char* file : kCMakeFiles)
    EXPECT_EQ(read_file(project / file).find("_template_"), std::string::npos) << file;
}

}  // namespace

const ToolchainUnderTest kCMake = {
    "CMake", "gcc", "cmake", nullptr, nullptr, cmake_outcome, expect_cmake_values};
