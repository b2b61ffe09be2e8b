# What `cmake --install` lays out for applications on Linux, in three
# components, each one Debian package (cmake/TorviqDebianPackages.cmake);
# LIBDIR is lib/<multiarch>, e.g. lib/x86_64-linux-gnu, where the compiler
# names its architecture as Debian's does (TORVIQ_INSTALL_LIBDIR otherwise):
#   runtime:     LIBDIR/libtorviq_dll.so.1.0.0 and .so.1 (the soname)
#   development: LIBDIR/libtorviq_dll.so (for linking), include/torviq_dll.h,
#                LIBDIR/cmake/torviq_dll/ (find_package(torviq_dll)),
#                LIBDIR/pkgconfig/torviq_dll.pc
#   tools:       bin/torviq, bin/torviq-sim and their manual pages
#                (cmake/TorviqInstallTools.cmake)
# Install or package from a build without the sanitizers
# (-DTORVIQ_SANITIZE=OFF).

# Installing and packaging need only what is installed built, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian's folder for this architecture's libraries (among the loader's
# folders under /usr and /usr/local alike), where its own packages install
# them; -DTORVIQ_INSTALL_LIBDIR=lib chooses another.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
    set(libdir lib)
endif()
set(TORVIQ_INSTALL_LIBDIR ${libdir} CACHE PATH
    "Where the library, its pkg-config and CMake files are installed, below the prefix")
set(TORVIQ_LIBDIR ${TORVIQ_INSTALL_LIBDIR})

install(TARGETS torviq_dll EXPORT torviq_dllTargets
        LIBRARY DESTINATION ${TORVIQ_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION include)
install(FILES ${TORVIQ_INCLUDE_DIR}/torviq_dll.h DESTINATION include COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/TorviqPackageConfig.cmake)
install(EXPORT torviq_dllTargets NAMESPACE torviq_dll:: DESTINATION ${TORVIQ_CONFIG_DIR}
        COMPONENT development)
torviq_install_package_config(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dllConfigLinux.cmake.in
                              development)

# The .pc file names the folders plainly (-I/usr/include), for the prefix
# of the installation itself: written when it is installed.
set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/sdk/pkgconfig/torviq_dll.pc)
install(CODE "
    set(TORVIQ_RELEASE_VERSION ${TORVIQ_RELEASE_VERSION})
    set(TORVIQ_LIBDIR ${TORVIQ_LIBDIR})
    set(TORVIQ_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dll.pc.in ${pc_file} @ONLY)"
    COMPONENT development)
install(FILES ${pc_file} DESTINATION ${TORVIQ_LIBDIR}/pkgconfig COMPONENT development)
