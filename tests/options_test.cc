// The options read into their record: which action, and the request of a
// generation with its defaults. The messages of refused options are tested
// end to end (tests/options_e2e_test.cc).
#include "wizard/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The record as one line, or the status and the message's first line.
std::string parsed(const std::vector<const char*>& arguments) {
  // The program's name goes first, as in the argument list main gets, so the row's own words start
  // at index 1. No null pointer follows the last word here, so the count alone marks the end.
  std::vector<const char*> argv = {"makeproject"};
  // An empty row adds nothing and leaves a count of 1, the run without arguments.
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Options options;
  std::string error;
  // The count goes over as an int, like main's. Options and error are fresh for each call, so no
  // row sees what an earlier one left.
  int status = parse_options(static_cast<int>(argv.size()), argv.data(), &options, &error);
  // On a refusal the record is not looked at. With no newline in the message, find gives npos and
  // substr keeps the whole text. Status 2 with a missing template thus reads "2 makeproject:
  // missing option '--template'".
  if (status != 0) return std::to_string(status) + " " + error.substr(0, error.find('\n'));
  // Indexed by the number behind Action, so the words must stand in the order of its enumerators.
  // The compiler does not check this: an action inserted there without its word here shifts the
  // names, and a value above 6 reads past the array.
  const char* actions[] = {"dialogue", "help", "version", "list", "check", "generate", "update"};
  std::string text = actions[static_cast<int>(options.action)];
  // The folder is shown even when empty, the rest only when set, so a field set without being
  // asked for breaks the comparison: "--update p" must give "update folder=p" and no more.
  if (options.action == Action::update) {
    text += " folder=" + options.update_folder;
    if (!options.from_folder.empty()) text += " from=" + options.from_folder;
    // The debugger is still the user's text here, so "9" passes through as it is; a generation
    // shows a number instead.
    if (!options.debugger_value.empty()) text += " debugger=" + options.debugger_value;
    // The variant is a number with no empty value, so a flag tells whether the user chose one.
    // "--device 64K" gives device=2.
    if (options.device_given) text += " device=" + std::to_string(options.device_variant);
    if (options.dry_run) text += " dry-run";
    if (options.follow_links) text += " follow-links";
    return text;
  }
  // For the remaining actions only the word is compared; whatever else their record holds goes
  // untested.
  if (options.action != Action::generate) return text;
  text += " template=" + options.template_name + " name=" + options.project_name;
  // Hangs on the flag, not on the path, so "--standalone=" still shows, as "standalone=" with
  // nothing after it.
  if (options.standalone) text += " standalone=" + options.project_path;
  // Both numbers are always shown, which is how the rows pin the defaults. The debugger's number
  // depends on the template: cmsisdap is 3 for iar but 4 for uv. Without "--device" the variant is
  // 3.
  text += " debugger=" + std::to_string(options.debugger_choice) +
          " device=" + std::to_string(options.device_variant);
  // The flags come in this fixed order, not the user's: "--dry-run --force" reads "force dry-run".
  if (options.force) text += " force";
  if (options.dry_run) text += " dry-run";
  return text;
}

TEST(Options, ReadsActionsAndRequests) {
  struct Case {
    std::vector<const char*> arguments;
    const char* expected;
  };
  // Some rows work in pairs. "--name=-b" takes a value that starts with a dash, while "--name
  // --bogus" lacks one. "--device 1m" without a template reports the missing option, and with one
  // it reports the device.
  const Case cases[] = {
      {{}, "dialogue"},
      {{"Blinky", "C:\\work", "/x", ""}, "dialogue"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"/?"}, "help"},
      {{"--version", "--"}, "version"},
      // Without options words are ignored, and "--" ends no option.
      {{"Blinky", "--"}, "dialogue"},
      {{"--"}, "dialogue"},
      {{"--list"}, "list"},
      {{"--check"}, "check"},
      {{"--template", "iar", "--name", "Blinky"},
       "generate template=iar name=Blinky debugger=1 device=3"},
      {{"--name=Blinky", "--template=IAR_FreeRTOS"},
       "generate template=IAR_FreeRTOS name=Blinky debugger=1 device=3"},
      {{"--template", "uv", "--name", "b", "--debugger", "ULink", "--"},
       "generate template=uv name=b debugger=3 device=3"},
      {{"--template", "uv", "--name", "b", "--debugger", "simulator"},
       "generate template=uv name=b debugger=5 device=3"},
      {{"--template", "iar", "--name", "b", "--debugger", "simulator"},
       "generate template=iar name=b debugger=4 device=3"},
      {{"--template", "iar", "--name", "b", "--debugger", "cmsisdap"},
       "generate template=iar name=b debugger=3 device=3"},
      {{"--template", "uv", "--name", "b", "--debugger", "cmsisdap"},
       "generate template=uv name=b debugger=4 device=3"},
      {{"--template", "at_freertos", "--name", "b"},
       "generate template=at_freertos name=b debugger=0 device=3"},
      // A name that is no template is refused by the run, whatever its
      // debugger.
      {{"--template", "plain", "--name", "b", "--debugger", "9"},
       "generate template=plain name=b debugger=0 device=3"},
      {{"--template", "bf", "--name", "b", "--device", "128K"},
       "generate template=bf name=b debugger=0 device=1"},
      {{"--template", "bf", "--name", "b", "--device=64k"},
       "generate template=bf name=b debugger=0 device=2"},
      {{"--template", "xw", "--name=-b", "--standalone", "/w/New Board", "--dry-run", "--force"},
       "generate template=xw name=-b standalone=/w/New Board debugger=0 device=3 force dry-run"},
      {{"--template", "xw", "--name", "b", "--standalone="},
       "generate template=xw name=b standalone= debugger=0 device=3"},
      {{"--template", "xw", "--name", "/?"}, "generate template=xw name=/? debugger=0 device=3"},
      // With options, a word that is no option's value is refused, as is
      // anything after "--".
      {{"--version", "ignored"}, "2 makeproject: unexpected argument 'ignored'"},
      {{"stray", "--help"}, "2 makeproject: unexpected argument 'stray'"},
      {{"/?", "C:\\work"}, "2 makeproject: unexpected argument 'C:\\work'"},
      {{"--template", "uv", "stray", "--name", "b"}, "2 makeproject: unexpected argument 'stray'"},
      {{"--name", "My", "Project", "--template", "iar"},
       "2 makeproject: unexpected argument 'Project'"},
      {{"--template=iar", "--name=b", "--", "--force"},
       "2 makeproject: unexpected argument '--force'"},
      {{"--", "Blinky"}, "2 makeproject: unexpected argument 'Blinky'"},
      {{"--name", "--", "--template", "iar"}, "2 makeproject: option '--name' needs a value"},
      // The first fault on the line is the one reported.
      {{"--bogus", "--name"}, "2 makeproject: unknown option '--bogus'"},
      {{"--name", "--bogus"}, "2 makeproject: option '--name' needs a value"},
      {{"stray", "--bogus"}, "2 makeproject: unexpected argument 'stray'"},
      {{"--bogus", "stray"}, "2 makeproject: unknown option '--bogus'"},
      {{"--list", "--list", "--help"}, "2 makeproject: option '--list' given twice"},
      {{"--name", "b", "--device", "1m"}, "2 makeproject: missing option '--template'"},
      {{"--template", "iar", "--name", "b", "--debugger", "5", "--device", "1m"},
       "2 makeproject: device '1m' is not one of 256k, 128k, 64k"},
      // An update takes its project's answers; its debugger is judged by
      // the run, which knows the project's toolchain.
      {{"--update", "/w/build/iar/projects/b"}, "update folder=/w/build/iar/projects/b"},
      {{"--dry-run", "--update=p", "--from", "../old/build", "--debugger", "9", "--device",
        "64K", "--follow-links"},
       "update folder=p from=../old/build debugger=9 device=2 dry-run follow-links"},
      {{"--update", "p", "--name", "b"}, "2 makeproject: option '--update' does not go with '--name'"},
      {{"--template", "iar", "--update", "p"},
       "2 makeproject: option '--update' does not go with '--template'"},
      {{"--update", "p", "--force"}, "2 makeproject: option '--update' does not go with '--force'"},
      {{"--update", "p", "--standalone", "/w"},
       "2 makeproject: option '--update' does not go with '--standalone'"},
      {{"--from", "../old/build"}, "2 makeproject: option '--from' goes only with '--update'"},
      {{"--update", "p", "--device", "1m"},
       "2 makeproject: device '1m' is not one of 256k, 128k, 64k"},
      {{"--update"}, "2 makeproject: option '--update' needs a value"},
      {{"--update", "p", "--list"}, "2 makeproject: option '--update' does not go with '--list'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joins the words for the failure message only; an empty argument shows as an extra space.
    for (const char* argument : c.arguments) shown += std::string(argument) + " ";
    // Compares the text, not pointers, since the left side is a std::string. A failed row does not
    // stop the rows after it.
    EXPECT_EQ(parsed(c.arguments), c.expected) << shown;
  }
}

}  // namespace
