# torviq_dll.dll: exports named by the .def file made from the export table
# (cmake/TorviqExports.cmake), version record from the .rc file, C and C++
# runtime linked in statically so that the DLL needs no DLL beyond the
# system's. The 64-bit build has the same export names and ordinals; only
# its .def files differ, as x86_64 has no stdcall decoration.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TORVIQ_64BIT ON)
    set(TORVIQ_RC_TARGET pe-x86-64)
    set(TORVIQ_POINTER_BITS 64)
else()
    set(TORVIQ_64BIT OFF)
    set(TORVIQ_RC_TARGET pe-i386)
    set(TORVIQ_POINTER_BITS 32)
endif()
set(TORVIQ_EXPORT_DEF_DIR ${CMAKE_CURRENT_BINARY_DIR}/exports)
torviq_write_export_defs(${TORVIQ_EXPORT_DEF_DIR} ${TORVIQ_POINTER_BITS})
set(TORVIQ_EXPORT_DEF ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll.def)
configure_file(src/api/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/version.rc @ONLY)
add_library(torviq_dll SHARED
    ${TORVIQ_WIN32_SOURCES}
    ${TORVIQ_WIN32_SOCKET_SOURCES}
    ${TORVIQ_LINK_FACTORY_SOURCES}
    src/api/allocation.cpp
    ${TORVIQ_EXPORT_DEF}
    ${CMAKE_CURRENT_BINARY_DIR}/version.rc)
# ld's own import library is kept out of the way of the one made below.
set_target_properties(torviq_dll PROPERTIES
    PREFIX ""
    OUTPUT_NAME torviq_dll
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/unused-ld-implib)
target_include_directories(torviq_dll
    PUBLIC ${TORVIQ_INCLUDE_DIR}
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(torviq_dll PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TORVIQ_WARNINGS}>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${TORVIQ_WERROR}>>:-Werror>)
# No C++ exceptions: the library throws none, and the runtime's exception
# support, once linked in, sets itself up on every load of the DLL in ways
# that unloading never undoes (handles, heap, a TLS index per cycle).
# src/api/allocation.cpp keeps the runtime's throwing operator new, which
# would bring that support back, out of the link.
target_compile_options(torviq_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
target_link_options(torviq_dll PRIVATE -static -static-libgcc -static-libstdc++)
# Winsock for the network lines: ws2_32.dll is part of every Windows.
target_link_libraries(torviq_dll PRIVATE ws2_32)
set_property(TARGET torviq_dll APPEND PROPERTY RC_FLAGS "-F ${TORVIQ_RC_TARGET}")

# The import library that ld writes does not resolve __stdcall callers, so it
# is made with dlltool from the callers' view of the exports.
set(TORVIQ_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/libtorviq_dll.dll.a)
if(TORVIQ_64BIT)
    # One caller-side .def: plain names, the power-on ones imported under
    # their decorated names in the DLL.
    set(TORVIQ_IMPORT_DEFS ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def)
    add_custom_command(
        OUTPUT ${TORVIQ_IMPORT_LIB}
        COMMAND ${CMAKE_DLLTOOL} -d ${TORVIQ_IMPORT_DEFS} -l ${TORVIQ_IMPORT_LIB}
        DEPENDS ${TORVIQ_IMPORT_DEFS}
        COMMENT "Making the import library libtorviq_dll.dll.a")
else()
    set(TORVIQ_IMPORT_DEFS
        ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def
        ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_poweron_imports.def)
    add_custom_command(
        OUTPUT ${TORVIQ_IMPORT_LIB}
        COMMAND ${CMAKE_COMMAND} -DDLLTOOL=${CMAKE_DLLTOOL} -DAR=${CMAKE_AR}
                -DPLAIN_DEF=${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def
                -DDECORATED_DEF=${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_poweron_imports.def
                -DOUTPUT=${TORVIQ_IMPORT_LIB}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/MakeImportLibrary.cmake
        DEPENDS ${TORVIQ_IMPORT_DEFS} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/MakeImportLibrary.cmake
        COMMENT "Making the import library libtorviq_dll.dll.a")
endif()
add_custom_target(torviq_dll_import_lib ALL DEPENDS ${TORVIQ_IMPORT_LIB})
add_dependencies(torviq_dll_import_lib torviq_dll)

# What callers link against: the header and the import library; the DLL is
# found beside the executable at run time.
add_library(torviq_dll_import INTERFACE)
target_include_directories(torviq_dll_import INTERFACE ${TORVIQ_INCLUDE_DIR})
target_link_libraries(torviq_dll_import INTERFACE ${TORVIQ_IMPORT_LIB})
add_dependencies(torviq_dll_import torviq_dll_import_lib)
