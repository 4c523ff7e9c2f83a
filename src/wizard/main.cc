// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder. With the one
// argument --check it only reports what in the package would go wrong.
#include "platform/host.h"
#include "wizard/package_check.h"
#include "wizard/wizard.h"

int main(int argc, char** argv) {
  int status = 0;
  if (argc == 2 && std::string(argv[1]) == "--check") {
    status = check_package();
  } else {
    host_prepare_console();
    status = run_wizard();
  }
  // What the console missed is told last, once the project is made.
  if (standard_output_failed()) {
    write_err("Impossible to write standard output\n");
    return 1;
  }
  return status;
}
