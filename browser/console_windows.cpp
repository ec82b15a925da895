// The console on Windows: the wide command line in UTF-8, and a console
// control handler that only cancels the token.
#include <windows.h>
#include <shellapi.h>

#include "console.h"

namespace morvale::browser {

namespace {

CancelToken* stop_token = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (stop_token == nullptr) return FALSE;
  stop_token->Cancel();
  // The system ends the process soon after it has asked a closing console
  // to stop; a moment lets the server stop first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(1000);
  }
  return TRUE;
}

std::string Utf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

void CatchStopRequests(CancelToken* token) {
  stop_token = token;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace morvale::browser
