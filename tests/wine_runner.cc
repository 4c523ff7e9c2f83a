// Stands in for makeproject in the Wine suite: the harness starts it with no
// arguments, in the package's build folder and with the answers on standard
// input, and it replaces itself with Wine running makeproject.exe, which
// inherits all of that and the Wine settings of the environment. The exit
// status is makeproject.exe's.
//
// A run that hangs (an interpreter that copies without end, a question
// nobody answers) is ended by the alarm, which survives the exec, so the
// suite goes on and still shuts its Wine server down.
#include <unistd.h>

namespace {
constexpr unsigned kLongestRunSeconds = 60;
}  // namespace

int main() {
  alarm(kLongestRunSeconds);
  execl(MAKEPROJECT_WINE64, MAKEPROJECT_WINE64, MAKEPROJECT_WINDOWS_BINARY,
        static_cast<char*>(nullptr));
  return 127;
}
