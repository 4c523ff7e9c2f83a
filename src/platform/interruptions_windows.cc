// Interruptions and the command job on Windows. Command lines go to the
// system's own interpreter (cmd.exe /c, found as the C runtime's system()
// finds it), after the console streams have been flushed so that the
// output of both shows in order. The interpreter runs in a job that the
// system ends with the program, so that no command it started goes on
// writing after the program was killed. Ctrl+C, Ctrl+Break and the console
// closing are recorded by a console handler, which holds a closing console
// until the run is undone. Built with MinGW-w64 or MSVC; tested under Wine
// by tests/wine_e2e_test.cc.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/commands.h"
#include "platform/interruptions.h"
#include "platform/windows_host.h"

namespace {

// The first console interruption caught, as a signal number; 0 for none.
volatile LONG caught_interruption = 0;

// Every command's process, and every process it starts in turn, belongs to
// this job, which the system ends with the last handle to it: the
// program's own, which closes however the program ends (a killed task
// included). So no copy goes on once the program is gone. Null until the
// first command, and when the system makes no such job.
HANDLE volatile command_job = nullptr;

// Set by the main thread once it has undone an interrupted run.
HANDLE run_undone = nullptr;

// How long Windows lets a console program go on after its console was
// closed; the system ends it then, whatever the program is doing.
constexpr DWORD kClosingGrace = 5000;

// Ctrl+C and Ctrl+Break are recorded and handled: the running command gets
// them too and ends, and the run ends itself at its next safe point. The
// console closing is recorded too, but the system ends the program once the
// handler returns or its few seconds are over: the running command (which
// the system is closing too) is ended at once, and the handler holds the
// program until the main thread has undone the run, then passes the event
// on to the system's own handling.
BOOL WINAPI note_console_event(DWORD event) {
  LONG number = 0;
  if (event == CTRL_C_EVENT) number = SIGINT;
  if (event == CTRL_BREAK_EVENT) number = SIGBREAK;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    number = SIGTERM;
  if (number == 0) return FALSE;
  InterlockedCompareExchange(&caught_interruption, number, 0);
  if (number != SIGTERM) return TRUE;
  HANDLE job = command_job;
  if (job != nullptr) TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
  if (run_undone != nullptr) WaitForSingleObject(run_undone, kClosingGrace);
  return FALSE;
}

// A job whose processes end when its last handle closes; null when the
// system cannot make one. Its handle is not inherited, so no command holds
// it open.
HANDLE make_command_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The value of an environment variable; empty when it is not set.
std::wstring environment_value(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, &value[0], size);
  if (length == 0 || length >= size) return std::wstring();
  value.resize(length);
  return value;
}

// cmd.exe in the system folder; empty when the system does not name it.
std::wstring system_interpreter() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\cmd.exe";
}

// Starts `interpreter /c line` suspended, so that it joins the job before
// it can start anything of its own. It inherits the program's handles and
// console: its output goes where the program's goes, in order, and its
// questions read the program's input.
bool start_suspended(const std::wstring& interpreter, const std::wstring& line,
                     PROCESS_INFORMATION* process) {
  if (interpreter.empty()) return false;
  std::wstring command_line = L"\"" + interpreter + L"\" /c " + line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(interpreter.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, process) != 0;
}

}  // namespace

void host_catch_interruptions() {
  if (run_undone == nullptr) run_undone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_console_event, TRUE);
}

int host_interruption() { return static_cast<int>(caught_interruption); }

void host_interruption_undone() {
  if (run_undone != nullptr) SetEvent(run_undone);
}

// The status a console program ends with when Ctrl+C or Ctrl+Break ends it.
void host_end_by_interruption(int) {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The line goes to the interpreter that the C runtime's system() would
// take: the one COMSPEC names, else cmd.exe of the system folder. It runs
// in the command job; should the system refuse it a place there, it runs
// all the same, as it would have without the job. A line that is not UTF-8
// is not run; its status is a failure, as cmd's would be for a name it
// cannot find, and so is an interpreter that cannot be started (-1, as
// system() says). An interruption recorded before the interpreter runs
// keeps it from running at all.
int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::wstring wide;
  if (!to_wide(line, &wide)) return 1;
  PROCESS_INFORMATION process = {};
  if (!start_suspended(environment_value(L"COMSPEC"), wide, &process) &&
      !start_suspended(system_interpreter(), wide, &process))
    return -1;
  if (command_job == nullptr) command_job = make_command_job();
  if (command_job != nullptr) AssignProcessToJobObject(command_job, process.hProcess);
  if (caught_interruption != 0)
    TerminateProcess(process.hProcess, STATUS_CONTROL_C_EXIT);
  else
    ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  if (!GetExitCodeProcess(process.hProcess, &status)) status = 1;
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// The test hook's interruptions: the console's are recorded as the handler
// records them; a kill ends the process at once, as TerminateProcess does.
bool host_raise_for_test_hook(const std::string& name) {
  LONG number = 0;
  if (name == "INT") number = SIGINT;
  if (name == "TERM" || name == "HUP") number = SIGTERM;
  if (name == "KILL") TerminateProcess(GetCurrentProcess(), 1);
  if (number == 0) return false;
  InterlockedCompareExchange(&caught_interruption, number, 0);
  return true;
}
