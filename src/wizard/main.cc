// makeproject: creates a new embedded project from the template folders of
// a driver package. Started in the package's build folder. Without options
// it is the dialogue; with them it asks nothing and never waits
// (options.h). Tested end to end by tests/wizard_e2e_test.cc (the dialogue)
// and tests/options_e2e_test.cc (every option).
#include "platform/host.h"
#include "wizard/options.h"
#include "wizard/package_check.h"
#include "wizard/update_command.h"
#include "wizard/wizard.h"

namespace {

int run(const Options& options) {
  switch (options.action) {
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
    case Action::update:
      return run_update(options);
    case Action::generate: {
      const int status = run_generation(options);
      // A dry run shows what its template files hold that no rewrite takes.
      if (status == 0 && options.dry_run) print_misspelt_placeholders(options.template_name);
      return status;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  host_prepare_console();
  // The arguments in UTF-8, after a program name as in argv.
  std::vector<std::string> arguments = host_arguments(argc, argv);
  std::vector<const char*> utf8_argv = {argc > 0 ? argv[0] : "makeproject"};
  for (const std::string& argument : arguments) utf8_argv.push_back(argument.c_str());
  Options options;
  std::string error;
  int status =
      parse_options(static_cast<int>(utf8_argv.size()), utf8_argv.data(), &options, &error);
  if (status != 0) {
    write_err(error);
    return status;
  }
  if (options.action != Action::dialogue) set_unattended();
  status = run(options);
  // What the console missed is told last, once the project is made.
  if (standard_output_failed()) {
    write_err("Impossible to write standard output\n");
    return 1;
  }
  return status;
}
