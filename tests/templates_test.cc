// Template discovery and toolchain detection: how a listed name is
// classified, how the menu is numbered and printed, how many templates a
// scan keeps, and which support folders count as present.
#include "wizard/templates.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.h"

namespace {

// Flattens an entry to one line, so that a single string comparison checks name, kind and flag
// together and a failure prints all three: an entry named iar_freertos of kind 1 with the flag set
// becomes "iar_freertos kind 1 rtos 1".
std::string dump(const TemplateEntry& entry) {
  return entry.name + " kind " + std::to_string(entry.kind) + " rtos " + std::to_string(entry.rtos);
}

// One listed name and the dump() text expected of it, which holds the name in lower case.
struct ClassifyCase {
  const char* listed;
  const char* entry;  // nullptr: not a template folder
};

// The rows pin down that the order in which the tags are tested decides, not their place in the
// name. "template_iar" holds "at" before "iar", yet "at" is tested later and gives kind 5. Kind
// numbers don't rank the tags either: cmake is kind 6 but is tested first, so "cmake_iar" ends as
// kind 1. A '.' rules a name out whatever tags it holds, and "freertos" alone is no tag.
const ClassifyCase kClassifyCases[] = {
    {"iar", "iar kind 1 rtos 0"},
    {"IAR_FreeRTOS", "iar_freertos kind 1 rtos 1"},
    {"iar_uv", "iar_uv kind 4 rtos 0"},
    {"bf_xw", "bf_xw kind 3 rtos 0"},
    {"BF", "bf kind 2 rtos 0"},
    {"template_iar", "template_iar kind 5 rtos 0"},  // "at" is the last tag found
    {"Data", "data kind 5 rtos 0"},
    {"uvw_FreeRTOS", "uvw_freertos kind 4 rtos 1"},
    {"iarnotes", "iarnotes kind 1 rtos 0"},  // a file: no test of the type
    // CMake's tag comes first: any of the five others decides over it.
    {"cmake", "cmake kind 6 rtos 0"},
    {"CMake_FreeRTOS", "cmake_freertos kind 6 rtos 1"},
    {"mycmakeproj", "mycmakeproj kind 6 rtos 0"},
    {"cmake_iar", "cmake_iar kind 1 rtos 0"},
    {"BF_CMake", "bf_cmake kind 2 rtos 0"},
    {"cmake_uv_freertos", "cmake_uv_freertos kind 4 rtos 1"},
    {"cmake_data", "cmake_data kind 5 rtos 0"},
    {"cmake.x", nullptr},
    {"c_make", nullptr},
    {"XW_FREERTOS", "xw_freertos kind 3 rtos 1"},
    {"IAR_\xC3\x84", "iar_\xC3\x84 kind 1 rtos 0"},  // only A to Z change
    {"iar.x", nullptr},
    {"my.iar", nullptr},
    {"plain", nullptr},
    {"freertos", nullptr},
    {".", nullptr},
    {"..", nullptr},
    {"", nullptr},
};

TEST(ClassifyTemplateTest, KindRtosFlagAndSkippedNames) {
  for (const ClassifyCase& row : kClassifyCases) {
    // Declared inside the loop, so that no row sees what an earlier one left in the entry.
    TemplateEntry entry;
    bool taken = classify_template(row.listed, &entry);
    if (row.entry == nullptr) {
      // The message is built only when the expectation fails, that is when the name was wrongly
      // taken, and then shows what it was taken for.
      EXPECT_FALSE(taken) << "listed: " << row.listed << " gave " << dump(entry);
    } else {
      EXPECT_TRUE(taken) << "listed: " << row.listed;
      EXPECT_EQ(dump(entry), row.entry) << "listed: " << row.listed;
    }
  }
}

// Builds a table by way of classify_template, so that the names are lower-cased and the kinds set
// by the real rules. Every name passed must qualify; one that does not fails the test but still
// adds an entry, since a function that returns a value cannot use the ASSERT macros.
std::vector<TemplateEntry> table_of(const std::vector<std::string>& listed) {
  std::vector<TemplateEntry> table;
  for (const std::string& name : listed) {
    TemplateEntry entry;
    EXPECT_TRUE(classify_template(name, &entry)) << name;
    table.push_back(entry);
  }
  return table;
}

// Position i of the list stands for kind i + 1, so {0, 1} marks only kind 2 as present. A shorter
// list leaves the remaining kinds at their defaults; a longer one than the array would write past
// its end.
ToolchainSupport support_of(std::vector<int> present) {
  ToolchainSupport support;
  for (std::size_t i = 0; i < present.size(); ++i) support.present[i] = present[i];
  return support;
}

// One run of build_toolchain_menu: the names and support flags that go in, and both results that
// must come out, the printed lines and the returned items.
struct MenuCase {
  const char* what;
  // In listing order; each name must qualify, because table_of expects it.
  std::vector<std::string> listed;
  std::vector<int> present;          // by kind from 1; the kinds left out are absent
  std::string lines;                 // as printed
  std::vector<std::string> entries;  // number and entry of each menu item
};

// The table is built at the first call and kept, so the returned reference stays valid. Its rows
// show that numbers are given after hiding and grouping: with only kind 2 present, the listing
// iar, uv_freertos, BF_FreeRTOS, bf yields items 1 and 2, for the third and fourth names.
const std::vector<MenuCase>& menu_cases() {
  static const std::vector<MenuCase> cases = {
      {"all present: grouped by kind, listing order within a kind",
       {"at1", "uv1", "xw1", "bf1", "iar1", "at2", "iar2"},
       {1, 1, 1, 1, 1},
       "[ 1] IAR EWARM (iar1)\n"
       "[ 2] IAR EWARM (iar2)\n"
       "[ 3] Brightforge (bf1)\n"
       "[ 4] CrossWorks (xw1)\n"
       "[ 5] Keil uVision (uv1)\n"
       "[ 6] Atollic TrueStudio (at1)\n"
       "[ 7] Atollic TrueStudio (at2)\n",
       {"1 iar1 kind 1 rtos 0", "2 iar2 kind 1 rtos 0", "3 bf1 kind 2 rtos 0",
        "4 xw1 kind 3 rtos 0", "5 uv1 kind 4 rtos 0", "6 at1 kind 5 rtos 0",
        "7 at2 kind 5 rtos 0"}},
      {"missing support folders hide their templates",
       {"iar", "uv_freertos", "BF_FreeRTOS", "bf"},
       {0, 1, 0, 0, 0},
       "[ 1] Brightforge (bf_freertos)\n"
       "[ 2] Brightforge (bf)\n",
       {"1 bf_freertos kind 2 rtos 1", "2 bf kind 2 rtos 0"}},
      {"listing order, not name order",
       {"uv_freertos", "iar_b", "iar_a"},
       {1, 0, 0, 1, 0},
       "[ 1] IAR EWARM (iar_b)\n"
       "[ 2] IAR EWARM (iar_a)\n"
       "[ 3] Keil uVision (uv_freertos)\n",
       {"1 iar_b kind 1 rtos 0", "2 iar_a kind 1 rtos 0", "3 uv_freertos kind 4 rtos 1"}},
      {"CMake after the five, listing order within it",
       {"cmake_b", "at1", "CMake_FreeRTOS", "iar1", "cmake_a"},
       {1, 1, 1, 1, 1, 1},
       "[ 1] IAR EWARM (iar1)\n"
       "[ 2] Atollic TrueStudio (at1)\n"
       "[ 3] CMake (cmake_b)\n"
       "[ 4] CMake (cmake_freertos)\n"
       "[ 5] CMake (cmake_a)\n",
       {"1 iar1 kind 1 rtos 0", "2 at1 kind 5 rtos 0", "3 cmake_b kind 6 rtos 0",
        "4 cmake_freertos kind 6 rtos 1", "5 cmake_a kind 6 rtos 0"}},
      {"CMake templates without its support folder are not offered",
       {"cmake", "bf"},
       {0, 1, 0, 0, 0, 0},
       "[ 1] Brightforge (bf)\n",
       {"1 bf kind 2 rtos 0"}},
      {"templates only of absent toolchains: empty menu", {"iar", "uv"}, {0, 1, 1, 0, 1}, "", {}},
      {"no templates at all", {}, {1, 1, 1, 1, 1}, "", {}},
      {"names as listed but for A to Z",
       {"My_IAR-\xC3\x84x", "XW Tpl"},
       {1, 1, 1, 1, 1},
       "[ 1] IAR EWARM (my_iar-\xC3\x84x)\n"
       "[ 2] CrossWorks (xw tpl)\n",
       {"1 my_iar-\xC3\x84x kind 1 rtos 0", "2 xw tpl kind 3 rtos 0"}},
      {"numbers right-aligned in two places",
       {"at01", "at02", "at03", "at04", "at05", "at06", "at07", "at08", "at09", "at10", "at11"},
       {1, 1, 1, 1, 1},
       "[ 1] Atollic TrueStudio (at01)\n"
       "[ 2] Atollic TrueStudio (at02)\n"
       "[ 3] Atollic TrueStudio (at03)\n"
       "[ 4] Atollic TrueStudio (at04)\n"
       "[ 5] Atollic TrueStudio (at05)\n"
       "[ 6] Atollic TrueStudio (at06)\n"
       "[ 7] Atollic TrueStudio (at07)\n"
       "[ 8] Atollic TrueStudio (at08)\n"
       "[ 9] Atollic TrueStudio (at09)\n"
       "[10] Atollic TrueStudio (at10)\n"
       "[11] Atollic TrueStudio (at11)\n",
       {"1 at01 kind 5 rtos 0", "2 at02 kind 5 rtos 0", "3 at03 kind 5 rtos 0",
        "4 at04 kind 5 rtos 0", "5 at05 kind 5 rtos 0", "6 at06 kind 5 rtos 0",
        "7 at07 kind 5 rtos 0", "8 at08 kind 5 rtos 0", "9 at09 kind 5 rtos 0",
        "10 at10 kind 5 rtos 0", "11 at11 kind 5 rtos 0"}},
  };
  return cases;
}

TEST(ToolchainMenuTest, NumbersAndLines) {
  for (const MenuCase& row : menu_cases()) {
    std::string lines;
    std::vector<MenuEntry> menu =
        build_toolchain_menu(table_of(row.listed), support_of(row.present), &lines);
    EXPECT_EQ(lines, row.lines) << row.what;
    std::vector<std::string> entries;
    // The number stored in each item is checked apart from the printed one, as the two could drift
    // apart.
    for (const MenuEntry& item : menu)
      entries.push_back(std::to_string(item.number) + " " + dump(item.entry));
    EXPECT_EQ(entries, row.entries) << row.what;
  }
}

// The names of the working directory in the file system's order.
std::vector<std::string> listing_of_working_directory() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  // An empty list is enough of a signal: the caller's check for forty expected names then fails.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// Which five of the 45 folders are dropped depends on the file system's order, so the expected
// table and menu are worked out from a listing made here instead of being written down.
TEST(ScanTemplatesTest, KeepsTheFirstFortyQualifyingNamesInListingOrder) {
  ScratchFolder scratch;
  for (int i = 0; i < 45; ++i) fs::create_directory(scratch.path() / ("IAR_" + std::to_string(i)));
  // Entries that never qualify, wherever the listing puts them.
  fs::create_directory(scratch.path() / "plain");
  fs::create_directory(scratch.path() / "my.iar");
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the scan.
  std::ofstream(scratch.path() / "project.c") << "int x;\r\n";
  // scan_templates takes no folder and is run from inside this one. Declared after the scratch
  // folder, this object is destroyed first, so the old working directory is back before the folder
  // is removed.
  InFolder in(scratch.path());

  // Of the listing, the IAR_<n> folders qualify, as iar_<n>; the menu
  // numbers the first forty.
  std::vector<std::string> expected;
  std::string menu;
  // Nothing is created or removed between this listing and the scan, so both can be held to the
  // same order.
  for (const std::string& name : listing_of_working_directory()) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind("IAR_", 0) != 0 || expected.size() == 40) continue;
    std::string entry = "iar_" + name.substr(4);
    expected.push_back(entry + " kind 1 rtos 0");
    // Room for "[40] ", five characters and the terminating null.
    char number[8];
    // The entry has already been added, so the size is its number, counted from 1.
    std::snprintf(number, sizeof number, "[%2zu] ", expected.size());
    menu += number + ("IAR EWARM (" + entry + ")\n");
  }
  // Stops here when the listing failed or came up short, since the comparisons below would then
  // prove nothing about the limit.
  ASSERT_EQ(expected.size(), 40u);
  std::vector<TemplateEntry> table;
  ASSERT_TRUE(scan_templates(&table));
  std::vector<std::string> scanned;
  for (const TemplateEntry& entry : table) scanned.push_back(dump(entry));
  EXPECT_EQ(scanned, expected);

  std::string lines;
  std::vector<MenuEntry> menu_entries =
      build_toolchain_menu(table, support_of({1, 1, 1, 1, 1}), &lines);
  EXPECT_EQ(lines, menu);
  // Must be an ASSERT: back() on an empty menu is undefined.
  ASSERT_EQ(menu_entries.size(), 40u);
  EXPECT_EQ(menu_entries.back().number, 40);
}

TEST(ScanTemplatesTest, NoQualifyingNameGivesAnEmptyTable) {
  ScratchFolder scratch;
  fs::create_directory(scratch.path() / "my.iar");
  std::ofstream(scratch.path() / "project.c") << "";
  std::ofstream(scratch.path() / "appconfig.h") << "";
  InFolder in(scratch.path());
  // Starts with an entry in the table, so that the test also shows the scan dropping old contents.
  // Finding nothing still counts as success.
  std::vector<TemplateEntry> table = table_of({"iar"});
  EXPECT_TRUE(scan_templates(&table));
  EXPECT_TRUE(table.empty());
}

TEST(ProbeToolchainsTest, AnythingAtTheSupportPathCountsAsPresent) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "build");
  fs::create_directories(scratch.path() / "src" / "toolchain" / "iar");
  fs::create_directories(scratch.path() / "src" / "toolchain" / "XW");     // any case
  std::ofstream(scratch.path() / "src" / "toolchain" / "at") << "";        // a file
  fs::create_directories(scratch.path() / "src" / "toolchain" / "CMake");  // any case
  // The support folders are looked up from the build folder, as ..\src\toolchain\<tag>, so the
  // probe must run one level below the package's top.
  InFolder in(scratch.path() / "build");
  ToolchainSupport support = probe_toolchains();
  // Copied into a vector because EXPECT_EQ on arrays would compare addresses, not elements.
  std::vector<int> present(support.present, support.present + kToolchainCount);
  // In kind order: iar, xw, at and cmake were made above, bf and uv were not.
  EXPECT_EQ(present, (std::vector<int>{1, 0, 1, 0, 1, 1}));
}

// Why a listed name is not in the menu, told from the listing and the
// present toolchains alone; empty where the menu offers it or nothing of
// that name is listed.
TEST(NotOfferedReasonTest, NamesTheRuleThatLeftTheEntryOut) {
  ToolchainSupport all_but_uv;
  for (int& present : all_but_uv.present) present = 1;
  // Kinds count from 1 and the array from 0.
  all_but_uv.present[kToolchainUv - 1] = 0;
  std::vector<FolderEntry> listing = {{".", true},       {"..", true},          {"uv_board2", true},
                                      {"iar.old", true}, {"Board2", true},      {"iar", true},
                                      {"xw_uv", true},   {"Uv_Template", true}, {"CMake_uv", true}};
  struct Case {
    const char* name;
    const char* reason;
  };
  // Names are matched without regard to case, and the reason quotes the listing's spelling: asking
  // for "board2" reports 'Board2'. The '.' rule is told even where the tag's toolchain is present,
  // as for "iar.old", while ".." gets no reason although it is listed.
  const Case cases[] = {
      {"UV_BOARD2",
       "'uv_board2' is taken for Keil uVision, whose support folder '..\\src\\toolchain\\uv' is "
       "missing"},
      {"xw_uv",
       "'xw_uv' holds the tags 'xw' and 'uv', and the last decides: it is taken for Keil uVision, "
       "whose support folder '..\\src\\toolchain\\uv' is missing"},
      // The tags in the order they are tested, so that the last is the one
      // that decides.
      {"cmake_uv",
       "'CMake_uv' holds the tags 'cmake' and 'uv', and the last decides: it is taken for Keil "
       "uVision, whose support folder '..\\src\\toolchain\\uv' is missing"},
      {"iar.old", "'iar.old' holds a '.', which no template folder's name may hold"},
      {"board2", "'Board2' holds none of the tags iar, bf, xw, uv, at, cmake"},
      {"uv_template", ""},  // "at" decides, and that toolchain is present
      {"iar", ""},
      {"nosuch", ""},
      {"..", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(not_offered_reason(c.name, listing, all_but_uv), c.reason) << c.name;

  // Beyond the table's forty entries.
  std::vector<FolderEntry> many;
  // Makes iar0 to iar40, one more than the table holds: iar39 is the fortieth and still offered,
  // iar40 the first left out.
  for (int i = 0; i < 41; ++i) many.push_back({"iar" + std::to_string(i), true});
  EXPECT_EQ(not_offered_reason("iar40", many, all_but_uv),
            "the menu offers the first 40 template folders of the listing only");
  EXPECT_EQ(not_offered_reason("iar39", many, all_but_uv), "");
}

}  // namespace
