// What the program asks of the desktop it runs on: to open its address in
// the user's browser, and where the directory chooser starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvale::browser {

// Starts the user's default browser on `url` (an http address of the
// program's own) and does not wait for it; false when nothing could be
// started.
bool OpenInBrowser(const std::string& url);

// The places the directory chooser offers at its top: "/" and the home
// directory on POSIX, every drive on Windows.
std::vector<std::filesystem::path> FileSystemRoots();

}  // namespace morvale::browser
