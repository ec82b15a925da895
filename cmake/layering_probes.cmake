# Tests that the layers' include roots keep the dependencies pointing down:
# a probe source compiled with a layer's own usage requirements must fail to
# find a header of the layer above it, and must find one of its own layer.
# Each probe is an object library outside `all`, built by its test.
set(_probe_dir "${PROJECT_BINARY_DIR}/layering_probes")

# layer | header it includes | "finds" or "misses"
set(_probes
  "support|morvale/support/files.h|finds"
  "support|morvale/format/package_layout.h|misses"
  "support|morvale/ops/package_check.h|misses"
  "format|morvale/format/package_layout.h|finds"
  "format|morvale/ops/package_check.h|misses"
  "ops|morvale/ops/package_check.h|finds"
  "ops|morvale/cli/options.h|misses"
)
foreach(probe IN LISTS _probes)
  string(REPLACE "|" ";" probe "${probe}")
  list(GET probe 0 layer)
  list(GET probe 1 header)
  list(GET probe 2 outcome)
  get_filename_component(header_layer "${header}" DIRECTORY)
  get_filename_component(header_layer "${header_layer}" NAME)
  set(name "layering_${layer}_${outcome}_${header_layer}")
  file(CONFIGURE OUTPUT "${_probe_dir}/${name}.cpp" CONTENT "#include \"${header}\"\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL "${_probe_dir}/${name}.cpp")
  target_link_libraries(${name} PRIVATE morvale_${layer})
  add_test(NAME ${name}
           COMMAND "${CMAKE_COMMAND}" --build "${PROJECT_BINARY_DIR}" --target ${name})
  # Builds in the one build tree take turns.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK build_tree LABELS layering)
  if(outcome STREQUAL "misses")
    # Passes only when the build failed for want of that very header (GCC or
    # clang wording), not for any other reason.
    string(REPLACE "." "\\." header_regex "${header}")
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
      "${header_regex}: No such file or directory|'${header_regex}' file not found")
  endif()
endforeach()
