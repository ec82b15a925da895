// Checks of what must hold whatever the input, such as the invariants of the
// ordered-work engine. They stay on in every build: a broken one is a fault of
// ours, and going on would show it far from its cause, as a wrong file or a
// run that never ends. A failed check names itself on standard error and
// aborts.
#pragma once

namespace morvale {

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

}  // namespace morvale

#define MORVALE_CHECK(condition) \
  ((condition) ? void(0) : ::morvale::CheckFailed(#condition, __FILE__, __LINE__))
