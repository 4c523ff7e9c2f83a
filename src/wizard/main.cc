// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder; takes no
// arguments.
#include "platform/host.h"
#include "wizard/wizard.h"

int main() {
  host_prepare_console();
  int status = run_wizard();
  // What the console missed is told last, once the project is made.
  if (standard_output_failed()) {
    write_err("Impossible to write standard output\n");
    return 1;
  }
  return status;
}
