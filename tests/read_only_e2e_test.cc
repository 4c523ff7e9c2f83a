// A read-only package is an ordinary package: a template file that cannot
// be written, or a whole package made read-only (a checkout, an archive
// unpacked read-only), makes the project that a writable one makes, and
// every file the run makes can be written by the user. The real program
// runs as an ordinary user, since root writes any file whatever its mode:
// as root the scratch folder is handed to the user nobody, with a copy of
// the program, and the run happens as nobody. Each case compares status,
// standard error, standard output and the tree made with a run in a
// writable copy of the same package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Arguments = std::vector<std::string>;

constexpr const char* kNobody[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// A scratch package with the one template folder, whose runs happen as an
// ordinary user.
class UserPackage {
 public:
  explicit UserPackage(const std::string& tpl) {
    keep_only_templates(scratch_, {tpl});
    program_ = {makeproject_binary().string()};
    if (geteuid() != 0) return;
    fs::path copy = scratch_.folder() / "bin" / "makeproject";
    fs::create_directories(copy.parent_path());
    fs::copy_file(makeproject_binary(), copy);
    program_.assign(std::begin(kNobody), std::end(kNobody));
    program_.push_back(copy.string());
    fs::permissions(scratch_.folder(), fs::perms(0755));
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch_.folder(), error);
         it != fs::recursive_directory_iterator(); ++it)
      if (lchown(it->path().c_str(), 65534, 65534) != 0) handed_over_ = false;
    if (lchown(scratch_.folder().c_str(), 65534, 65534) != 0) handed_over_ = false;
  }

  // Why the runs cannot happen as an ordinary user here, or empty.
  std::string unavailable() const {
    if (!handed_over_) return "the scratch folder cannot be handed to the user nobody";
    if (geteuid() == 0 && !run({"--version"}, "").err.empty())
      return "setpriv cannot run the program as the user nobody";
    return "";
  }

  RunResult run(const Arguments& arguments, const std::string& input) const {
    ChildRequest request = makeproject_run(scratch_.build(), input);
    request.arguments = program_;
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    if (input.empty()) request.input_kind = ChildInput::closed;
    return run_child(request);
  }

  const ScratchPackage& scratch() const { return scratch_; }
  fs::path root() const { return scratch_.folder() / "root"; }

 private:
  ScratchPackage scratch_;
  Arguments program_;
  bool handed_over_ = true;
};

struct ReadOnlyCase {
  const char* what;
  const char* tpl;
  const char* read_only;  // below the package; "" for the whole package
  bool standalone;
  bool dialogue;  // else options
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.what; }

const ReadOnlyCase kReadOnlyCases[] = {
    {"a template file, in the package, dialogue", "iar", "build/iar/project.ewd", false, true},
    {"a template file, in the package, options", "iar", "build/iar/project.ewd", false, false},
    {"a template file, standalone, dialogue", "iar", "build/iar/project.ewd", true, true},
    {"a template file, standalone, options", "iar", "build/iar/project.ewd", true, false},
    {"an application file, in the package, options", "uv", "build/appconfig.h", false, false},
    {"the whole package, standalone, dialogue", "iar", "", true, true},
    {"the whole package, standalone, options", "iar", "", true, false},
    {"the whole package with its template folder copied whole, standalone", "xw_freertos", "", true,
     false},
};

// The run of a case in a package: the answers or the options.
RunResult run_case(const UserPackage& package, const ReadOnlyCase& c) {
  std::string root = package.root().string();
  if (c.dialogue) {
    std::string debugger = std::string(c.tpl) == "iar" || std::string(c.tpl) == "uv" ? "1\n" : "";
    return package.run(
        {}, "1\n" + debugger + (c.standalone ? "2\n" + root + "\n" : "1\n") + "Blinky\n");
  }
  Arguments options = {"--template", c.tpl, "--name", "Blinky"};
  if (c.standalone) options.insert(options.end(), {"--standalone", root});
  return package.run(options, "");
}

// What a run printed, its standalone root written as {root}, as typed and
// lower-cased alike.
std::string with_root_named(const std::string& text, const UserPackage& package) {
  std::string root = package.root().string();
  return replace_all(replace_all(text, root, "{root}"), lower_ascii(root), "{root}");
}

class ReadOnlyPackage : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyPackage, MakesWhatAWritableOneMakesAndTheFilesAreTheUsers) {
  const ReadOnlyCase& c = GetParam();
  UserPackage writable(c.tpl);
  UserPackage read_only(c.tpl);
  if (!read_only.unavailable().empty()) GTEST_SKIP() << read_only.unavailable();
  take_write_bits(read_only.scratch().package() / c.read_only);

  RunResult expected = run_case(writable, c);
  ASSERT_EQ(expected.status, 0) << expected.err;
  RunResult run = run_case(read_only, c);
  EXPECT_EQ(run.err, expected.err);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(with_root_named(run.out, read_only), with_root_named(expected.out, writable));

  EXPECT_EQ(read_tree(read_only.scratch().package()), read_tree(writable.scratch().package()));
  if (c.standalone) {
    EXPECT_EQ(read_tree(read_only.root()), read_tree(writable.root()));
    EXPECT_EQ(files_not_writable(read_only.root()), std::vector<std::string>());
  } else {
    const fs::path package = read_only.scratch().package();
    for (const fs::path& made : {package / "build" / c.tpl / "projects" / "blinky",
                                 package / "src" / "projects" / "blinky"})
      EXPECT_EQ(files_not_writable(made), std::vector<std::string>());
  }
}

// A forced run over a project whose files the user made read-only, those
// that are copied, copied and rewritten, or made by their rewrite alone:
// each is made anew, and the user's to change again.
TEST(ReadOnlyProject, AForcedRunMakesItsReadOnlyFilesAnew) {
  UserPackage package("iar");
  if (!package.unavailable().empty()) GTEST_SKIP() << package.unavailable();
  const Arguments options = {"--template", "iar", "--name", "Blinky"};
  ASSERT_EQ(package.run(options, "").status, 0);
  const Tree made = read_tree(package.scratch().package());
  const fs::path project = package.scratch().build() / "iar" / "projects" / "blinky";
  const fs::path sources = package.scratch().src() / "projects" / "blinky";
  for (const fs::path& file : {project / "project.eww", project / "project.ewd",
                               project / "project.ewp", sources / "blinky.c"}) {
    write_file(file, "edited\r\n");
    take_write_bits(file);
  }
  Arguments forced = options;
  forced.push_back("--force");
  RunResult run = package.run(forced, "");
  EXPECT_EQ(run.err, "A subdirectory or file ..\\src\\projects\\blinky already exists.\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_tree(package.scratch().package()), made);
  for (const fs::path& made : {project, sources})
    EXPECT_EQ(files_not_writable(made), std::vector<std::string>());
}

std::string case_name(const ::testing::TestParamInfo<ReadOnlyCase>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyPackage, ::testing::ValuesIn(kReadOnlyCases), case_name);

}  // namespace
