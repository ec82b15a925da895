// Packaging: a TOC and DATA pair built from a listing file and the resource
// files beside it.
#pragma once

#include <cstdint>

// Builds X.toc and X.data from the listing X.toc.data.csv and the files
// below X/. Prints its own messages; true when nothing counted as failed.
bool PackageResources(const wchar_t* listing_path);

// The DATA offset at which a resource of `size` bytes goes when `position`
// bytes are written: there, or at the next multiple of 0xFF0000 when it would
// cross or end on one. False when the resource and the fill after it would
// take the DATA file past 0xFFFFFFFF bytes, which 32-bit offsets cannot
// describe; such a resource is left out of the package and fails the run.
bool PlaceResource(uint32_t position, uint32_t size, uint32_t* start);
