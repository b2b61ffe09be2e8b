# The Debian packages that `cpack -G DEB` makes of the Linux install, one per
# component, as Debian splits a library:
#   libtorviq-dll1      the stripped shared library (Section libs)
#   libtorviq-dll-dev   header, .so link, pkg-config and CMake files
#   torviq-tools        torviq and torviq-sim with their manual pages
# Dependencies on libc and libstdc++ come from the binaries themselves
# (dpkg-shlibdeps); the other two depend on exactly this version of the
# library's package.
set(CPACK_PACKAGE_NAME torviq-dll)
set(CPACK_PACKAGE_VERSION ${TORVIQ_RELEASE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drives data-acquisition modules on a serial line")
set(CPACK_PACKAGE_CONTACT "torviq_dll developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "torviq_dll developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools' own library is found in the build, not in an installed package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(library_package libtorviq-dll${PROJECT_VERSION_MAJOR})
set(exact_library "${library_package} (= ${TORVIQ_RELEASE_VERSION}-1)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Drives data-acquisition modules on a serial line (shared library)")
# The shlibs file, and ldconfig run by dpkg's trigger on install and removal.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtorviq-dll-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${exact_library})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Drives data-acquisition modules on a serial line (development files)")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME torviq-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${exact_library})
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "torviq, the command-line tool for data-acquisition modules, and torviq-sim, their simulator")
include(CPack)
