// Reading the listing file.
#include "format/listing.h"

std::vector<ListingEntry> ParseResourceListing(const uint8_t*, size_t) { return {}; }
