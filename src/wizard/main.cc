// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder; takes no
// arguments.
#include "wizard/wizard.h"

int main() { return run_wizard(); }
