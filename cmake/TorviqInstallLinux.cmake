# What `cmake --install` lays out for applications on Linux, and the Debian
# package that `cpack -G DEB` makes of it:
#   lib/libtorviq_dll.so.1.0.0, .so.1 (the soname) and .so (for linking)
#   include/torviq_dll.h
#   lib/cmake/torviq_dll/          find_package(torviq_dll) config files
#   lib/pkgconfig/torviq_dll.pc    pkg-config --cflags --libs torviq_dll
# Package from a build without the sanitizers (-DTORVIQ_SANITIZE=OFF).

# Installing and packaging need only the library built, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS torviq_dll EXPORT torviq_dllTargets
        LIBRARY DESTINATION lib
        INCLUDES DESTINATION include)
install(FILES ${TORVIQ_INCLUDE_DIR}/torviq_dll.h DESTINATION include)

include(${CMAKE_CURRENT_LIST_DIR}/TorviqPackageConfig.cmake)
install(EXPORT torviq_dllTargets NAMESPACE torviq_dll:: DESTINATION ${TORVIQ_CONFIG_DIR})
torviq_install_package_config(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dllConfigLinux.cmake.in)

# Paths relative to the .pc file, so that an unpacked tree works wherever it is.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dll.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dll.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dll.pc DESTINATION lib/pkgconfig)

set(CPACK_PACKAGE_NAME libtorviq-dll)
set(CPACK_PACKAGE_VERSION ${TORVIQ_RELEASE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Drives data-acquisition modules on a serial line (library and headers)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "torviq_dll developers")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# Dependencies (libc, libstdc++) from the library itself, with dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
