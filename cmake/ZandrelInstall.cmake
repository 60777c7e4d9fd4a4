# Install rules: the two libraries with their public headers, a CMake package
# (find_package(Zandrel) -> Zandrel::Zandrel, Zandrel::QorPlatform), a pkg-config file, the
# copyright file, and the Debian package that cpack -G DEB makes of them, of the script host
# (whose own rules are in host/) and of the Python module (python/).
include(CMakePackageConfigHelpers)

set(ZANDREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zandrel)

install(TARGETS Zandrel QorPlatform
  EXPORT ZandrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT libraries
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${ZANDREL_INSTALL_INCLUDEDIR})
install(FILES ${ZANDREL_PUBLIC_HEADERS} ${QOR_PLATFORM_PUBLIC_HEADERS}
  DESTINATION ${ZANDREL_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(EXPORT ZandrelTargets
  NAMESPACE Zandrel::
  DESTINATION ${ZANDREL_INSTALL_CMAKEDIR}
  COMPONENT development)

configure_package_config_file(cmake/ZandrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZandrelConfig.cmake
  INSTALL_DESTINATION ${ZANDREL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZandrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZandrelConfig.cmake
              ${PROJECT_BINARY_DIR}/ZandrelConfigVersion.cmake
  DESTINATION ${ZANDREL_INSTALL_CMAKEDIR}
  COMPONENT development)

# The pkg-config file finds the prefix from its own place, so an installed tree can move.
file(RELATIVE_PATH ZANDREL_PC_TO_PREFIX
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZANDREL_PC_TO_PREFIX "${ZANDREL_PC_TO_PREFIX}")
configure_file(cmake/zandrel.pc.in ${PROJECT_BINARY_DIR}/zandrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zandrel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

install(FILES cmake/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandrel
  COMPONENT libraries)

# cpack -G DEB: one package with the libraries, what a client builds against and the script
# host.
set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR "Zandrel developers")
set(ZANDREL_PACKAGE_MAINTAINER "Zandrel developers"
  CACHE STRING "The Maintainer field of the Debian package (name <address>)")
set(CPACK_PACKAGE_CONTACT "${ZANDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Zandrel component module, its platform library and the script host zandrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL libraries development python)
set(ZANDREL_PACKAGE_DEPENDS "libc6, libstdc++6 (>= 12), libglib2.0-0 (>= 2.74)")
if(ZANDREL_BUILD_HOST)
  list(APPEND CPACK_COMPONENTS_ALL host)
  string(APPEND ZANDREL_PACKAGE_DEPENDS ", liblua5.4-0, libedit2")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ZANDREL_PACKAGE_DEPENDS}")
# The file-type descriptions come from the shared MIME database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS shared-mime-info)
# The Python module is for the one Python version it was built against.
if(ZANDREL_PYTHON_VERSION)
  string(REPLACE "." ";" pythonVersion ${ZANDREL_PYTHON_VERSION})
  list(GET pythonVersion 0 pythonMajor)
  list(GET pythonVersion 1 pythonMinor)
  math(EXPR pythonNext "${pythonMinor} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
    ", python3 (>= ${pythonMajor}.${pythonMinor}), python3 (<< ${pythonMajor}.${pythonNext})")
endif()
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
