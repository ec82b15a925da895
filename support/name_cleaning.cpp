// Resource path cleaning.
#include "support/name_cleaning.h"

void RemoveDotSegments(char*, size_t) {}
void ReplaceInvalidPathChars(char*) {}
void ReplaceInvalidPathChars(wchar_t*) {}
