# What `cmake --install` adds beside the programs and modules, and the Debian
# package made from it with `cpack -G DEB`: the CMake package for builds that
# convert pictures, manual pages, bash completion, and the package's own
# documentation files.
include(CMakePackageConfigHelpers)

# The CMake package: TrelvaneImageTool::TrelvaneImageTool and trelvane_convert_pictures().
set(TRELVANE_CMAKE_PACKAGE_DIR lib/cmake/TrelvaneImageTool)
install(EXPORT TrelvaneImageToolTargets NAMESPACE TrelvaneImageTool:: DESTINATION ${TRELVANE_CMAKE_PACKAGE_DIR})
# A build may use a program of any architecture the machine runs.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/TrelvaneImageToolConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/TrelvaneImageToolConfig.cmake
  ${CMAKE_BINARY_DIR}/cmake/TrelvaneImageToolConfigVersion.cmake
  DESTINATION ${TRELVANE_CMAKE_PACKAGE_DIR})

# Files installed compressed as Debian wants them: gzip -9 with no name or
# time stamp inside, so that every build gives the same bytes.
find_program(TRELVANE_GZIP gzip REQUIRED)
set(TRELVANE_COMPRESSED_FILES)
function(trelvane_compressed_file source destination)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(plain ${CMAKE_BINARY_DIR}/compressed/${name})
  # Fills in @PROJECT_VERSION@ and the like; a change of version rewrites it.
  configure_file(${source} ${plain} @ONLY)
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${TRELVANE_GZIP} -9 -n -k -f ${plain}
    DEPENDS ${plain}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(TRELVANE_COMPRESSED_FILES ${TRELVANE_COMPRESSED_FILES} ${plain}.gz PARENT_SCOPE)
  install(FILES ${plain}.gz DESTINATION ${destination} ${ARGN})
endfunction()

set(TRELVANE_DOC_DIR share/doc/trelvaneimagetool)
set(TRELVANE_PACKAGE_MAINTAINER "TrelvaneImageTool developers <developers@trelvaneimagetool.example>"
  CACHE STRING "Maintainer named in the Debian package and its change log")
trelvane_compressed_file(${PROJECT_SOURCE_DIR}/docs/TrelvaneImageTool.1.in share/man/man1)
if(TRELVANE_TOOLS)
  trelvane_compressed_file(${PROJECT_SOURCE_DIR}/docs/trelvane-glyphstrip.1.in share/man/man1)
endif()
trelvane_compressed_file(${PROJECT_SOURCE_DIR}/res/debian/changelog.in ${TRELVANE_DOC_DIR})
add_custom_target(trelvane_compressed_files ALL DEPENDS ${TRELVANE_COMPRESSED_FILES})
install(FILES ${PROJECT_SOURCE_DIR}/res/debian/copyright DESTINATION ${TRELVANE_DOC_DIR})

# The statically linked image libraries are a choice, not an oversight: the
# package says so to lintian.
if(TRELVANE_STATIC_IMAGE_LIBRARIES)
  install(FILES ${PROJECT_SOURCE_DIR}/res/debian/lintian-overrides
    DESTINATION share/lintian/overrides RENAME trelvaneimagetool)
endif()

# Loaded by bash-completion when the command is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/TrelvaneImageTool.bash
  DESTINATION share/bash-completion/completions RENAME TrelvaneImageTool)
install(FILES ${PROJECT_SOURCE_DIR}/res/completion/trelvane-glyphstrip.bash
  DESTINATION share/bash-completion/completions RENAME trelvane-glyphstrip)

# The Debian package: trelvaneimagetool_<version>_<arch>.deb, its dependencies
# found by dpkg-shlibdeps (package dpkg-dev) in the programs and modules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvaneimagetool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the TrelvaneImageTool developers")
set(CPACK_PACKAGE_CONTACT "${TRELVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture converter and preview for a 720 x 576 display")
set(CPACK_PACKAGE_DESCRIPTION
  "TrelvaneImageTool converts pictures (BMP, JPEG, ICO, GIF, PNG, TIFF, TGA, PCX,
WBMP, WMF, EMF, MIF, PNM, Sun raster, JPEG-2000, PGX) into the raw format of a
720 x 576 display, for use from builds, scripts and the command line; a CMake
package converts a project's pictures at build time. Started without files it
previews pictures and bitmap-font text on an emulated screen of that size.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries dpkg-shlibdeps finds: the font that metafile text and
# the window ask for by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# The completion of both programs' options is read by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
