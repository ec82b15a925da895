// The command line on POSIX: argv, one wide character per byte.
#include "morvale/support/command_arguments.h"

#include <string>

namespace morvale {

bool GetCommandArguments(int argc, char** argv, std::vector<WideString>* args,
                         uint32_t* /*error*/) {
  args->clear();
  args->reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args->push_back(NameToWide(argv[i]));
  return true;
}

}  // namespace morvale
