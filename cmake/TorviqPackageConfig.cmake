# torviq_install_package_config(<template> [<component>]): the
# find_package(torviq_dll) files, torviq_dllConfig.cmake made from
# <template> and a version file, installed into <libdir>/cmake/torviq_dll (as
# part of <component> when given). The version check also refuses a
# package of another pointer width.
include(CMakePackageConfigHelpers)

# The folder of the libraries: lib, or on Linux the multiarch folder
# (cmake/TorviqInstallLinux.cmake).
if(NOT DEFINED TORVIQ_LIBDIR)
    set(TORVIQ_LIBDIR lib)
endif()
set(TORVIQ_CONFIG_DIR ${TORVIQ_LIBDIR}/cmake/torviq_dll)

function(torviq_install_package_config template)
    set(component)
    if(ARGC GREATER 1)
        set(component COMPONENT ${ARGV1})
    endif()
    configure_package_config_file(
        ${template}
        ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dllConfig.cmake
        INSTALL_DESTINATION ${TORVIQ_CONFIG_DIR})
    write_basic_package_version_file(
        ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dllConfigVersion.cmake
        VERSION ${TORVIQ_RELEASE_VERSION}
        COMPATIBILITY SameMajorVersion)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dllConfig.cmake
                  ${CMAKE_CURRENT_BINARY_DIR}/sdk/torviq_dllConfigVersion.cmake
            DESTINATION ${TORVIQ_CONFIG_DIR} ${component})
endfunction()
