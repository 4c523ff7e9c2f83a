// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder; takes no
// arguments.
#include "platform/host.h"
#include "wizard/wizard.h"

int main() {
  host_prepare_console();
  return run_wizard();
}
