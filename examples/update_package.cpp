// Changes a package in place: checks it (its signatures aside, as an
// unsigned package needs), gives one resource a file's bytes, removes those
// below levels/, adds one from memory, and writes it back over itself.
// Usage: update_package TOC DATA FILE
#include <cstdio>
#include <string>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 4) return std::fputs("usage: update_package TOC DATA FILE\n", stderr), 2;
  morvale::Error error;
  std::optional<morvale::Package> package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  morvale::VerifyOptions check;
  check.check_signatures = false;
  if (!morvale::Verify(*package, check).valid()) return std::fputs("not valid\n", stderr), 1;
  const morvale::Entry* menu = package->Find("ui/menu.txt");
  if (menu == nullptr) return std::fputs("no resource named ui/menu.txt\n", stderr), 1;

  morvale::PackageBuilder builder = morvale::PackageBuilder::From(*package);
  error = builder.ReplaceFile("ui/menu.txt", argv[3], menu->class_object_type_node, menu->flag);
  if (!error.ok()) return std::fputs(error.message.c_str(), stderr), 1;
  builder.RemoveMatching({"levels/**"});
  const std::string text = "added in place\n";
  builder.Add("notes/added.txt", {text.begin(), text.end()}, 0xA2, 1);
  const morvale::BuildResult result = builder.Write(package->toc_path(), package->data_path());
  if (!result.ok()) return std::fputs(result.error.message.c_str(), stderr), 1;
  std::printf("replaced %llu, added %llu, removed %llu: %llu resources\n",
              static_cast<unsigned long long>(result.resources_replaced),
              static_cast<unsigned long long>(result.resources_added),
              static_cast<unsigned long long>(result.resources_removed),
              static_cast<unsigned long long>(result.resources_written));
  return 0;
}
