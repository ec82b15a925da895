// The command line on Windows: the wide command line from the shell.
#include <windows.h>

#include <shellapi.h>

#include "morvale/support/command_arguments.h"

namespace morvale {

bool GetCommandArguments(int /*argc*/, char** /*argv*/, std::vector<WideString>* args,
                         uint32_t* error) {
  int count = 0;
  LPWSTR* vector = CommandLineToArgvW(GetCommandLineW(), &count);
  if (vector == nullptr) {
    *error = GetLastError();
    return false;
  }
  args->assign(vector, vector + count);
  LocalFree(vector);
  return true;
}

}  // namespace morvale
