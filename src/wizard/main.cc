// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder. With the one
// argument --check it only reports what in the package would go wrong.
#include "platform/host.h"
#include "wizard/package_check.h"
#include "wizard/wizard.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--check") return check_package();
  host_prepare_console();
  return run_wizard();
}
