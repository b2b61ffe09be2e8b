# What `cmake --install` lays out for applications on Linux, in three
# components, each one Debian package (cmake/TorviqDebianPackages.cmake):
#   runtime:     lib/libtorviq_dll.so.1.0.0 and .so.1 (the soname)
#   development: lib/libtorviq_dll.so (for linking), include/torviq_dll.h,
#                lib/cmake/torviq_dll/ (find_package(torviq_dll)),
#                lib/pkgconfig/torviq_dll.pc
#   tools:       bin/torviq, bin/torviq-sim and their manual pages
#                (cmake/TorviqInstallTools.cmake)
# Install or package from a build without the sanitizers
# (-DTORVIQ_SANITIZE=OFF).

# Installing and packaging need only what is installed built, not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS torviq_dll EXPORT torviq_dllTargets
        LIBRARY DESTINATION lib COMPONENT runtime NAMELINK_COMPONENT development
        INCLUDES DESTINATION include)
install(FILES ${TORVIQ_INCLUDE_DIR}/torviq_dll.h DESTINATION include COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/TorviqPackageConfig.cmake)
install(EXPORT torviq_dllTargets NAMESPACE torviq_dll:: DESTINATION ${TORVIQ_CONFIG_DIR}
        COMPONENT development)
torviq_install_package_config(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dllConfigLinux.cmake.in
                              development)

# Paths relative to the .pc file, so that an unpacked tree works wherever it is.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dll.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dll.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dll.pc DESTINATION lib/pkgconfig
        COMPONENT development)
