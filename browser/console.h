// What the program takes from the console it was started in: its
// arguments, and the requests to stop (Ctrl+C and the like).
#pragma once

#include <string>
#include <vector>

#include "morvale/cancel.h"

namespace morvale::browser {

// The arguments, the program's name first, in UTF-8: on Windows from the
// wide command line, so that any name the system allows arrives whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// From now on Ctrl+C, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and
// closing the console) cancel `token`, which must live to the end of the
// program. The handler does nothing else, but on Windows wait a moment when
// the console closes, as the system ends the process once it returns.
void CatchStopRequests(CancelToken* token);

}  // namespace morvale::browser
