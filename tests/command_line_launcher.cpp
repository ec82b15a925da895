// A Windows helper for the end-to-end tests: starts the program that sits
// beside it with exactly the command line given as its one argument, so that
// tests under Wine can hand the program any raw command line (Wine would
// otherwise quote each argument itself). Exits with the program's exit code.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <shellapi.h>

#include <string>

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 2) return 125;
  std::wstring command_line = args[1];
  LocalFree(args);

  std::wstring program(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, &program[0], MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 125;
  program.resize(program.find_last_of(L"\\/", length) + 1);
  program += L"Morvale-TOC-DATA-Tool.exe";

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 126;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 127;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exit_code);
}
