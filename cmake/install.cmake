# Install rules and the Debian package.
#
# `cmake --install BUILD --prefix DIR` puts the shared library (versioned
# soname), the public header, koravel-host with its man page, a pkg-config
# file and a CMake package into DIR. Both package files find the library
# relative to their own place, so the tree works wherever DIR is, also after
# it is moved. `cpack -G DEB` in the build tree packs the same files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORAVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Koravel)
set(KORAVEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(NOT WIN32)
  set_target_properties(koravel PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # The program finds the library beside its own tree, wherever that lies.
  if(TARGET koravel-host)
    file(RELATIVE_PATH host_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(koravel-host PROPERTIES INSTALL_RPATH "$ORIGIN/${host_to_lib}")
  endif()
endif()

# The library's include directories name the source tree; an installed
# consumer gets the installed header directory instead.
get_target_property(koravel_includes koravel INTERFACE_INCLUDE_DIRECTORIES)
set(koravel_build_includes "")
foreach(dir IN LISTS koravel_includes)
  list(APPEND koravel_build_includes "$<BUILD_INTERFACE:${dir}>")
endforeach()
set_target_properties(koravel PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${koravel_build_includes}")

install(TARGETS koravel EXPORT KoravelTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/koravel.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(TARGET koravel-host)
  install(TARGETS koravel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/koravel-host/koravel-host.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

# The Python package with its compiled extension, for Debian's python3
# (python/CMakeLists.txt builds the extension for it).
if(TARGET koravel_python)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/koravel/ DESTINATION lib/python3/dist-packages/koravel
    COMPONENT runtime FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  install(TARGETS koravel_python LIBRARY DESTINATION lib/python3/dist-packages/koravel COMPONENT runtime)
endif()

# CMake package: find_package(Koravel) gives Koravel::koravel.
install(EXPORT KoravelTargets NAMESPACE Koravel::
  DESTINATION ${KORAVEL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KoravelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KoravelConfig.cmake
  INSTALL_DESTINATION ${KORAVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KoravelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KoravelConfig.cmake ${PROJECT_BINARY_DIR}/KoravelConfigVersion.cmake
  DESTINATION ${KORAVEL_CMAKE_DIR} COMPONENT development)

# pkg-config file whose prefix is found from its own directory.
get_target_property(KORAVEL_PC_LIBRARY koravel OUTPUT_NAME)
if(NOT KORAVEL_PC_LIBRARY)
  set(KORAVEL_PC_LIBRARY koravel)
endif()
file(RELATIVE_PATH KORAVEL_PC_TO_PREFIX /${KORAVEL_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" KORAVEL_PC_TO_PREFIX "${KORAVEL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/koravel.pc.in ${PROJECT_BINARY_DIR}/koravel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/koravel.pc
  DESTINATION ${KORAVEL_PKGCONFIG_DIR} COMPONENT development)

if(KORAVEL_BUILD_TESTS AND TARGET koravel-host AND NOT CMAKE_CROSSCOMPILING)
  # Every option that --help lists is described in the man page and named
  # in the README's options table.
  add_test(NAME koravel-host.man_page
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/koravel-host/man_page_test.py
            $<TARGET_FILE:koravel-host> ${PROJECT_SOURCE_DIR}/tools/koravel-host/koravel-host.1
            ${PROJECT_SOURCE_DIR}/README.md)
endif()

# ---- Debian package ----------------------------------------------------------
# One package with the library, the header, the package files, the program and
# its man page, installed under /usr.
set(CPACK_PACKAGE_NAME koravel)
set(CPACK_PACKAGE_VENDOR "Koravel developers")
set(CPACK_PACKAGE_CONTACT "Koravel developers <koravel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "French text pre-processing module for speech engines")
set(CPACK_PACKAGE_DESCRIPTION
  "Normalises French text with embedded speech commands, finds sentence ends, cuts it into
messages by reading mode and returns them with their output items. Includes the
reference host koravel-host, the C header, a pkg-config file, a CMake package and
the Python package (koravel, with its compiled extension) for python3.")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
