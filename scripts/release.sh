#!/usr/bin/env bash
# Builds the release archives into build-release/, named after the project,
# its version and the system:
#   Morvale-TOC-DATA-Tool-<version>-Linux-<machine>.tar.gz   the program, the
#       package browser, the libraries, their headers, the CMake package,
#       the README and docs/
#   Morvale-TOC-DATA-Tool-<version>-Windows-x86_64.zip    the two .exe files,
#       the README and docs/
# from the release and windows presets (build/ and build-windows/), and checks
# that each archive holds what it should.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows browser
jobs=$(nproc)
for preset in release windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target morvale_tool morvale_c morvale_browser >/dev/null
done
rm -rf build-release
cpack --preset release >/dev/null
cpack --preset windows >/dev/null
rm -rf build-release/_CPack_Packages

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
linux=Morvale-TOC-DATA-Tool-$version-Linux-$(uname -m)
windows=Morvale-TOC-DATA-Tool-$version-Windows-x86_64

# The pages of docs/, which go beside the README.
pages=()
for page in docs/*.md; do pages+=("$page"); done

# Fails unless the archive $1 lists every path that follows.
holds() {
  local archive=$1
  shift
  local listing
  listing=$(cmake -E tar tf "build-release/$archive")
  for path in "$@"; do
    grep -qxF "$path" <<<"$listing" || {
      echo "release.sh: $archive lacks $path" >&2
      exit 1
    }
  done
}
holds "$linux.tar.gz" "$linux/bin/Morvale-TOC-DATA-Tool" "$linux/bin/Morvale-TOC-DATA-Browser" \
  "$linux/lib/libmorvale_support.a" \
  "$linux/lib/libmorvale_format.a" "$linux/lib/libmorvale_ops.a" \
  "$linux/include/morvale/verify.h" "$linux/include/morvale/version.h" \
  "$linux/lib/cmake/MorvaleTocData/MorvaleTocDataConfig.cmake" \
  "$linux/share/doc/MorvaleTocDataTool/README.md" \
  "${pages[@]/#/$linux/share/doc/MorvaleTocDataTool/}"
holds "$windows.zip" "$windows/Morvale-TOC-DATA-Tool.exe" "$windows/Morvale-TOC-DATA-Browser.exe" \
  "$windows/README.md" "${pages[@]/#/$windows/}"
if [ "$(cmake -E tar tf "build-release/$windows.zip" | grep -vc '/$')" -ne $((3 + ${#pages[@]})) ]; then
  echo "release.sh: $windows.zip holds more than the two .exe files, the README and docs/" >&2
  exit 1
fi
ls -l build-release
