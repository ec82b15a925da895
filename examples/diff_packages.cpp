// Prints what changed from one package to another, a line for each
// resource: its kind of change, its name and its sizes. Exits with 0 when
// the packages hold the same resources, 1 when they differ, 2 on trouble.
// Usage: diff_packages OLD.toc OLD.data NEW.toc NEW.data
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    return std::fputs("usage: diff_packages OLD.toc OLD.data NEW.toc NEW.data\n", stderr), 2;
  }
  morvale::Error error;
  const auto first = morvale::Package::Open(argv[1], argv[2], &error);
  if (!first) return std::fputs(error.message.c_str(), stderr), 2;
  const auto second = morvale::Package::Open(argv[3], argv[4], &error);
  if (!second) return std::fputs(error.message.c_str(), stderr), 2;
  const morvale::DiffResult diff = morvale::Diff(*first, *second);
  if (!diff.ok()) return std::fputs(diff.error.message.c_str(), stderr), 2;
  for (const morvale::Change& change : diff.changes) {
    std::printf("%-10s %s", morvale::ChangeKindName(change.kind), change.name.c_str());
    if (change.first) std::printf(" %u bytes", change.first->entry.size);
    if (change.first && change.second) std::printf(" ->");
    if (change.second) std::printf(" %u bytes", change.second->entry.size);
    std::printf("\n");
  }
  return diff.different() ? 1 : 0;
}
