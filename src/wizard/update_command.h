// --update: the project found from the folder the user names, its answers
// file read, and the update (core/update_run.h) asked of this package with
// the answers it records, a new --debugger or --device put in. Tested end
// to end by tests/update_e2e_test.cc.
#ifndef MAKEPROJECT_WIZARD_UPDATE_COMMAND_H_
#define MAKEPROJECT_WIZARD_UPDATE_COMMAND_H_

#include "wizard/options.h"

// Updates the project the options name; returns the exit status.
int run_update(const Options& options);

#endif  // MAKEPROJECT_WIZARD_UPDATE_COMMAND_H_
