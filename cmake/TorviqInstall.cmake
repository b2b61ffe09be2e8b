# The SDK: what `cmake --install` lays out for application developers
# (and what scripts/package zips).
#   bin/torviq_dll.dll             stripped; found beside the executable
#   bin/torviq_dll.dll.debug       its debug information (.gnu_debuglink)
#   bin/torviq.exe                 the command-line tool
#   lib/libtorviq_dll.dll.a        import library for MinGW
#   lib/torviq_dll.lib             import library for MSVC-style linkers
#   lib/torviq_dll.def             the export table, names and ordinals
#   include/torviq_dll.h
#   lib/cmake/torviq_dll/          find_package(torviq_dll) config files
#   README.md, LICENSE, CHANGELOG.md, docs/, bindings/, examples/
# Included after TorviqDll.cmake, which defines torviq_dll, the MinGW import
# library, TORVIQ_64BIT and the folder of the .def files, TORVIQ_EXPORT_DEF_DIR.
include(CMakePackageConfigHelpers)

set(TORVIQ_SDK_DEF ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_sdk.def)

# --- The MSVC-format import library.
#
# An MSVC caller refers to a 32-bit __stdcall function as _Name@N. The plain
# exports must be imported under Name (import name type "undecorate"), the
# power-on ones under their full decorated name (type "name"). llvm-dlltool
# makes the first kind from the callers' .def; lld-link makes the second
# kind from the export names, as MSVC's own tools would; both parts are
# joined into one archive. On x86_64 llvm-dlltool also gives the header's
# power-on names as aliases of the decorated imports.
find_program(TORVIQ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
find_program(TORVIQ_LLD_LINK NAMES lld-link lld-link-14)
find_program(TORVIQ_LLVM_LIB NAMES llvm-lib llvm-lib-14)

set(TORVIQ_MSVC_IMPORT_LIB ${CMAKE_CURRENT_BINARY_DIR}/torviq_dll.lib)
if(TORVIQ_LLVM_DLLTOOL AND TORVIQ_LLD_LINK AND TORVIQ_LLVM_LIB)
    if(TORVIQ_64BIT)
        set(msvc_machine_dlltool i386:x86-64)
        set(msvc_machine x64)
        set(msvc_plain_options -d ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def)
    else()
        set(msvc_machine_dlltool i386)
        set(msvc_machine x86)
        set(msvc_plain_options -k -d ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def)
    endif()
    set(poweron_def ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_msvc_poweron.def)
    set(msvc_dir ${CMAKE_CURRENT_BINARY_DIR}/msvc)
    add_custom_command(
        OUTPUT ${TORVIQ_MSVC_IMPORT_LIB}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msvc_dir}
        COMMAND ${TORVIQ_LLVM_DLLTOOL} -m ${msvc_machine_dlltool} ${msvc_plain_options}
                -l ${msvc_dir}/plain.lib
        COMMAND ${TORVIQ_LLD_LINK} /nologo /machine:${msvc_machine} /def:${poweron_def}
                /out:${msvc_dir}/poweron.lib
        COMMAND ${TORVIQ_LLVM_LIB} /nologo /out:${TORVIQ_MSVC_IMPORT_LIB}
                ${msvc_dir}/plain.lib ${msvc_dir}/poweron.lib
        DEPENDS ${TORVIQ_EXPORT_DEF_DIR}/torviq_dll_imports.def ${poweron_def}
        COMMENT "Making the MSVC import library torviq_dll.lib")
    add_custom_target(torviq_dll_msvc_import_lib ALL DEPENDS ${TORVIQ_MSVC_IMPORT_LIB})
    set(TORVIQ_HAVE_MSVC_IMPORT_LIB ON)
else()
    message(WARNING "llvm-dlltool, lld-link or llvm-lib not found (Debian: lld, llvm): "
                    "the SDK is installed without torviq_dll.lib")
    set(TORVIQ_HAVE_MSVC_IMPORT_LIB OFF)
endif()

# --- The shipped DLL: without its DWARF, which MSVC's tools cannot read
# and which is most of the DLL's size; gdb finds it in the separate file
# through the DLL's .gnu_debuglink. Stripping leaves the version record
# and every loaded section as they are.
set(TORVIQ_SHIPPED_DIR ${CMAKE_CURRENT_BINARY_DIR}/shipped)
file(MAKE_DIRECTORY ${TORVIQ_SHIPPED_DIR})
add_custom_command(
    OUTPUT ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:torviq_dll> torviq_dll.dll.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=torviq_dll.dll.debug
            $<TARGET_FILE:torviq_dll> torviq_dll.dll
    WORKING_DIRECTORY ${TORVIQ_SHIPPED_DIR}
    DEPENDS torviq_dll $<TARGET_FILE:torviq_dll>
    COMMENT "Stripping torviq_dll.dll; debug information to torviq_dll.dll.debug")
add_custom_target(torviq_dll_shipped ALL
    DEPENDS ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll.debug)

# --- Install rules.
install(FILES ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll ${TORVIQ_SHIPPED_DIR}/torviq_dll.dll.debug
        DESTINATION bin)
install(TARGETS torviq RUNTIME DESTINATION bin)
install(FILES ${TORVIQ_IMPORT_LIB} DESTINATION lib)
if(TORVIQ_HAVE_MSVC_IMPORT_LIB)
    install(FILES ${TORVIQ_MSVC_IMPORT_LIB} DESTINATION lib)
endif()
install(FILES ${TORVIQ_SDK_DEF} DESTINATION lib RENAME torviq_dll.def)
install(FILES ${TORVIQ_INCLUDE_DIR}/torviq_dll.h DESTINATION include)

include(${CMAKE_CURRENT_LIST_DIR}/TorviqPackageConfig.cmake)
torviq_install_package_config(${CMAKE_CURRENT_SOURCE_DIR}/cmake/torviq_dllConfig.cmake.in)
# The toolchain file that built this tree, for a cross build of an
# application against it: -DCMAKE_TOOLCHAIN_FILE=<tree>/lib/cmake/torviq_dll/mingw-toolchain.cmake.
if(CMAKE_TOOLCHAIN_FILE)
    install(FILES ${CMAKE_TOOLCHAIN_FILE} DESTINATION ${TORVIQ_CONFIG_DIR}
            RENAME mingw-toolchain.cmake)
endif()

# What a user reads first, and the sources that go with the binaries.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
              ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION .)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md"
        PATTERN "*.svg")
# The binding's __version__ outside the source tree comes from _version.py.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/python/_version.py
     "version = \"${TORVIQ_RELEASE_VERSION}\"\n")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/bindings/python/torviq/__init__.py
              ${CMAKE_CURRENT_SOURCE_DIR}/bindings/python/torviq/py.typed
              ${CMAKE_CURRENT_BINARY_DIR}/python/_version.py
        DESTINATION bindings/python/torviq)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/bindings/csharp/Torviq.cs DESTINATION bindings/csharp)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/demo.c DESTINATION examples)
