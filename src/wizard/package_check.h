// makeproject --check: a report on the package of the working directory,
// read as the generators would read it.
#ifndef MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_
#define MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_

// Checks the package whose build folder is the working directory. Writes one
// line "<path>: <problem>" per problem to standard output, then one summary
// line. Reads only: no file or folder is made and no command line is run.
// Returns 0 when there is no problem, 1 otherwise.
int check_package();

#endif  // MAKEPROJECT_WIZARD_PACKAGE_CHECK_H_
