# The resources of each Windows program of the project: its application
# manifest (long paths, the Windows versions it supports, no elevation) and
# its version information, both with the project's version, from one
# manifest and one resource script for every program.
#
#   morvale_windows_program_resources(<target> <identity> <description>)
#
# names the program after the target's OUTPUT_NAME; <identity> is the
# manifest's assembly name.
function(morvale_windows_program_resources target identity description)
  get_target_property(PROGRAM_NAME ${target} OUTPUT_NAME)
  set(PROGRAM_IDENTITY "${identity}")
  set(PROGRAM_DESCRIPTION "${description}")
  set(PROGRAM_MANIFEST "${MORVALE_GENERATED_DIR}/private/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/windows_program.manifest.in" "${PROGRAM_MANIFEST}" @ONLY)
  set(_resource_script "${MORVALE_GENERATED_DIR}/private/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/windows_program.rc.in" "${_resource_script}" @ONLY)
  set_source_files_properties("${_resource_script}" PROPERTIES OBJECT_DEPENDS "${PROGRAM_MANIFEST}")
  target_sources(${target} PRIVATE "${_resource_script}")
endfunction()
