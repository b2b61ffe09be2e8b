# libtorviq_dll.so: the library for Linux (and other POSIX systems), built
# from the same device and protocol sources as the DLL with the POSIX serial
# link. Only the 16 functions of the header are exported, under their plain
# names, with a versioned soname.
# The version script, from the export table (cmake/TorviqExports.cmake):
# the header's names are global, everything else is local.
set(TORVIQ_EXPORT_MAP ${CMAKE_CURRENT_BINARY_DIR}/torviq_dll.map)
list(JOIN TORVIQ_EXPORT_NAMES ";\n        " TORVIQ_MAP_SYMBOLS)
file(CONFIGURE OUTPUT ${TORVIQ_EXPORT_MAP} CONTENT
     "TORVIQ_1.0 {\n    global:\n        ${TORVIQ_MAP_SYMBOLS};\n    local:\n        *;\n};\n")

add_library(torviq_dll SHARED ${TORVIQ_POSIX_SOURCES} ${TORVIQ_LINK_FACTORY_SOURCES})
set_target_properties(torviq_dll PROPERTIES
    VERSION ${TORVIQ_RELEASE_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${TORVIQ_EXPORT_MAP})
target_compile_definitions(torviq_dll PRIVATE TORVIQ_POSIX_LINK)
target_include_directories(torviq_dll
    PUBLIC $<BUILD_INTERFACE:${TORVIQ_INCLUDE_DIR}> $<INSTALL_INTERFACE:include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(torviq_dll PRIVATE ${TORVIQ_WARNINGS}
                       $<$<BOOL:${TORVIQ_WERROR}>:-Werror>)
target_link_options(torviq_dll PRIVATE -Wl,--version-script=${TORVIQ_EXPORT_MAP})
# Every symbol resolved at link time; the sanitizers' runtime is an exception.
if(NOT TORVIQ_SANITIZE)
    target_link_options(torviq_dll PRIVATE -Wl,--no-undefined)
endif()

include(cmake/TorviqInstallLinux.cmake)
