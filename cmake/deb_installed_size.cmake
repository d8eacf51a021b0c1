# Run by cpack after it has made each package (CPACK_POST_BUILD_SCRIPTS): the Debian package
# made again from the files cpack staged, with Installed-Size as dpkg-gencontrol counts it
# (deb-substvars(5)): each file's size in KiB rounded up, and 1 for each folder and link. cpack's
# own figure is the sum of the sizes on disk, folders' included, which the file system decides
# (4 KiB a folder on ext4, some bytes a name on tmpfs): one package would have many figures.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# cpack's staging folder holds the package's files and, beside them, its own control file,
# checksums and the pieces of its package (compressed with gzip, its default).
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
file(READ "${tree}/control" control)
file(READ "${tree}/md5sums" md5sums)
file(REMOVE "${tree}/control" "${tree}/md5sums" "${tree}/debian-binary" "${tree}/control.tar.gz"
     "${tree}/data.tar.gz")

# Each file touched on the way: dpkg-deb brings a time stamp after SOURCE_DATE_EPOCH back to it,
# but leaves an earlier one, and install() copies the source's own.
set(size 1) # the top folder, which dpkg-gencontrol counts too
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
    math(EXPR size "${size} + 1")
  else()
    file(SIZE "${entry}" bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    file(TOUCH_NOCREATE "${entry}")
  endif()
endforeach()
string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+" "\\1Installed-Size: ${size}" control
                     "${control}")

file(MAKE_DIRECTORY "${tree}/DEBIAN")
file(WRITE "${tree}/DEBIAN/control" "${control}")
file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
file(CHMOD "${tree}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${tree}/DEBIAN/control" "${tree}/DEBIAN/md5sums"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Owned by root whoever packs it, every time stamp SOURCE_DATE_EPOCH (cpack_config.cmake sets
# it), compressed as cpack's.
execute_process(COMMAND "${CPACK_WORLDGEN_DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}"
                        "${CPACK_PACKAGE_FILES}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
