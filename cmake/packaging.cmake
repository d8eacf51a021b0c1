# What `cmake --install` puts beside the program and what `cpack` makes of it: on Linux and the
# other Unix systems a Debian package (.deb) and a tarball, on Windows a zip; `cpack --config
# CPackSourceConfig.cmake` the source as a .tar.gz. Included from CMakeLists.txt after the
# program's own install rule.

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
# The one maintainer address, a placeholder until someone publishes the packages: it is the
# Debian changelog's signature line, and the package's Maintainer field is read from there.
file(STRINGS ${packaging_dir}/changelog.Debian worldgen_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- ([^>]*>).*$" "\\1" worldgen_maintainer "${worldgen_signature}")
# The desktop entry's and software centres' name for the program, reverse-DNS as they expect;
# a placeholder domain, like the address.
set(worldgen_app_id invalid.worldgen.worldgen)

if(WIN32)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
else()
  # Compressed as Debian's tools would: maximum compression, no name or time stamp inside.
  # Without gzip, as they are: man reads both.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/compressed)
    add_custom_command(
      OUTPUT ${compressed}/worldgen.1.gz ${compressed}/changelog.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
      COMMAND ${GZIP_PROGRAM} -9n -c ${packaging_dir}/worldgen.1 > ${compressed}/worldgen.1.gz
      COMMAND ${GZIP_PROGRAM} -9n -c ${packaging_dir}/changelog.Debian > ${compressed}/changelog.gz
      DEPENDS ${packaging_dir}/worldgen.1 ${packaging_dir}/changelog.Debian
      VERBATIM)
    add_custom_target(compressed_docs ALL DEPENDS ${compressed}/worldgen.1.gz
                                                 ${compressed}/changelog.gz)
    set(manual_page ${compressed}/worldgen.1.gz)
    set(debian_changelog ${compressed}/changelog.gz)
    set(debian_changelog_name changelog.gz)
  else()
    set(manual_page ${packaging_dir}/worldgen.1)
    set(debian_changelog ${packaging_dir}/changelog.Debian)
    set(debian_changelog_name changelog)
  endif()
  install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${packaging_dir}/worldgen.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          RENAME ${worldgen_app_id}.desktop)
  configure_file(${packaging_dir}/worldgen.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${worldgen_app_id}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${worldgen_app_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # One world at every size the icon theme lists (packaging/icons/make_icons.py).
  foreach(size 16 32 48 64 128 256)
    install(FILES ${packaging_dir}/icons/${size}x${size}/worldgen.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME ${debian_changelog_name})
endif()

set(CPACK_PACKAGE_NAME worldgen)
set(CPACK_PACKAGE_VENDOR "The worldgen developers")
set(CPACK_PACKAGE_CONTACT "${worldgen_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make a picture of an imaginary world and show it")
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that asks what kind of world to make (regular, lava,\n"
    "or random colours) and how big, builds a height field from Perlin noise,\n"
    "colours it by height with boats on the sea and sheep on the land, and\n"
    "shows the picture in the desktop's image viewer.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# Every archive lists its entries sorted by name, whatever order the file system gives them in
# (ext4 its hash order, tmpfs its own): cpack sorts the files of a component, not those of a whole
# install. So each archive is made of one component, with its folder on top: the program's files
# ("Unspecified", as install() names no other), and for the source package "source".
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL Unspecified)

# The source package: one .tar.gz of the source folder without build folders (this build's among
# them, whatever its name), git's files or the macOS cross toolchain that npm installs beside its
# lockfile. It is this build's "source" component, which nothing but cpack --config
# CPackSourceConfig.cmake installs (cpack_config.cmake picks it); like every cpack of a build,
# that first builds what is not built yet. The patterns are anchored to the folders, whose own
# paths may contain anything: their regular-expression characters escaped.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" source_dir_pattern "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" binary_dir_pattern "${PROJECT_BINARY_DIR}")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ DESTINATION . COMPONENT source EXCLUDE_FROM_ALL
        USE_SOURCE_PERMISSIONS
        REGEX "^${source_dir_pattern}/(build[^/]*|out|\\.git|cmake/macos/node_modules)$" EXCLUDE
        REGEX "^${binary_dir_pattern}$" EXCLUDE)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "")
set(CPACK_SOURCE_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")

# Reproducible packages: every time stamp inside them is SOURCE_DATE_EPOCH, which cpack takes
# from the last commit when it is not set (cpack_config.cmake, which cpack reads before making
# each package).
find_package(Git QUIET)
set(CPACK_WORLDGEN_GIT "${GIT_EXECUTABLE}")
set(CPACK_WORLDGEN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_config.cmake)
# And the same modes whatever the umask (package_modes.cmake, run by cpack on the staged files),
# where there is one: on a Windows host the archive's modes are none of its doing.
if(CMAKE_HOST_UNIX)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
endif()

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ)
  # The Debian package, where dpkg-deb is: it makes the package from what cpack staged
  # (deb_installed_size.cmake), as cpack's own package counts the folders' sizes on disk, which
  # the file system decides, in its Installed-Size.
  find_program(DPKG_DEB_PROGRAM dpkg-deb)
  if(DPKG_DEB_PROGRAM)
    list(PREPEND CPACK_GENERATOR DEB)
    set(CPACK_WORLDGEN_DPKG_DEB "${DPKG_DEB_PROGRAM}")
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_installed_size.cmake)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${worldgen_maintainer}")
  # The libraries the build linked (zlib, and Highway where used), as dpkg-shlibdeps
  # finds them in the binary.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open shows the picture, the program's point, and is there wherever there is a desktop:
  # recommended, so that apt installs it by default; not a dependency, as without it a run still
  # writes the picture and says where it is (then ends with a failure), which a machine without
  # a screen may want.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
