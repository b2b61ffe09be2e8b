# The Debian packages that `cpack -G DEB` makes of the Linux install, one per
# component, as Debian splits a library:
#   libtorviq-dll1      the stripped shared library (Section libs)
#   libtorviq-dll-dev   header, .so link, pkg-config and CMake files
#   torviq-tools        torviq and torviq-sim with their manual pages
# Dependencies on libc and libstdc++ come from the binaries themselves
# (dpkg-shlibdeps); the other two depend on exactly this version of the
# library's package. Each holds what Debian asks of a package (lintian's
# checks): /usr/share/doc/<package>/copyright and changelog.Debian.gz, and
# for the library its shlibs file, for programs built against it, and dpkg's
# ldconfig trigger instead of maintainer scripts.
set(TORVIQ_DEB_MAINTAINER "torviq_dll developers <torviq-dll@example.org>" CACHE STRING
    "The Maintainer of the Debian packages: name <address>")
set(CPACK_PACKAGE_NAME torviq-dll)
set(CPACK_PACKAGE_VERSION ${TORVIQ_RELEASE_VERSION})
# Each package has its own summary: the first line of its description.
set(CPACK_PACKAGE_CONTACT ${TORVIQ_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with CMAKE_INSTALL_PREFIX /usr (and DESTDIR the staging
# folder), so that the .pc file names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TORVIQ_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file of the library's package (only it holds a shared
# library): programs built against 1.x depend on at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/DropLdconfigScripts.cmake)
# The tools' own library is found in the build, not in an installed package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(library_package libtorviq-dll${PROJECT_VERSION_MAJOR})
set(exact_library "${library_package} (= ${TORVIQ_RELEASE_VERSION}-1)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Drives data-acquisition modules on a serial line (shared library)
libtorviq_dll reads and sets the analog and digital inputs and outputs of
data-acquisition modules on a serial line, one request and one reply frame
per call. This package holds the shared library.")
# ldconfig run by dpkg's trigger on install and removal.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtorviq-dll-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${exact_library})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Drives data-acquisition modules on a serial line (development files)
libtorviq_dll reads and sets the analog and digital inputs and outputs of
data-acquisition modules on a serial line. This package holds the header,
the link to the library and its pkg-config and CMake files.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME torviq-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${exact_library})
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Command-line tool and simulator for data-acquisition modules
torviq finds, reads and sets the modules on a serial line from a terminal;
torviq-sim publishes a pseudo-terminal that answers as the modules of one
line would, for developing and testing without hardware.")

# /usr/share/doc/<package>/: copyright (the MIT licence in Debian's
# machine-readable form), changelog.Debian.gz (this packaging release, dated
# as the release in CHANGELOG.md) and changelog.gz (CHANGELOG.md itself).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nCopyright[^\n]*\n\n" "" terms "${licence}")
string(STRIP "${terms}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changes)
if(NOT changes MATCHES "\n## ${TORVIQ_RELEASE_VERSION} - ([0-9-]+)")
    message(FATAL_ERROR "CHANGELOG.md has no '## ${TORVIQ_RELEASE_VERSION} - DATE' entry")
endif()
execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1}" OUTPUT_VARIABLE released
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(doc_dir ${PROJECT_BINARY_DIR}/debian-doc)
foreach(component runtime development tools)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(dir ${doc_dir}/${package})
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${dir}/copyright
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: torviq_dll\n\n"
         "Files: *\nCopyright: ${holder}\nLicense: Expat\n ${terms}\n")
    file(WRITE ${dir}/changelog.Debian
         "${package} (${TORVIQ_RELEASE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; "
         "urgency=medium\n\n  * Release ${TORVIQ_RELEASE_VERSION}; what it holds is in "
         "changelog.gz.\n\n -- ${TORVIQ_DEB_MAINTAINER}  ${released}\n")
    execute_process(COMMAND gzip -9nf ${dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                    OUTPUT_FILE ${dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz ${dir}/changelog.gz
            DESTINATION share/doc/${package} COMPONENT ${component})
    # lintian's warnings that do not apply, each with its reason.
    file(WRITE ${dir}/lintian-overrides
         "# These packages are made by the project itself, not uploaded to Debian:\n"
         "# there is no bug asking for the package (ITP) that the first entry could close.\n"
         "${package}: initial-upload-closes-no-bugs [usr/share/doc/${package}/changelog.Debian.gz:1]\n")
    install(FILES ${dir}/lintian-overrides DESTINATION share/lintian/overrides
            RENAME ${package} COMPONENT ${component})
endforeach()
include(CPack)
