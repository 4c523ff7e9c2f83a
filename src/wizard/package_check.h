// makeproject --check: a report on the package of the working directory,
// read as the generators would read it. Tested by
// tests/package_check_test.cc and end to end by
// tests/package_check_e2e_test.cc.
#ifndef MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_
#define MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_

#include <string>
#include <vector>

// Checks the package whose build folder is the working directory. Writes one
// line "<path>: <problem>" per problem to standard output, then one summary
// line. Reads only: no file or folder is made and no command line is run.
// Returns 0 when there is no problem, 1 otherwise.
int check_package();

// For a dry run, after its plan: each word close to a placeholder in the
// files that a generation from the template folder reads, one line each,
// "MISSPELT <file>:<line>: <word>, not the placeholder <placeholder>", the
// file named as the plan names it. Reads only.
void print_misspelt_placeholders(const std::string& template_name);

// A word of a text that looks like a placeholder but is none.
struct PlaceholderLookalike {
  std::string word;         // as it stands, its underscores included
  std::string placeholder;  // the placeholder it is closest to
};

// The underscore-delimited words of a text that are no placeholder but
// come close to one, in the order they stand: the same letters in another
// case, a missing closing underscore, or a letter or two added, dropped,
// changed or two neighbours swapped (one such change for a placeholder of
// fewer than eight letters). A word counts only where its opening
// underscore starts a name: after the start of the text, a character that
// is no letter, digit or underscore, or a word with its closing underscore
// (as "_template__FLASH" starts "_FLASH"); so a part of a longer name, such
// as "link" in "ld_link_script" or "LINE" in "__LINE__", is none.
std::vector<PlaceholderLookalike> placeholder_lookalikes(const std::string& text);

#endif  // MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_
