# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE): its time stamp, and
# which component it is made of.
# The archives and the Debian package stamp their entries with SOURCE_DATE_EPOCH where it is
# set, and otherwise with the time of packaging: without it no two builds give the same bytes.
# An explicit value wins; then the last commit's time; outside a git checkout (a source
# tarball), 0.1.0's release time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch 1797336000)
  if(CPACK_WORLDGEN_GIT)
    # Only the source folder's own checkout: an unpacked tarball inside another repository
    # must not take that repository's time.
    execute_process(COMMAND "${CPACK_WORLDGEN_GIT}" rev-parse --show-toplevel
                    WORKING_DIRECTORY "${CPACK_WORLDGEN_SOURCE_DIR}"
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${CPACK_WORLDGEN_SOURCE_DIR}" source_dir)
    if(top AND EXISTS "${top}")
      file(REAL_PATH "${top}" top)
    endif()
    if(top STREQUAL source_dir)
      execute_process(COMMAND "${CPACK_WORLDGEN_GIT}" log -1 --format=%ct
                      WORKING_DIRECTORY "${CPACK_WORLDGEN_SOURCE_DIR}"
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(commit_time MATCHES "^[0-9]+$")
        set(epoch ${commit_time})
      endif()
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# The component the package is made of (packaging.cmake): the source package's is "source",
# which cpack has no variable of its own for.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  set(CPACK_COMPONENTS_ALL source)
endif()
