// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder. Without options
// it is the dialogue; with them it asks nothing and never waits
// (command_line.h).
#include "platform/host.h"
#include "wizard/command_line.h"
#include "wizard/package_check.h"
#include "wizard/wizard.h"

namespace {

int run(const CommandLine& line) {
  switch (line.action) {
    case Action::dialogue:
      return run_wizard();
    case Action::help:
      write_out(usage_text());
      return 0;
    case Action::version:
      write_out(version_text());
      return 0;
    case Action::list:
      return run_listing();
    case Action::check:
      return check_package();
    case Action::generate:
      return run_generation(line);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  host_prepare_console();
  CommandLine line;
  std::string error;
  int status = parse_command_line(argc, argv, &line, &error);
  if (status != 0) {
    write_err(error);
    return status;
  }
  if (line.action != Action::dialogue) set_unattended();
  status = run(line);
  // What the console missed is told last, once the project is made.
  if (standard_output_failed()) {
    write_err("Impossible to write standard output\n");
    return 1;
  }
  return status;
}
