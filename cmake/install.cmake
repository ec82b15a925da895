# What `cmake --install` puts where, and the release archives that CPack
# makes from it. Two components: "program" (the program, the README and docs/) and
# "development" (the support, format and ops libraries, the public headers of
# the library interface and the CMake package MorvaleTocData). The command-line library is the
# program's own and is not installed; neither is the generated header with
# the built-in salt and key.
include(CMakePackageConfigHelpers)

# Everything `cmake --install` takes from the build tree, for a build of less
# than all targets (scripts/demo.sh) that is to be installed after it.
add_custom_target(morvale_installable)
add_dependencies(morvale_installable morvale_support morvale_format morvale_ops morvale_c)
if(MORVALE_BUILD_PROGRAM)
  add_dependencies(morvale_installable morvale_tool)
endif()

set(MORVALE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/MorvaleTocData")
if(WIN32)
  # A Windows user unzips one folder holding the .exe and the README.
  set(_program_dir ".")
  set(_readme_dir ".")
else()
  set(_program_dir "${CMAKE_INSTALL_BINDIR}")
  set(_readme_dir "${CMAKE_INSTALL_DOCDIR}")
endif()

if(MORVALE_BUILD_PROGRAM)
  install(TARGETS morvale_tool RUNTIME DESTINATION "${_program_dir}" COMPONENT program)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${_readme_dir}" COMPONENT program)
  # The pages the README links to, at the same place relative to it.
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${_readme_dir}/docs"
          COMPONENT program FILES_MATCHING PATTERN "*.md")
endif()

install(TARGETS morvale_support morvale_format morvale_ops morvale_core
  EXPORT MorvaleTocDataTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
# The public interface alone: the headers directly in morvale/. The layers'
# own headers (morvale/support/, morvale/format/, morvale/ops/) are their
# internals and stay in the source tree.
file(GLOB _public_headers CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/support/include/morvale/*.h"
  "${PROJECT_SOURCE_DIR}/ops/include/morvale/*.h")
install(FILES ${_public_headers} "${MORVALE_GENERATED_DIR}/include/morvale/version.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/morvale" COMPONENT development)
install(EXPORT MorvaleTocDataTargets
  NAMESPACE MorvaleTocData::
  DESTINATION "${MORVALE_PACKAGE_DIR}" COMPONENT development)

# The support library links the threads library everywhere and libcrypto on
# POSIX, which a user's project must find as well; on Windows it links the
# system libraries by name only.
set(MORVALE_FIND_DEPENDENCIES "find_dependency(Threads)")
if(NOT WIN32)
  string(APPEND MORVALE_FIND_DEPENDENCIES "\nfind_dependency(OpenSSL COMPONENTS Crypto)")
endif()
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/MorvaleTocDataConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/MorvaleTocDataConfig.cmake"
  INSTALL_DESTINATION "${MORVALE_PACKAGE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/MorvaleTocDataConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/MorvaleTocDataConfig.cmake"
    "${PROJECT_BINARY_DIR}/MorvaleTocDataConfigVersion.cmake"
  DESTINATION "${MORVALE_PACKAGE_DIR}" COMPONENT development)

# Release archives: a .tar.gz of everything on Linux, a .zip of the program
# component on Windows. `cpack --preset release` / `--preset windows`. Not
# for a subproject, whose caller's packaging this would take over.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME "Morvale-TOC-DATA-Tool")
set(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
