// Listing a directory for the chooser with std::filesystem, which takes
// and gives UTF-8 through u8path and u8string on every system.
#include "directory_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop.h"
#include "json_text.h"

namespace morvale::browser {

namespace {

namespace fs = std::filesystem;

// Only A to Z are lowered, so the test doesn't depend on the locale: "Game.TOC" matches, and so
// does a file named just ".toc".
bool HasTocEnding(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ending == ".toc";
}

}  // namespace

Reply ListDirectory(const std::string& path, ListedFiles files) {
  std::error_code error;
  fs::path directory = path.empty() ? fs::current_path(error) : fs::u8path(path);
  // Skipped after a failed current_path, because a successful call here would clear `error` and
  // hide the first failure.
  if (!error) directory = fs::absolute(directory, error);
  if (error) return ErrorReply(422, "\"" + path + "\" cannot be listed: " + error.message() + ".");
  directory = directory.lexically_normal();
  // lexically_normal keeps a trailing separator, which leaves an empty filename. A root has an
  // empty filename too, but no relative path, so "/" stays whole.
  if (directory.filename().empty() && directory.has_relative_path()) {
    directory = directory.parent_path();  // "/tmp/x/" is "/tmp/x"
  }
  std::vector<std::string> folders, names;
  fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
  if (error) {
    return ErrorReply(422, "\"" + directory.u8string() + "\" cannot be listed: " + error.message() + ".");
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from `error`: an entry whose type can't be read counts as neither folder nor file
    // and is left out, and the listing goes on.
    std::error_code ignored;
    const std::string name = it->path().filename().u8string();
    if (it->is_directory(ignored)) {
      folders.push_back(name);
    } else if (files == ListedFiles::kAll || (files == ListedFiles::kTocs && HasTocEnding(name))) {
      if (it->is_regular_file(ignored)) names.push_back(name);
    }
    if (error) break;
  }
  // The iterator promises no order, so both lists are sorted to give the same answer for the same
  // directory.
  std::sort(folders.begin(), folders.end());
  std::sort(names.begin(), names.end());
  JsonWriter json;
  json.BeginObject();
  json.Key("path").String(directory.u8string());
  // A root has no relative path and gets "" as its parent, while "/tmp" gets "/".
  const fs::path parent = directory.has_relative_path() ? directory.parent_path() : fs::path();
  json.Key("parent").String(parent == directory ? std::string() : parent.u8string());
  json.Key("roots").BeginArray();
  for (const fs::path& root : FileSystemRoots()) json.String(root.u8string());
  json.EndArray();
  // The pairs hold pointers, so neither list is copied to be written.
  for (const auto& [key, list] : {std::pair{"folders", &folders}, std::pair{"files", &names}}) {
    json.Key(key).BeginArray();
    for (const std::string& name : *list) {
      json.BeginObject();
      json.Key("name").String(name);
      json.Key("path").String((directory / fs::u8path(name)).u8string());
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  return {200, json.text()};
}

}  // namespace morvale::browser
