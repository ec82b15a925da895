// The entry point of Morvale-TOC-DATA-Browser: opens the package named on
// the command line, serves the page on 127.0.0.1, prints its address and
// opens the browser there, and ends when the page has been closed for a
// while or on Ctrl+C.
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "access_guard.h"
#include "browser_options.h"
#include "desktop.h"
#include "http_server.h"
#include "morvale/support/command_arguments.h"
#include "morvale/support/interrupts.h"
#include "morvale/version.h"
#include "package_edits.h"
#include "package_jobs.h"
#include "package_view.h"
#include "page_activity.h"
#include "resource_preview.h"

namespace {

using namespace morvale::browser;

// The arguments, the program's name first, in UTF-8 (on Windows from the
// wide command line, so that any name the system allows arrives whole).
bool ProgramArguments(int argc, char** argv, std::vector<std::string>* args) {
  std::vector<morvale::WideString> wide;
  uint32_t error = 0;
  if (!morvale::GetCommandArguments(argc, argv, &wide, &error)) {
    std::printf("Error: the command line could not be split (Windows error %u).\n",
                static_cast<unsigned>(error));
    return false;
  }
  for (const morvale::WideString& arg : wide) {
    args->push_back(morvale::DisplayBytes(arg.data(), arg.size()));
  }
  return true;
}

int Run(int argc, char** argv, morvale::CancelToken* quit) {
  std::vector<std::string> args;
  if (!ProgramArguments(argc, argv, &args)) return 1;
  std::string error;
  const std::optional<BrowserOptions> options = ParseBrowserOptions(args, &error);
  if (!options) {
    std::printf("%s\n%s", error.c_str(), kBrowserUsage);
    return 1;
  }
  if (options->help) {
    std::fputs(kBrowserUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("Morvale-TOC-DATA-Browser version %s\n", morvale::kVersionText);
    return 0;
  }

  PackageView view;
  if (!options->toc.empty()) {
    // A package that cannot be opened is said here and on the page, which
    // asks for another.
    if (view.Open(options->toc, options->data).status != 200) {
      std::fputs(view.open_error().c_str(), stdout);
    } else if (!view.data_note().empty()) {
      std::fputs(view.data_note().c_str(), stdout);
    }
  }
  HttpServer server;
  const uint16_t port = server.Bind(options->port);
  if (port == 0) {
    std::printf("Error: the program cannot listen on 127.0.0.1 port %u.\n",
                static_cast<unsigned>(options->port));
    return 1;
  }
  const std::string code = RandomHex(16), session = RandomHex(16);
  if (code.empty() || session.empty()) {
    std::printf("Error: the system gave no random numbers for the page's one-time code.\n");
    return 1;
  }
  AccessGuard guard(port, code, session);
  ResourcePreview preview(&view);
  PackageJobs jobs(&view, quit);
  PackageEdits edits(&view);
  PageActivity activity;
  server.Serve({&guard, &view, &preview, &jobs, &edits, &activity});

  std::printf("Morvale-TOC-DATA-Browser: %s\n", guard.Address().c_str());
  std::printf("The address works once, in one browser. Ctrl+C ends the program.\n");
  std::fflush(stdout);
  if (options->open_browser && !OpenInBrowser(guard.Address())) {
    std::printf("The browser could not be started: open the address above in one.\n");
    std::fflush(stdout);
  }
  while (!quit->cancelled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (activity.Ended(PageActivity::Clock::now()) && !jobs.running()) break;
  }
  server.Stop();
  jobs.StopAndWait();
  std::printf(quit->cancelled() ? "Stopped.\n" : "The page was closed: the program ends.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl+C and the like cancel `quit`; the server and the job under way stop
  // and the program ends as it does when the page has gone. (The HTTP
  // library ignores SIGPIPE, so that a browser that goes away mid-answer
  // does not end the program.)
  morvale::CancelToken quit;
  morvale::CatchInterrupts(&quit);
  try {
    return Run(argc, argv, &quit);
  } catch (const std::bad_alloc&) {
    std::printf("Error: the program ran out of memory.\n");
  } catch (const std::exception& failure) {
    std::printf("Error: %s\n", failure.what());
  }
  return 1;
}
