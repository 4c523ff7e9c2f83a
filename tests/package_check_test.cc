// The words of a template line that --check takes for misspelt
// placeholders: what it must name, with the placeholder it resembles, and
// the ordinary words of project and source files that it must leave alone.
#include "wizard/package_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "word>placeholder" for each lookalike, blank-separated.
std::string dump(const std::string& text) {
  std::string out;
  for (const PlaceholderLookalike& lookalike : placeholder_lookalikes(text))
    out += (out.empty() ? "" : " ") + lookalike.word + ">" + lookalike.placeholder;
  return out;
}

struct LookalikeCase {
  const char* text;
  const char* found;
};

const LookalikeCase kLookalikeCases[] = {
    // Misspelt: another case, a letter swapped, dropped, added or changed,
    // no closing underscore.
    {"<name>_tempalte_</name>", "_tempalte_>_template_"},
    {"<name>_Template_</name>", "_Template_>_template_"},
    {"PROJECT_NAME=_TEMPLATE_", "_TEMPLATE_>_template_"},
    {"<drv>_debugertooldrv_</drv>", "_debugertooldrv_>_debuggertooldrv_"},
    {"$PROJ_DIR$\\..\\src\\toolchain\\iar\\_linker<", "_linker>_linker_"},
    {"\"_linkr_\" \"_linkers_\" \"_Linker_\"",
     "_linkr_>_linker_ _linkers_>_linker_ _Linker_>_linker_"},
    {"<sim>_usesimulatr_</sim><tgt>_usetargte_</tgt>",
     "_usesimulatr_>_usesimulator_ _usetargte_>_usetarget_"},
    {"_templates_ _tmplat_ _template2_",
     "_templates_>_template_ _tmplat_>_template_ _template2_>_template_"},
    // The closest placeholder is named.
    {"_debuggertoolnu_ _debuggertoolx_",
     "_debuggertoolnu_>_debuggertoolnum_ _debuggertoolx_>_debuggertool_"},
    // A word right after a placeholder or a lookalike with its closing
    // underscore starts a name.
    {"_template__tempalte__linekr_", "_tempalte_>_template_ _linekr_>_linker_"},
    // Placeholders, and names beside them.
    {"_template_ _linker_ _debuggertool_ _debuggertoolnum_ _debuggertooldrv_", ""},
    {"_usesimulator_ _usetarget_ PROJECT_NAME=_template_", ""},
    {"Settings\\Debugger\\_template__FLASH_Pyxlink.launch", ""},
    // Two changes from a short placeholder are ordinary words.
    {"_link_ _line_ _lines_ _linear_ _linux_", ""},
    // Parts of longer names.
    {"__main__ __LINE__ __FILE__ __data_start__ __bss_end__", ""},
    {"ld_link_script my_tempalte_x ARM_LINKER_HEAP use_target_", ""},
    // Words of project and source files.
    {"void _start(void); extern char _estack, _sidata, _sdata, _edata, _sbss, _ebss;", ""},
    {"_start_ _init_ _temp_ _target_ _simulator_ _debugger_ _tool_ _timer_ _flash_", ""},
    {"<option>IAR_JLink</option> $PROJ_DIR$ $(ProjectDir)/../_", ""},
    {"", ""},
    {"_", ""},
    {"__", ""},
};

TEST(PlaceholderLookalikeTest, NamesMisspeltPlaceholdersOnly) {
  for (const LookalikeCase& row : kLookalikeCases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(dump(row.text), row.found);
  }
}

}  // namespace
