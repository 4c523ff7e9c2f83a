// Project placement and the planned steps of a generation: quoting, folder
// naming and its refusals, the complete list of command lines and rewrites
// of each toolchain for both project options, the debugger and linker
// tables, and the length limits. Plans are compared as compact dumps, one
// line a step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/execution.h"
#include "core/generation.h"
#include "core/placement.h"
#include "test_support.h"
#include "toolchains/toolchains.h"

namespace {

// Builds a request with the fields these tests vary as arguments, so that a table row shows just
// what matters to it. Option 1 places the project inside the package and option 2 as a standalone
// one at project_path. The defaults suit option 1 without an RTOS: request(1, "iar_tpl", "MyProj")
// is a whole request with an empty path. The debugger choice is stored here, but plan() takes the
// debugger's values as an argument of its own, so a row that needs them names the number twice.
GenerationRequest request(int option, const std::string& template_name,
                          const std::string& project_name, const std::string& project_path = "",
                          int use_rtos = 0, int debugger_choice = 0) {
  GenerationRequest r;
  r.toolchain_kind = 0;  // never read past the wizard's dispatch
  r.debugger_choice = debugger_choice;
  // Fixed, so the plans below name the QNVxxR256_flash linker file; planned_linker() overwrites
  // this field to try the other sizes.
  r.device_variant = kDevice256k;
  r.project_option = option;
  r.template_name = template_name;
  r.project_name = project_name;
  r.project_path = project_path;
  r.use_rtos = use_rtos;
  return r;
}

// --- Quoting -----------------------------------------------------------------

TEST(QuoteArgumentTest, PlainArgumentsStayBare) {
  // None of these holds a blank or another character of the quoted set, so the text must come back
  // unchanged. The last entry is two backslashes and nothing else: the rule for trailing
  // backslashes must not put an empty pair of quotes before them.
  for (const char* plain :
       {"plain", "..\\build\\iar_tpl\\projects\\myproj", "c:/w/p\\src\\common\\",
        "project_freertos.c", "J-Link_Trace.launch", "a@b#c$d", "\\\\"})
    EXPECT_EQ(quote_argument(plain), plain);
}

// What cmd.exe gives a meaning of its own outside double quotes: the blanks
// that end an argument; "&", "|", "<" and ">", which chain commands and
// redirect; its escape "^"; and what its own help lists as needing quotes
// in a name: & ( ) [ ] { } ^ = ; ! ' + , ` ~.
const std::string kInterpreterSpecials = " \t&|<>^()[]{}=;!'+,`~";

// Puts each byte value between two letters, where the rule for trailing backslashes cannot
// interfere, and expects quotes exactly for the bytes of kInterpreterSpecials. Byte 0 is left out
// because it ends a C string. A character added to the quoted set in quote_argument must be added
// to the constant as well, or this loop fails at its number.
TEST(QuoteArgumentTest, ExactlyTheInterpreterSpecialsAreQuoted) {
  // Every other byte stays bare: "%" and the double quote too, as no quoting
  // protects them and folder naming refuses them before.
  for (int byte = 1; byte < 256; ++byte) {
    // From 128 on the value may turn negative where char is signed. The search below compares char
    // with char, so it still works, and these bytes, which make up the letters of UTF-8 names, are
    // expected to stay bare.
    char c = static_cast<char>(byte);
    std::string argument = std::string("a") + c + "b";
    bool special = kInterpreterSpecials.find(c) != std::string::npos;
    // The quotes go round the whole argument and not round the one character: a&b becomes "a&b".
    // The byte is reported as a number, since many of these characters do not print.
    EXPECT_EQ(quote_argument(argument), special ? "\"" + argument + "\"" : argument)
        << "byte " << byte;
  }
}

// Where an argument needs quotes and ends in backslashes, the closing quote goes before the whole
// run of them. In the usual Windows argument parsing a backslash right before a double quote
// escapes it, so a quote placed last would not close the argument.
TEST(QuoteArgumentTest, TrailingBackslashesStayOutsideTheQuotes) {
  // Each row is an argument and its quoted form. With two trailing backslashes both move outside
  // the quotes. A backslash at the start or in the middle stays inside, as does one followed by
  // *.*, because there the argument does not end in it.
  const char* const cases[][2] = {
      {"c:\\my dir\\p\\src\\common\\", "\"c:\\my dir\\p\\src\\common\"\\"},
      {"my dir\\\\", "\"my dir\"\\\\"},
      {"my dir\\*.*", "\"my dir\\*.*\""},
      {"\\my dir", "\"\\my dir\""},
  };
  for (const auto& row : cases) EXPECT_EQ(quote_argument(row[0]), row[1]) << row[0];
}

// --- Folder naming ---------------------------------------------------------------

std::string placement_of(const GenerationRequest& r) {
  // Turns the outcome of name_folders into one string, so that a placement and a refusal can be
  // compared in the same way. A false result means that the refusal text holds the reason, and it
  // comes back behind "refused: "; otherwise the four names follow in a fixed order that begins
  // with "name=", which the test of accepted names relies on.
  Placement placement;
  std::string refusal;
  if (!name_folders(r, &placement, &refusal)) return "refused: " + refusal;
  // The folders are shown as plain paths. A blank in them gets no quotes at this stage, as the "My
  // Proj" row expects; quotes appear later, in the command lines of a plan.
  return "name=" + placement.project_name + " root=" + placement.package_root +
         " project=" + placement.project_folder + " sources=" + placement.sources_folder;
}

// A request that must be accepted, with the text that placement_of gives for it.
struct PlacementCase {
  GenerationRequest request;
  std::string placement;
};

// The rows fix how the two options differ. In the package the root is ".." and the name is put in
// lower case, ASCII letters only: the two bytes after A_B, one UTF-8 letter, stay as they are. A
// standalone project keeps the case of its name, and its root is the path without the extension:
// Proj.X gives Proj, my.proj.x gives my.proj, while the dot in the folder a.b is kept. Slashes in
// a typed root stay slashes, although the folders below it are joined with backslashes.
std::vector<PlacementCase> placement_cases() {
  return {
      {request(1, "iar_tpl", "MyProj"),
       R"(name=myproj root=.. project=..\build\iar_tpl\projects\myproj sources=..\src\projects\myproj)"},
      // Option 1 never reads the path.
      {request(1, "bf_x", "A_B\xC3\x84", "nonsense"),
       "name=a_b\xC3\x84 root=.. project=..\\build\\bf_x\\projects\\a_b\xC3\x84"
       " sources=..\\src\\projects\\a_b\xC3\x84"},
      {request(2, "iar_tpl", "MyProj", R"(C:\Work\NewDir\Proj.X)"),
       R"(name=MyProj root=C:\Work\NewDir\Proj project=C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj sources=C:\Work\NewDir\Proj\src\projects\MyProj)"},
      {request(2, "iar_tpl", "MyProj", "c:/W/P"),
       R"(name=MyProj root=c:/W/P project=c:/W/P\build\iar_tpl\projects\MyProj sources=c:/W/P\src\projects\MyProj)"},
      {request(2, "iar_tpl", "p", R"(c:\a\my.proj.x)"),
       R"(name=p root=c:\a\my.proj project=c:\a\my.proj\build\iar_tpl\projects\p sources=c:\a\my.proj\src\projects\p)"},
      {request(2, "iar_tpl", "p", R"(c:\a.b\c)"),
       R"(name=p root=c:\a.b\c project=c:\a.b\c\build\iar_tpl\projects\p sources=c:\a.b\c\src\projects\p)"},
      {request(2, "iar_tpl", "p", "/home/me/proj"),
       R"(name=p root=/home/me/proj project=/home/me/proj\build\iar_tpl\projects\p sources=/home/me/proj\src\projects\p)"},
      {request(2, "iar_tpl", "p", "/Home/Me/Proj.X"),
       R"(name=p root=/Home/Me/Proj project=/Home/Me/Proj\build\iar_tpl\projects\p sources=/Home/Me/Proj\src\projects\p)"},
      {request(2, "iar_tpl", "My Proj", R"(C:\My Dir\P)"),
       R"(name=My Proj root=C:\My Dir\P project=C:\My Dir\P\build\iar_tpl\projects\My Proj sources=C:\My Dir\P\src\projects\My Proj)"},
  };
}

// Compares the whole placement text, so a wrong root shows together with the folders derived from
// it.
TEST(NameFoldersTest, Placements) {
  for (const PlacementCase& row : placement_cases())
    EXPECT_EQ(placement_of(row.request), row.placement)
        << "option " << row.request.project_option << " name " << row.request.project_name
        << " path " << row.request.project_path;
}

// A request that must be refused, with the complete message, line ends included. generate_project
// has to print exactly this text to standard error, so the last test of the file uses the same
// type.
struct RefusalCase {
  GenerationRequest request;
  std::string message;
};

// The messages quote the input as typed. A bad path leaves a blank before the line end, a bad
// project or template name does not. Relative and drive-relative paths such as work/x and C:Proj
// add kNotAbsolute, and "~/x" has a hint of its own. The others stop after the first line: an
// empty path, one without a last name (C:\Work\, or c:\a\.x, which splits into an empty name and
// the extension .x), a network share, a percent sign, a double quote, a control byte or a device
// name anywhere in the path.
std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> cases = {
      {request(2, "iar_tpl", "p", R"(Work\NewDir\Proj)"),
       "Wrong project path and name 'Work\\NewDir\\Proj' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", "work/x"),
       "Wrong project path and name 'work/x' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", "./x/y"),
       "Wrong project path and name './x/y' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", "~/x"),
       "Wrong project path and name '~/x' \n"
       "The path must be absolute; makeproject does not expand ~, so type your home folder in "
       "full.\n"},
      {request(2, "iar_tpl", "p", "C:Proj"),
       "Wrong project path and name 'C:Proj' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", R"(C:\Work\)"), "Wrong project path and name 'C:\\Work\\' \n"},
      {request(2, "iar_tpl", "p", R"(\\server\share\x)"),
       "Wrong project path and name '\\\\server\\share\\x' \n"},
      {request(2, "iar_tpl", "p", ""), "Wrong project path and name '' \n"},
      {request(2, "iar_tpl", "p", "Proj"), "Wrong project path and name 'Proj' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", "/"), "Wrong project path and name '/' \n"},
      {request(2, "iar_tpl", "p", R"(c:\a\.x)"), "Wrong project path and name 'c:\\a\\.x' \n"},
      {request(2, "iar_tpl", "p", R"(C:\W\100%\P)"),
       "Wrong project path and name 'C:\\W\\100%\\P' \n"},
      {request(2, "iar_tpl", "p", R"(C:\W\"P")"), "Wrong project path and name 'C:\\W\\\"P\"' \n"},
      {request(2, "iar_tpl", "p", "C:\\W\\P\x01"), "Wrong project path and name 'C:\\W\\P\x01' \n"},
      // Roots that name no real place: drive-relative, devices, and
      // components whose trailing dots and blanks Windows drops.
      {request(2, "iar_tpl", "p", R"(C:work\proj)"),
       "Wrong project path and name 'C:work\\proj' \n" + kNotAbsolute},
      {request(2, "iar_tpl", "p", R"(c:\w\CON\p)"),
       "Wrong project path and name 'c:\\w\\CON\\p' \n"},
      {request(2, "iar_tpl", "p", R"(c:\w\Nul.txt)"),
       "Wrong project path and name 'c:\\w\\Nul.txt' \n"},
      {request(2, "iar_tpl", "p", R"(c:\com1.d\p)"),
       "Wrong project path and name 'c:\\com1.d\\p' \n"},
      {request(2, "iar_tpl", "p", "c:\\w\\LPT\xC2\xB2\\p"),
       "Wrong project path and name 'c:\\w\\LPT\xC2\xB2\\p' \n"},
      {request(2, "iar_tpl", "p", R"(c:\CONIN$\p)"),
       "Wrong project path and name 'c:\\CONIN$\\p' \n"},
      {request(2, "iar_tpl", "p", R"(c:\w\r.\x)"), "Wrong project path and name 'c:\\w\\r.\\x' \n"},
      {request(2, "iar_tpl", "p", R"(c:\w\r \x)"), "Wrong project path and name 'c:\\w\\r \\x' \n"},
      {request(2, "iar_tpl", "p", "/w/aux/p"), "Wrong project path and name '/w/aux/p' \n"},
      {request(2, "iar_tpl", "NUL", R"(C:\W\P)"), "Wrong project name 'NUL'\n"},
      {request(1, "iar%x", "p"), "Wrong template name 'iar%x'\n"},
      {request(1, "iar\"x", "p"), "Wrong template name 'iar\"x'\n"},
  };
  // Names refused for the characters they hold, for a trailing dot or blank, or for naming a
  // Windows device. Device names count in any letter case and with any extension, as in com9.x.y,
  // and the superscript digits in UTF-8 count like plain ones. "&" is refused here although
  // quote_argument could quote it. The literal "a\x01" "b" is in two pieces because a hex escape
  // takes every hex digit that follows: joined, it would be the single byte 1b after the a. The
  // message is made from the name, so a new entry needs no text of its own.
  for (std::string name : {"",
                           ".",
                           "..",
                           "a\\b",
                           "..\\..\\x",
                           "a/b",
                           "a:b",
                           "a*b",
                           "a?b",
                           "a\"b",
                           "a<b",
                           "a>b",
                           "a|b",
                           "a%b",
                           "%TEMP%",
                           "a\tb",
                           "a\x01"
                           "b",
                           "a\x1f",
                           "a\x7f",
                           "ab ",
                           "ab.",
                           "con",
                           "CON",
                           "Nul.txt",
                           "com9.x.y",
                           "PRN",
                           "aux",
                           "COM1",
                           "lpt1",
                           "LPT9",
                           "cOm5.h",
                           "R&D",
                           "&",
                           "conin$",
                           "CONOUT$.txt",
                           "COM\xC2\xB9",
                           "lpt\xC2\xB3.c"})
    cases.push_back({request(1, "iar_tpl", name), "Wrong project name '" + name + "'\n"});
  return cases;
}

// Runs name_folders alone, without a toolchain. Refusals that depend on a toolchain's files or on
// lengths come from plan_generation and are tested further down.
TEST(NameFoldersTest, Refusals) {
  for (const RefusalCase& row : refusal_cases())
    EXPECT_EQ(placement_of(row.request), "refused: " + row.message)
        << "option " << row.request.project_option << " template " << row.request.template_name
        << " name " << row.request.project_name << " path " << row.request.project_path;
}

// The other side of the refusals, so that a stricter check does not turn good names away. A device
// needs its exact name: com10 has one digit too many, lpt0 has a digit that no device uses, com
// has none, and the two bytes after LPT are an accent and not a superscript digit. A blank at the
// start and a dot inside are fine; only at the end are they refused.
TEST(NameFoldersTest, NamesThatOnlyLookLikeDevicesOrHoldQuotableCharacters) {
  for (const char* name : {"CONSOLE", "com10", "lpt0", "conx", "com", "nul_x", " a", "a.b",
                           "my proj", "x_template_y", ".hidden", "COM4x", "CONIN", "LPT\xC2\xB4"}) {
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with "name=", that is, whether the name was accepted. The exact folders are the matter of
    // the Placements test.
    EXPECT_EQ(placement_of(request(1, "iar_tpl", name)).rfind("name=", 0), 0u) << name;
    // The same name as a standalone project, since both options must apply the same rules to it.
    EXPECT_EQ(placement_of(request(2, "iar_tpl", name, R"(c:\w\p)")).rfind("name=", 0), 0u) << name;
  }
}

// --- Plans ---------------------------------------------------------------------

// One line a step: the command line, with the label its failure is reported
// by when its status counts; or the rewrite with its token list, and the
// message for an unwritable destination when it is not the usual one.
std::string dump(const std::vector<Step>& steps) {
  // Gathers the steps in plan order, so comparing two dumps also compares the order, and a
  // missing, added or moved step shows as a changed line.
  std::string text;
  for (const Step& step : steps) {
    // Each kind of step but a rewrite is shown as the command line it stands for, quotes included.
    // In the expected plans only the copies of the package's source folders, which a standalone
    // project gets, carry a failure label; MD, the template copies and the project's own source
    // files have none.
    if (step.kind != StepKind::rewrite) {
      text += command_line(step);
      if (!step.failure_label.empty()) text += " (stops as '" + step.failure_label + "')";
    } else {
      // Both paths are shown without quotes, even when they hold blanks, because a rewrite is not
      // a command line.
      text += "rewrite " + step.source + " -> " + step.target + " [";
      // The tokens appear in list order, with a comma before each one but the first. A rewrite
      // that replaces the project name and the linker file reads [_template_=myproj,
      // _linker_=QNVxxR256_flash.icf].
      for (std::size_t i = 0; i < step.tokens.size(); ++i)
        text += (i ? ", " : "") + step.tokens[i].placeholder + "=" + step.tokens[i].value;
      text += "]";
      // A null message is shown as "(none)"; making a std::string from a null pointer would be
      // undefined behaviour.
      std::string message = step.open_message ? step.open_message : "(none)";
      // The usual message is left out to keep the plans short. In the expected plans only the
      // Atollic .launch rewrites show another one, which differs by a single blank before the line
      // end.
      if (message != "Impossible to open '%s'\n") {
        // The message holds a line end of its own. It is written as a backslash and an n, so that
        // the step stays on one line and the blank before it can be seen.
        std::string shown;
        for (char c : message) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        text += " unwritable: \"" + shown + "\"";
      }
    }
    text += "\n";
  }
  return text;
}

// Plans a request and returns either the dump of its steps or "refused: " and the reason, so one
// comparison covers both outcomes. The subfolders of the template are handed in as a list, which
// lets a test choose their names and order without making them on a disk.
std::string plan(const GenerationRequest& r, const ToolchainLayout& layout,
                 const DebuggerValues& debugger = DebuggerValues(),
                 const std::vector<std::string>& subfolders = {}) {
  // Filled by plan_generation and used only when it returns true; after a refusal the reason alone
  // is returned.
  std::vector<Step> steps;
  std::string refusal;
  if (!plan_generation(r, layout, debugger, subfolders, &steps, &refusal))
    return "refused: " + refusal;
  return dump(steps);
}

// One request, the toolchain's tables and the template's subfolders, and
// the plan they give.
struct PlanCase {
  // Printed when the row fails, as the plans are long and look much alike.
  const char* what;
  GenerationRequest request;
  // Points at the object that the toolchain's function returns by reference. The row does not own
  // it, so the object must outlive the table.
  const ToolchainLayout* layout;
  // Left at its defaults for the toolchains whose rewrites replace no debugger placeholder. For
  // IAR and Keil it is made from the same choice as the request's.
  DebuggerValues debugger;
  std::vector<std::string> subfolders;  // as the template folder lists them, in its order
  const char* plan;                     // opens with a line end, for the reader's sake
};

// The plans share one order: make the folders, parents before children (Settings before
// Settings\Debugger); copy the template's files; copy the main source and the configuration
// headers; rewrite the files that hold placeholders; and, for a standalone project, copy the
// package's sources last. A rewrite reads the template and writes over the copy made before it, so
// it has to follow that copy. Copies with /-Y ask before they replace a file, while those with /Y
// replace it without a question.
std::vector<PlanCase> plan_cases() {
  // FreeRTOS changes a plan in three places: project_freertos.c becomes the main source,
  // freertos_cfg.h is added, and a standalone project also gets the kernel. That takes two copies:
  // the top of src\freertos without /S, so no port folder comes along, then the one port the
  // toolchain needs, which is iar, uv or, for the others, gcc. The CrossWorks rows show that the
  // subfolder "projects" is skipped in any letter case, the others keep their listing order, and
  // "c d" is quoted with its trailing backslash outside.
  return {
      {"IAR EWARM in the package",
       request(1, "iar_tpl", "MyProj", "", 0, 1),
       &iar_layout(),
       iar_debugger_values(1),
       {},
       R"plan(
MD ..\build\iar_tpl\projects\myproj
MD ..\src\projects\myproj
COPY iar_tpl\project.eww ..\build\iar_tpl\projects\myproj /-Y
COPY iar_tpl\project.ewd ..\build\iar_tpl\projects\myproj /-Y
COPY iar_tpl\project.board ..\build\iar_tpl\projects\myproj
COPY project.c ..\src\projects\myproj\myproj.c /-Y
COPY appconfig.h ..\src\projects\myproj /-Y
COPY quorlink_cfg.h ..\src\projects\myproj /-Y
rewrite iar_tpl\project.ewp -> ..\build\iar_tpl\projects\myproj\project.ewp [_template_=myproj, _linker_=QNVxxR256_flash.icf]
rewrite iar_tpl\project.ewd -> ..\build\iar_tpl\projects\myproj\project.ewd [_debuggertool_=JLINK_ID]
)plan"},
      {"IAR EWARM standalone with FreeRTOS",
       request(2, "iar_tpl", "MyProj", R"(C:\Work\NewDir\Proj.X)", 1, 1),
       &iar_layout(),
       iar_debugger_values(1),
       {},
       R"plan(
MD C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj
MD C:\Work\NewDir\Proj\src\projects\MyProj
COPY iar_tpl\project.eww C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj /-Y
COPY iar_tpl\project.ewd C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj /-Y
COPY iar_tpl\project.board C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj
COPY project_freertos.c C:\Work\NewDir\Proj\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\Work\NewDir\Proj\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\Work\NewDir\Proj\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\Work\NewDir\Proj\src\projects\MyProj /-Y
rewrite iar_tpl\project.ewp -> C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj\project.ewp [_template_=MyProj, _linker_=QNVxxR256_flash.icf]
rewrite iar_tpl\project.ewd -> C:\Work\NewDir\Proj\build\iar_tpl\projects\MyProj\project.ewd [_debuggertool_=JLINK_ID]
XCOPY ..\src\common\*.* C:\Work\NewDir\Proj\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\Work\NewDir\Proj\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\Work\NewDir\Proj\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\Work\NewDir\Proj\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\iar\*.* C:\Work\NewDir\Proj\src\freertos\iar\ /S /Y (stops as 'freertos\iar')
XCOPY ..\src\toolchain\iar\*.* C:\Work\NewDir\Proj\src\toolchain\iar\ /S /Y (stops as 'toolchain')
)plan"},
      {"IAR EWARM standalone, blanks and special characters",
       request(2, "iar tpl", "a+b", R"(C:\My Dir\P)", 0, 4),
       &iar_layout(),
       iar_debugger_values(4),
       {},
       R"plan(
MD "C:\My Dir\P\build\iar tpl\projects\a+b"
MD "C:\My Dir\P\src\projects\a+b"
COPY "iar tpl\project.eww" "C:\My Dir\P\build\iar tpl\projects\a+b" /-Y
COPY "iar tpl\project.ewd" "C:\My Dir\P\build\iar tpl\projects\a+b" /-Y
COPY "iar tpl\project.board" "C:\My Dir\P\build\iar tpl\projects\a+b"
COPY project.c "C:\My Dir\P\src\projects\a+b\a+b.c" /-Y
COPY appconfig.h "C:\My Dir\P\src\projects\a+b" /-Y
COPY quorlink_cfg.h "C:\My Dir\P\src\projects\a+b" /-Y
rewrite iar tpl\project.ewp -> C:\My Dir\P\build\iar tpl\projects\a+b\project.ewp [_template_=a+b, _linker_=QNVxxR256_flash.icf]
rewrite iar tpl\project.ewd -> C:\My Dir\P\build\iar tpl\projects\a+b\project.ewd [_debuggertool_=ARMSIM_ID]
XCOPY ..\src\common\*.* "C:\My Dir\P\src\common"\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* "C:\My Dir\P\src\drivers"\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* "C:\My Dir\P\src\quorlink"\ /S /Y (stops as 'quorlink')
XCOPY ..\src\toolchain\iar\*.* "C:\My Dir\P\src\toolchain\iar"\ /S /Y (stops as 'toolchain')
)plan"},
      {"Brightforge in the package",
       request(1, "bf_tpl", "MyProj"),
       &bf_layout(),
       DebuggerValues(),
       {},
       R"plan(
MD ..\build\bf_tpl\projects\myproj
MD ..\src\projects\myproj
MD ..\build\bf_tpl\projects\myproj\Settings
MD ..\build\bf_tpl\projects\myproj\Settings\Debugger
COPY bf_tpl\.project ..\build\bf_tpl\projects\myproj /-Y
COPY bf_tpl\.cproject ..\build\bf_tpl\projects\myproj /-Y
COPY bf_tpl\ReferencedRSESystems.xml ..\build\bf_tpl\projects\myproj
COPY bf_tpl\Settings\Debugger\_template__FLASH_Segger_J-Link_Trace.launch ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_Segger_J-Link_Trace.launch
COPY bf_tpl\Settings\Debugger\_template__FLASH_PnE_U-MultiLink.launch ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_PnE_U-MultiLink.launch
COPY bf_tpl\Settings\Debugger\_template__FLASH_Pyxlink.launch ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_Pyxlink.launch
COPY project.c ..\src\projects\myproj\myproj.c /-Y
COPY appconfig.h ..\src\projects\myproj /-Y
COPY quorlink_cfg.h ..\src\projects\myproj /-Y
rewrite bf_tpl\.project -> ..\build\bf_tpl\projects\myproj\.project [_template_=myproj]
rewrite bf_tpl\.cproject -> ..\build\bf_tpl\projects\myproj\.cproject [_template_=myproj, _linker_=QNVxxR256_flash.ld]
rewrite bf_tpl\ReferencedRSESystems.xml -> ..\build\bf_tpl\projects\myproj\ReferencedRSESystems.xml [_template_=myproj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_Segger_J-Link_Trace.launch -> ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_Segger_J-Link_Trace.launch [_template_=myproj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_PnE_U-MultiLink.launch -> ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_PnE_U-MultiLink.launch [_template_=myproj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_Pyxlink.launch -> ..\build\bf_tpl\projects\myproj\Settings\Debugger\myproj_FLASH_Pyxlink.launch [_template_=myproj]
)plan"},
      {"Brightforge standalone with FreeRTOS",
       request(2, "bf_tpl", "MyProj", R"(C:\W\P)", 1),
       &bf_layout(),
       DebuggerValues(),
       {},
       R"plan(
MD C:\W\P\build\bf_tpl\projects\MyProj
MD C:\W\P\src\projects\MyProj
MD C:\W\P\build\bf_tpl\projects\MyProj\Settings
MD C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger
COPY bf_tpl\.project C:\W\P\build\bf_tpl\projects\MyProj /-Y
COPY bf_tpl\.cproject C:\W\P\build\bf_tpl\projects\MyProj /-Y
COPY bf_tpl\ReferencedRSESystems.xml C:\W\P\build\bf_tpl\projects\MyProj
COPY bf_tpl\Settings\Debugger\_template__FLASH_Segger_J-Link_Trace.launch C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_Segger_J-Link_Trace.launch
COPY bf_tpl\Settings\Debugger\_template__FLASH_PnE_U-MultiLink.launch C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_PnE_U-MultiLink.launch
COPY bf_tpl\Settings\Debugger\_template__FLASH_Pyxlink.launch C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_Pyxlink.launch
COPY project_freertos.c C:\W\P\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\W\P\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\W\P\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\W\P\src\projects\MyProj /-Y
rewrite bf_tpl\.project -> C:\W\P\build\bf_tpl\projects\MyProj\.project [_template_=MyProj]
rewrite bf_tpl\.cproject -> C:\W\P\build\bf_tpl\projects\MyProj\.cproject [_template_=MyProj, _linker_=QNVxxR256_flash.ld]
rewrite bf_tpl\ReferencedRSESystems.xml -> C:\W\P\build\bf_tpl\projects\MyProj\ReferencedRSESystems.xml [_template_=MyProj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_Segger_J-Link_Trace.launch -> C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_Segger_J-Link_Trace.launch [_template_=MyProj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_PnE_U-MultiLink.launch -> C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_PnE_U-MultiLink.launch [_template_=MyProj]
rewrite bf_tpl\Settings\Debugger\_template__FLASH_Pyxlink.launch -> C:\W\P\build\bf_tpl\projects\MyProj\Settings\Debugger\MyProj_FLASH_Pyxlink.launch [_template_=MyProj]
XCOPY ..\src\common\*.* C:\W\P\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\W\P\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\W\P\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\W\P\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\gcc\*.* C:\W\P\src\freertos\gcc\ /S /Y (stops as 'freertos\gcc')
XCOPY ..\src\toolchain\bf\*.* C:\W\P\src\toolchain\bf\ /S /Y (stops as 'toolchain')
)plan"},
      // A standalone project gets the template the way the package does: the
      // top level, then each subfolder but the projects made in the package
      // before.
      {"CrossWorks standalone with FreeRTOS: each subfolder but projects",
       request(2, "xw_tpl", "MyProj", R"(C:\W\P)", 1),
       &xw_layout(),
       DebuggerValues(),
       {"startup", "projects"},
       R"plan(
MD C:\W\P\build\xw_tpl\projects\MyProj
MD C:\W\P\src\projects\MyProj
MD C:\W\P\build\xw_tpl\projects\MyProj\Settings
XCOPY xw_tpl\*.* C:\W\P\build\xw_tpl\projects\MyProj /-Y
XCOPY xw_tpl\startup\*.* C:\W\P\build\xw_tpl\projects\MyProj\startup\ /S /-Y
COPY project_freertos.c C:\W\P\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\W\P\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\W\P\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\W\P\src\projects\MyProj /-Y
rewrite xw_tpl\project.hzp -> C:\W\P\build\xw_tpl\projects\MyProj\project.hzp [_template_=MyProj, _linker_=QNVxxR256_flash.ld]
XCOPY ..\src\common\*.* C:\W\P\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\W\P\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\W\P\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\W\P\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\gcc\*.* C:\W\P\src\freertos\gcc\ /S /Y (stops as 'freertos\gcc')
XCOPY ..\src\toolchain\xw\*.* C:\W\P\src\toolchain\xw\ /S /Y (stops as 'toolchain')
)plan"},
      {"CrossWorks in the package: each subfolder but projects, in listing order",
       request(1, "xw_t", "P"),
       &xw_layout(),
       DebuggerValues(),
       {"c d", "a", "Projects", "b"},
       R"plan(
MD ..\build\xw_t\projects\p
MD ..\src\projects\p
MD ..\build\xw_t\projects\p\Settings
XCOPY xw_t\*.* ..\build\xw_t\projects\p /-Y
XCOPY "xw_t\c d\*.*" "..\build\xw_t\projects\p\c d"\ /S /-Y
XCOPY xw_t\a\*.* ..\build\xw_t\projects\p\a\ /S /-Y
XCOPY xw_t\b\*.* ..\build\xw_t\projects\p\b\ /S /-Y
COPY project.c ..\src\projects\p\p.c /-Y
COPY appconfig.h ..\src\projects\p /-Y
COPY quorlink_cfg.h ..\src\projects\p /-Y
rewrite xw_t\project.hzp -> ..\build\xw_t\projects\p\project.hzp [_template_=p, _linker_=QNVxxR256_flash.ld]
)plan"},
      {"Keil uVision in the package",
       request(1, "uv_tpl", "MyProj", "", 0, 1),
       &uv_layout(),
       uv_debugger_values(1),
       {},
       R"plan(
MD ..\build\uv_tpl\projects\myproj
MD ..\src\projects\myproj
COPY uv_tpl\project.uvprojx ..\build\uv_tpl\projects\myproj /-Y
COPY uv_tpl\project.uvoptx ..\build\uv_tpl\projects\myproj /-Y
COPY project.c ..\src\projects\myproj\myproj.c /-Y
COPY appconfig.h ..\src\projects\myproj /-Y
COPY quorlink_cfg.h ..\src\projects\myproj /-Y
rewrite uv_tpl\project.uvprojx -> ..\build\uv_tpl\projects\myproj\project.uvprojx [_template_=myproj, _linker_=QNVxxR256_flash.scf, _debuggertoolnum_=6, _debuggertooldrv_=Segger\JL2CM3.dll, _usesimulator_=0, _usetarget_=1]
rewrite uv_tpl\project.uvoptx -> ..\build\uv_tpl\projects\myproj\project.uvoptx [_template_=myproj, _linker_=QNVxxR256_flash.scf, _debuggertoolnum_=6, _debuggertooldrv_=Segger\JL2CM3.dll, _usesimulator_=0, _usetarget_=1]
)plan"},
      {"Keil uVision standalone with FreeRTOS",
       request(2, "uv_tpl", "MyProj", R"(C:\W\P)", 1, 2),
       &uv_layout(),
       uv_debugger_values(2),
       {},
       R"plan(
MD C:\W\P\build\uv_tpl\projects\MyProj
MD C:\W\P\src\projects\MyProj
COPY uv_tpl\project.uvprojx C:\W\P\build\uv_tpl\projects\MyProj /-Y
COPY uv_tpl\project.uvoptx C:\W\P\build\uv_tpl\projects\MyProj /-Y
COPY project_freertos.c C:\W\P\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\W\P\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\W\P\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\W\P\src\projects\MyProj /-Y
rewrite uv_tpl\project.uvprojx -> C:\W\P\build\uv_tpl\projects\MyProj\project.uvprojx [_template_=MyProj, _linker_=QNVxxR256_flash.scf, _debuggertoolnum_=14, _debuggertooldrv_=PEMicro\Pemicro_ArmCortexInterface.dll, _usesimulator_=0, _usetarget_=1]
rewrite uv_tpl\project.uvoptx -> C:\W\P\build\uv_tpl\projects\MyProj\project.uvoptx [_template_=MyProj, _linker_=QNVxxR256_flash.scf, _debuggertoolnum_=14, _debuggertooldrv_=PEMicro\Pemicro_ArmCortexInterface.dll, _usesimulator_=0, _usetarget_=1]
XCOPY ..\src\common\*.* C:\W\P\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\W\P\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\W\P\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\W\P\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\uv\*.* C:\W\P\src\freertos\uv\ /S /Y (stops as 'freertos\uv')
XCOPY ..\src\toolchain\uv\*.* C:\W\P\src\toolchain\uv\ /S /Y (stops as 'toolchain')
)plan"},
      {"Atollic TrueSTUDIO in the package",
       request(1, "at_tpl", "MyProj"),
       &at_layout(),
       DebuggerValues(),
       {},
       R"plan(
MD ..\build\at_tpl\projects\myproj
MD ..\src\projects\myproj
MD ..\build\at_tpl\projects\myproj\.settings
COPY at_tpl\.project ..\build\at_tpl\projects\myproj /-Y
COPY at_tpl\.cproject ..\build\at_tpl\projects\myproj /-Y
COPY at_tpl\.settings\IAR_JLink.launch ..\build\at_tpl\projects\myproj\.settings\IAR_JLink.launch
COPY at_tpl\.settings\SEGGER_JLink.launch ..\build\at_tpl\projects\myproj\.settings\SEGGER_JLink.launch
COPY at_tpl\.settings\PEMicro.launch ..\build\at_tpl\projects\myproj\.settings\PEMicro.launch
COPY at_tpl\.settings\com.atollic.truestudio.debug.hardware_device.prefs ..\build\at_tpl\projects\myproj\.settings\com.atollic.truestudio.debug.hardware_device.prefs
COPY project.c ..\src\projects\myproj\myproj.c /-Y
COPY appconfig.h ..\src\projects\myproj /-Y
COPY quorlink_cfg.h ..\src\projects\myproj /-Y
rewrite at_tpl\.project -> ..\build\at_tpl\projects\myproj\.project [_template_=myproj]
rewrite at_tpl\.cproject -> ..\build\at_tpl\projects\myproj\.cproject [_template_=myproj, _linker_=QNVxxR256_flash.ld]
rewrite at_tpl\.settings\IAR_JLink.launch -> ..\build\at_tpl\projects\myproj\.settings\IAR_JLink.launch [_template_=myproj] unwritable: "Impossible to open '%s' \n"
rewrite at_tpl\.settings\SEGGER_JLink.launch -> ..\build\at_tpl\projects\myproj\.settings\SEGGER_JLink.launch [_template_=myproj] unwritable: "Impossible to open '%s' \n"
rewrite at_tpl\.settings\PEMicro.launch -> ..\build\at_tpl\projects\myproj\.settings\PEMicro.launch [_template_=myproj] unwritable: "Impossible to open '%s' \n"
)plan"},
      {"Atollic TrueSTUDIO standalone with FreeRTOS",
       request(2, "at_tpl", "MyProj", R"(C:\W\P)", 1),
       &at_layout(),
       DebuggerValues(),
       {},
       R"plan(
MD C:\W\P\build\at_tpl\projects\MyProj
MD C:\W\P\src\projects\MyProj
MD C:\W\P\build\at_tpl\projects\MyProj\.settings
COPY at_tpl\.project C:\W\P\build\at_tpl\projects\MyProj /-Y
COPY at_tpl\.cproject C:\W\P\build\at_tpl\projects\MyProj /-Y
COPY at_tpl\.settings\IAR_JLink.launch C:\W\P\build\at_tpl\projects\MyProj\.settings\IAR_JLink.launch
COPY at_tpl\.settings\SEGGER_JLink.launch C:\W\P\build\at_tpl\projects\MyProj\.settings\SEGGER_JLink.launch
COPY at_tpl\.settings\PEMicro.launch C:\W\P\build\at_tpl\projects\MyProj\.settings\PEMicro.launch
COPY at_tpl\.settings\com.atollic.truestudio.debug.hardware_device.prefs C:\W\P\build\at_tpl\projects\MyProj\.settings\com.atollic.truestudio.debug.hardware_device.prefs
COPY project_freertos.c C:\W\P\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\W\P\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\W\P\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\W\P\src\projects\MyProj /-Y
rewrite at_tpl\.project -> C:\W\P\build\at_tpl\projects\MyProj\.project [_template_=MyProj]
rewrite at_tpl\.cproject -> C:\W\P\build\at_tpl\projects\MyProj\.cproject [_template_=MyProj, _linker_=QNVxxR256_flash.ld]
rewrite at_tpl\.settings\IAR_JLink.launch -> C:\W\P\build\at_tpl\projects\MyProj\.settings\IAR_JLink.launch [_template_=MyProj] unwritable: "Impossible to open '%s' \n"
rewrite at_tpl\.settings\SEGGER_JLink.launch -> C:\W\P\build\at_tpl\projects\MyProj\.settings\SEGGER_JLink.launch [_template_=MyProj] unwritable: "Impossible to open '%s' \n"
rewrite at_tpl\.settings\PEMicro.launch -> C:\W\P\build\at_tpl\projects\MyProj\.settings\PEMicro.launch [_template_=MyProj] unwritable: "Impossible to open '%s' \n"
XCOPY ..\src\common\*.* C:\W\P\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\W\P\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\W\P\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\W\P\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\gcc\*.* C:\W\P\src\freertos\gcc\ /S /Y (stops as 'freertos\gcc')
XCOPY ..\src\toolchain\at\*.* C:\W\P\src\toolchain\at\ /S /Y (stops as 'toolchain')
)plan"},
      {"CMake standalone with FreeRTOS",
       request(2, "cmake_tpl", "MyProj", R"(C:\W\P)", 1),
       &cmake_layout(),
       DebuggerValues(),
       {},
       R"plan(
MD C:\W\P\build\cmake_tpl\projects\MyProj
MD C:\W\P\src\projects\MyProj
MD C:\W\P\build\cmake_tpl\projects\MyProj\.vscode
COPY cmake_tpl\CMakeLists.txt C:\W\P\build\cmake_tpl\projects\MyProj /-Y
COPY cmake_tpl\CMakePresets.json C:\W\P\build\cmake_tpl\projects\MyProj /-Y
COPY cmake_tpl\.vscode\tasks.json C:\W\P\build\cmake_tpl\projects\MyProj\.vscode\tasks.json
COPY cmake_tpl\.vscode\launch.json C:\W\P\build\cmake_tpl\projects\MyProj\.vscode\launch.json
COPY project_freertos.c C:\W\P\src\projects\MyProj\MyProj.c /-Y
COPY appconfig.h C:\W\P\src\projects\MyProj /-Y
COPY freertos_cfg.h C:\W\P\src\projects\MyProj /-Y
COPY quorlink_cfg.h C:\W\P\src\projects\MyProj /-Y
rewrite cmake_tpl\CMakeLists.txt -> C:\W\P\build\cmake_tpl\projects\MyProj\CMakeLists.txt [_template_=MyProj, _linker_=QNVxxR256_flash.ld]
rewrite cmake_tpl\CMakePresets.json -> C:\W\P\build\cmake_tpl\projects\MyProj\CMakePresets.json [_template_=MyProj]
rewrite cmake_tpl\.vscode\tasks.json -> C:\W\P\build\cmake_tpl\projects\MyProj\.vscode\tasks.json [_template_=MyProj]
rewrite cmake_tpl\.vscode\launch.json -> C:\W\P\build\cmake_tpl\projects\MyProj\.vscode\launch.json [_template_=MyProj]
XCOPY ..\src\common\*.* C:\W\P\src\common\ /S /Y (stops as 'common')
XCOPY ..\src\drivers\*.* C:\W\P\src\drivers\ /S /Y (stops as 'drivers')
XCOPY ..\src\quorlink\*.* C:\W\P\src\quorlink\ /S /Y (stops as 'quorlink')
XCOPY ..\src\freertos\*.* C:\W\P\src\freertos\ /Y (stops as 'freertos')
XCOPY ..\src\freertos\gcc\*.* C:\W\P\src\freertos\gcc\ /S /Y (stops as 'freertos\gcc')
XCOPY ..\src\toolchain\cmake\*.* C:\W\P\src\toolchain\cmake\ /S /Y (stops as 'toolchain')
)plan"},
  };
}

// Compares each plan as one string, down to the last line end. A change to a layout table or to
// the order of the steps has to be made in the expected text too.
TEST(PlanGenerationTest, EveryToolchainInBothOptions) {
  // The raw string of a row starts with a line end, so that its first step stands on a line of its
  // own. Adding 1 to the pointer skips that character, which a dump does not begin with.
  for (const PlanCase& row : plan_cases())
    EXPECT_EQ(plan(row.request, *row.layout, row.debugger, row.subfolders),
              std::string(row.plan + 1))
        << row.what;
}

// A refusal gives the reason in place of any steps, whichever check finds it: the project path,
// the project name or a subfolder of the template. In the last case "a" is fine and "50%" is not,
// and that one name refuses the whole request, with the subfolder's path given as a template name.
TEST(PlanGenerationTest, RefusedRequestsHaveNoPlan) {
  // Refused already by name_folders: after "C:" there is no separator, so the path depends on the
  // current folder of that drive. The text is the one the refusal table expects, passed on
  // unchanged.
  EXPECT_EQ(plan(request(2, "iar_tpl", "p", "C:Proj"), iar_layout()),
            "refused: Wrong project path and name 'C:Proj' \n" + kNotAbsolute);
  // The name would climb out of the projects folder, so it must not reach a command line. The
  // message quotes it as typed.
  EXPECT_EQ(plan(request(1, "bf_tpl", "..\\..\\x"), bf_layout()),
            "refused: Wrong project name '..\\..\\x'\n");
  // A subfolder name that no quoting passes on whole refuses the request.
  EXPECT_EQ(plan(request(1, "xw_t", "P"), xw_layout(), DebuggerValues(), {"a", "50%"}),
            "refused: Wrong template name 'xw_t\\50%'\n");
}

// A name that a toolchain's files cannot carry is refused before any step,
// with the reason on the line after the refusal, standalone as in the
// package; the same name suits the toolchains whose files carry it.
TEST(PlanGenerationTest, NamesAToolchainsFilesCannotCarryAreRefused) {
  // The three reasons are written out in full, because the refusal must match character by
  // character, up to and including the line end.
  const std::string cmake =
      "A CMake project's name holds no ';' or '$', which CMake reads as a list separator and a "
      "variable.\n";
  const std::string keil =
      "A Keil uVision project's name holds no blank or ';', which its project file puts between "
      "defines and folders.\n";
  const std::string crossworks =
      "A CrossWorks project's name holds no ';', which its project file puts between defines and "
      "folders.\n";
  struct Case {
    // A reference, so a row names the toolchain's own table without copying it.
    const ToolchainLayout& layout;
    const char* name;
    std::string reason;  // empty: the name is taken
  };
  // The refused rows pair a name with a toolchain that cannot carry it, the accepted ones show
  // where the limit ends. A semicolon is refused for CMake, Keil and CrossWorks but taken by
  // Brightforge, IAR and Atollic. A blank is refused for Keil only, and a dollar sign for CMake
  // only: "a,b$" passes for Keil, and "My Blinky" for CMake and CrossWorks.
  const Case cases[] = {
      {cmake_layout(), "a;b", cmake},    {cmake_layout(), "cost$5", cmake},
      {cmake_layout(), "${x}", cmake},   {uv_layout(), "My Blinky", keil},
      {uv_layout(), "a;b", keil},        {xw_layout(), "a;b", crossworks},
      {cmake_layout(), "My Blinky", ""}, {cmake_layout(), "it's (1), #2", ""},
      {xw_layout(), "My Blinky", ""},    {uv_layout(), "a,b$", ""},
      {bf_layout(), "a;b $x", ""},       {iar_layout(), "a;b $x", ""},
      {at_layout(), "a;b $x", ""},
  };
  for (const Case& c : cases) {
    // Both options must agree, so no toolchain rule may hang on where the project goes.
    for (int option : {kProjectInPackage, kProjectStandalone}) {
      // The loops compare many pairs at one place in the code, so a failure needs the toolchain's
      // tag and the name to tell them apart.
      SCOPED_TRACE(std::string(c.layout.folder_tag) + " " + c.name);
      // A standalone project needs an absolute path, while a project in the package does not read
      // one and gets an empty string. The layout has no effect on the template name "t", which is
      // the same for all rows.
      std::string made =
          plan(request(option, "t", c.name, option == 1 ? "" : "C:\\W\\P"), c.layout);
      // An accepted plan opens with the MD of the project folder, and looking at that is enough
      // here, since complete plans are compared in the table above. A refusal is compared whole,
      // and it quotes the name as typed even in the package, where folder names are put in lower
      // case: 'My Blinky' keeps its capitals.
      if (c.reason.empty())
        EXPECT_EQ(made.rfind("MD ", 0), 0u) << made;
      else
        EXPECT_EQ(made, "refused: Wrong project name '" + std::string(c.name) + "'\n" + c.reason);
    }
  }
}

// --- Tables ----------------------------------------------------------------------

std::string dump(const DebuggerValues& v) {
  // Shows all five values, the empty ones too, so a field that a toolchain should leave unset but
  // does not appears in the comparison.
  return "tool=" + v.debugger_tool + " num=" + v.tool_number + " drv=" + v.driver_path +
         " sim=" + v.use_simulator + " target=" + v.use_target;
}

// Each choice the debugger menu offers, by its number and name, then the
// numbers it does not offer.
TEST(DebuggerTablesTest, IarDebuggerIds) {
  // IAR uses the tool name alone, and the other four values stay empty. Any number outside 1 to 4
  // gives the same as the simulator, so a stray choice never selects a probe. The two extreme
  // values catch a lookup that would use the number as an index unchecked.
  const std::pair<int, const char*> cases[] = {
      {1, "tool=JLINK_ID num= drv= sim= target="},     // J-Link/J-Trace
      {2, "tool=PEMICRO_ID num= drv= sim= target="},   // PE Micro
      {3, "tool=CMSISDAP_ID num= drv= sim= target="},  // CMSIS-DAP
      {4, "tool=ARMSIM_ID num= drv= sim= target="},    // Simulator
      {0, "tool=ARMSIM_ID num= drv= sim= target="},
      {5, "tool=ARMSIM_ID num= drv= sim= target="},
      {6, "tool=ARMSIM_ID num= drv= sim= target="},
      {-1, "tool=ARMSIM_ID num= drv= sim= target="},
      {INT_MIN, "tool=ARMSIM_ID num= drv= sim= target="},
      {INT_MAX, "tool=ARMSIM_ID num= drv= sim= target="},
  };
  // The choice is printed with a failure, because several rows expect the same text.
  for (const auto& [choice, values] : cases)
    EXPECT_EQ(dump(iar_debugger_values(choice)), values) << "choice " << choice;
}

// Keil leaves the tool name empty and fills the other four values. The numbers do not mean the
// same as for IAR: 4 is the simulator there and CMSIS-DAP here, where the simulator is 5.
TEST(DebuggerTablesTest, KeilDebuggerSettings) {
  // Exactly one of sim and target is 1 in every row. The simulator still has a tool number and a
  // driver, those of J-Link, so the placeholders for them never receive an empty text. Numbers off
  // the menu give the simulator's values.
  const std::pair<int, const char*> cases[] = {
      {1, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=0 target=1)"},  // J-Link/J-Trace
      {2, R"(tool= num=14 drv=PEMicro\Pemicro_ArmCortexInterface.dll sim=0 target=1)"},  // PE Micro
      {3, R"(tool= num=7 drv=BIN\ULP2CM3.DLL sim=0 target=1)"},      // ULINK Pro Cortex
      {4, R"(tool= num=12 drv=BIN\CMSIS_AGDI.dll sim=0 target=1)"},  // CMSIS-DAP
      {5, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=1 target=0)"},    // Simulator
      {0, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=1 target=0)"},
      {6, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=1 target=0)"},
      {-1, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=1 target=0)"},
      {INT_MIN, R"(tool= num=6 drv=Segger\JL2CM3.dll sim=1 target=0)"},
  };
  for (const auto& [choice, values] : cases)
    EXPECT_EQ(dump(uv_debugger_values(choice)), values) << "choice " << choice;
}

// The linker file that a plan's rewrites put in for "_linker_".
std::string planned_linker(int device_variant, const ToolchainLayout& layout) {
  // Reads the linker file from a finished plan and not from a function that names it, so the test
  // also covers that the name reaches a rewrite. Template and project name play no part in it.
  GenerationRequest r = request(1, "tpl", "p");
  // Replaces the 256 KB variant that request() sets for every other test.
  r.device_variant = device_variant;
  std::vector<Step> steps;
  std::string refusal;
  if (!plan_generation(r, layout, DebuggerValues(), {}, &steps, &refusal))
    return "refused: " + refusal;
  // Returns the first value found. A toolchain may use the placeholder in more than one file: Keil
  // has it in both of its project files, and the plan table compares each of them.
  for (const Step& step : steps)
    for (const Token& token : step.tokens)
      if (token.placeholder == "_linker_") return token.value;
  // Not a possible file name, so a layout without the placeholder fails with a text that says why.
  return "(no _linker_)";
}

// The device variant picks the flash size (2 is 64 KB, 3 is 256 KB, any
// other 128 KB), the toolchain the extension.
TEST(LinkerFileNameTest, ByDeviceVariantAndToolchain) {
  // The toolchain's tag serves the failure message only; the layout is what the plan is made from.
  struct Row {
    int variant;
    const char* toolchain;
    const ToolchainLayout* layout;
    const char* linker;
  };
  // IAR, Brightforge and Keil go through the variants 0 to 4, which include numbers without a size
  // of their own: 0 and 4 must give 128 KB and not an error, as must -1 for Brightforge.
  // CrossWorks and Atollic have one row each, which shows their extension.
  const Row rows[] = {
      {0, "iar", &iar_layout(), "QNVxxR128_flash.icf"},
      {1, "iar", &iar_layout(), "QNVxxR128_flash.icf"},
      {2, "iar", &iar_layout(), "QNVxxR64_flash.icf"},
      {3, "iar", &iar_layout(), "QNVxxR256_flash.icf"},
      {4, "iar", &iar_layout(), "QNVxxR128_flash.icf"},
      {-1, "bf", &bf_layout(), "QNVxxR128_flash.ld"},
      {0, "bf", &bf_layout(), "QNVxxR128_flash.ld"},
      {1, "bf", &bf_layout(), "QNVxxR128_flash.ld"},
      {2, "bf", &bf_layout(), "QNVxxR64_flash.ld"},
      {3, "bf", &bf_layout(), "QNVxxR256_flash.ld"},
      {4, "bf", &bf_layout(), "QNVxxR128_flash.ld"},
      {2, "xw", &xw_layout(), "QNVxxR64_flash.ld"},
      {0, "uv", &uv_layout(), "QNVxxR128_flash.scf"},
      {1, "uv", &uv_layout(), "QNVxxR128_flash.scf"},
      {2, "uv", &uv_layout(), "QNVxxR64_flash.scf"},
      {3, "uv", &uv_layout(), "QNVxxR256_flash.scf"},
      {4, "uv", &uv_layout(), "QNVxxR128_flash.scf"},
      {1, "at", &at_layout(), "QNVxxR128_flash.ld"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(planned_linker(row.variant, *row.layout), row.linker)
        << row.toolchain << " variant " << row.variant;
}

// --- Length limits ---------------------------------------------------------------

std::size_t longest_command_line(const GenerationRequest& r, const ToolchainLayout& layout) {
  std::vector<Step> steps;
  std::string refusal;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and so works only in void
  // functions. After a refusal the length is then wrong too, and the reason printed here explains
  // it.
  EXPECT_TRUE(plan_generation(r, layout, DebuggerValues(), {}, &steps, &refusal)) << refusal;
  std::size_t longest = 0;
  // Measures the text that command_line gives, with quotes and switches, which is what the limit
  // counts.
  for (const Step& step : steps) longest = std::max(longest, command_line(step).size());
  return longest;
}

// A standalone root of the given length: the start and folders of 100
// letters.
std::string root_of_length(std::size_t size, const std::string& start = "c:") {
  // Adds folders of 100 letters, each with its backslash, as long as two characters stay free for
  // the last name. Long single names would break the limit of 255 characters for one name, so the
  // length has to come from many short ones. For 943 from "c:" that makes nine folders, 2 + 9 *
  // 101 = 911 characters.
  std::string root = start;
  while (root.size() + 1 + 100 + 2 <= size) root += "\\" + std::string(100, 'd');
  // Fills up to the exact size: for 943 it adds a backslash and 943 - 911 - 1 = 31 letters. The
  // loop leaves room for 1 to 101 of them. The start must be at least two characters shorter than
  // the size, because the subtraction is unsigned and would wrap to a huge count.
  return root + "\\" + std::string(size - root.size() - 1, 'p');
}

// Each limit is tried from both sides, one length that fits and the next that does not, so a check
// that is off by one fails. The requests are built so that the limit in question is the first one
// reached.
TEST(PlanGenerationTest, LongestTextsAreRefusedBeforeAnyStep) {
  // With a root of 943 characters the toolchain copy, the longest line, has
  // exactly 999; one more is too long.
  const std::string root = root_of_length(943), longer = root_of_length(944);
  // Checks the helper before its result is used; with a root of another length the sums below
  // would mean nothing.
  ASSERT_EQ(root.size(), 943u);
  EXPECT_EQ(longest_command_line(request(2, "iar_tpl", "p", root), iar_layout()), 999u);
  EXPECT_EQ(plan(request(2, "iar_tpl", "p", longer), iar_layout()),
            "refused: Command line too long 'XCOPY ..\\src\\toolchain\\iar\\*.* " + longer +
                "\\src\\toolchain\\iar\\ /S /Y'\n");

  // A project folder of 999 characters fits as a path, but not in its MD
  // line; one of 1000 is a path too long.
  const std::string tail = "\\build\\iar_tpl\\projects\\p";
  // The tail has 25 characters, so the root gets 974 and the folder 999. "MD " adds three, which
  // makes a line of 1002. Later lines would be too long as well, but the first one in plan order
  // is reported.
  const std::string fits = root_of_length(999 - tail.size());
  EXPECT_EQ(plan(request(2, "iar_tpl", "p", fits), iar_layout()),
            "refused: Command line too long 'MD " + fits + tail + "'\n");
  // Now the folder alone has 1000 characters. Its path is checked before the MD line that would
  // hold it, so the message changes from the command line to the path.
  const std::string too_long = root_of_length(1000 - tail.size());
  EXPECT_EQ(plan(request(2, "iar_tpl", "p", too_long), iar_layout()),
            "refused: Path too long '" + too_long + tail + "'\n");

  // One file or folder name holds at most 255 characters: the main source
  // file <name>.c is the longest name a project gives.
  EXPECT_EQ(plan(request(1, "iar_tpl", std::string(253, 'n')), iar_layout()).rfind("MD ", 0), 0u);
  // With ".c" the source file's name has 256 characters, while the folder of 254 still fits. The
  // message therefore names the file and not the folder, although the whole path is far below its
  // own limit. With 253 letters, as above, the file has exactly 255 and passes.
  const std::string name(254, 'n');
  EXPECT_EQ(plan(request(1, "iar_tpl", name), iar_layout()),
            "refused: Path too long '..\\src\\projects\\" + name + "\\" + name + ".c'\n");
  // Here the folder's own name is over 255, so the refusal comes at the project folder, before the
  // source file is looked at.
  const std::string folder_name(256, 'n');
  EXPECT_EQ(plan(request(1, "iar_tpl", folder_name), iar_layout()),
            "refused: Path too long '..\\build\\iar_tpl\\projects\\" + folder_name + "'\n");
}

// The failure exit of a refused request, on a real disk: one message, one
// key read, status 1, and nothing made.
TEST(GenerateProjectTest, RefusalMakesNothing) {
  // Sets up a small package, with a template folder, a source folder and two files, so that a run
  // that wrongly went on would have something to work with and would leave traces.
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "package" / "build" / "iar_tpl");
  fs::create_directories(scratch.path() / "package" / "src");
  std::ofstream(scratch.path() / "package" / "build" / "iar_tpl" / "project.ewp") << "x\r\n";
  std::ofstream(scratch.path() / "package" / "build" / "project.c") << "x\r\n";
  // The plans use paths relative to the package's build folder, such as iar_tpl\project.ewp and
  // ..\src, so the run has to start there. Declared after the scratch folder, this object is
  // destroyed before it.
  InFolder in(scratch.path() / "package" / "build");

  // Listed before the first input file is written. That file is removed again before the second
  // listing, so it appears in neither.
  std::vector<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
    before.push_back(entry.path().string());

  // Below the scratch folder, should it ever be accepted.
  const std::string root = root_of_length(944, scratch.path().string());
  // One case for each stage that can refuse: the length limits, which need a finished plan, the
  // project name, and the project path. The first root is as long as the 944 characters used
  // above, so it fails at the same command line, wherever the scratch folder lies.
  const RefusalCase cases[] = {
      {request(2, "iar_tpl", "p", root),
       "Command line too long 'XCOPY ..\\src\\toolchain\\iar\\*.* " + root +
           "\\src\\toolchain\\iar\\ /S /Y'\n"},
      {request(1, "iar_tpl", "..\\..\\x"), "Wrong project name '..\\..\\x'\n"},
      {request(2, "iar_tpl", "p", "Work\\P"),
       "Wrong project path and name 'Work\\P' \n" + kNotAbsolute},
  };
  for (const RefusalCase& row : cases) {
    fs::path input = scratch.path() / "input";
    // The line end is the key that the failure exit waits for, and "rest" shows how much was read.
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before it is opened as standard input.
    std::ofstream(input, std::ios::binary) << "\nrest";
    // Standard input is opened anew for each case, which also drops what the case before left in
    // its buffer. A failure must stop the test here, since the run would otherwise read from some
    // other input.
    ASSERT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);
    // Both captures start right before the run and end right after it, so that the output of the
    // checks does not mix with that of the program.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = generate_project(row.request, iar_layout(), iar_debugger_values(1), RunOptions());
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << row.message;
    // The message alone, without the "refused: " that the helpers of this file put in front.
    EXPECT_EQ(err, row.message);
    EXPECT_EQ(out, "") << row.message;
    // Reads on from the same stream as the program did. Had no key been taken, this would be the
    // line end; had two been taken, it would be 'e'.
    EXPECT_EQ(std::getchar(), 'r') << "one key taken: " << row.message;
  }
  // Left in place, the input file would show up as something the run had made.
  fs::remove(scratch.path() / "input");
  std::vector<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
    after.push_back(entry.path().string());
  // A directory iterator promises no order, so both lists are sorted before they are compared.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

}  // namespace
