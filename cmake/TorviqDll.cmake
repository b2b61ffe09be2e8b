# torviq_dll.dll: exports named by the .def file, version record from the
# .rc file, C and C++ runtime linked in statically so that the DLL needs no
# DLL beyond the system's.
add_library(torviq_dll SHARED
    ${TORVIQ_LIBRARY_SOURCES}
    src/api/torviq_dll.def
    src/api/version.rc)
# ld's own import library is kept out of the way of the one made below.
set_target_properties(torviq_dll PROPERTIES
    PREFIX ""
    OUTPUT_NAME torviq_dll
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/unused-ld-implib)
target_include_directories(torviq_dll
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(torviq_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TORVIQ_WARNINGS}>)
target_link_options(torviq_dll PRIVATE -static -static-libgcc -static-libstdc++)
set_property(TARGET torviq_dll APPEND PROPERTY RC_FLAGS "-F pe-i386")

# The import library that ld writes does not resolve __stdcall callers, so it
# is made with dlltool from the callers' view of the exports.
set(TORVIQ_IMPORT_DEFS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/api/torviq_dll_imports.def
    ${CMAKE_CURRENT_SOURCE_DIR}/src/api/torviq_dll_poweron_imports.def)
set(TORVIQ_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/libtorviq_dll.dll.a)
add_custom_command(
    OUTPUT ${TORVIQ_IMPORT_LIB}
    COMMAND ${CMAKE_COMMAND} -DDLLTOOL=${CMAKE_DLLTOOL} -DAR=${CMAKE_AR}
            -DPLAIN_DEF=${CMAKE_CURRENT_SOURCE_DIR}/src/api/torviq_dll_imports.def
            -DDECORATED_DEF=${CMAKE_CURRENT_SOURCE_DIR}/src/api/torviq_dll_poweron_imports.def
            -DOUTPUT=${TORVIQ_IMPORT_LIB}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/MakeImportLibrary.cmake
    DEPENDS ${TORVIQ_IMPORT_DEFS} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/MakeImportLibrary.cmake
    COMMENT "Making the import library libtorviq_dll.dll.a")
add_custom_target(torviq_dll_import_lib ALL DEPENDS ${TORVIQ_IMPORT_LIB})
add_dependencies(torviq_dll_import_lib torviq_dll)

# What callers link against: the header and the import library; the DLL is
# found beside the executable at run time.
add_library(torviq_dll_import INTERFACE)
target_include_directories(torviq_dll_import INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(torviq_dll_import INTERFACE ${TORVIQ_IMPORT_LIB})
add_dependencies(torviq_dll_import torviq_dll_import_lib)
