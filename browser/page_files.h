// The page's files (browser/page/), built into the program by the build
// (embed_page.cmake), so that nothing it serves comes from anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvale::browser {

struct PageFile {
  const char* path;  // as served: "/index.html", "/app.js", ...
  const char* type;  // its Content-Type
  const uint8_t* bytes;
  size_t size;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace morvale::browser
