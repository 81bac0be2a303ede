# The Debian packages, through CPack's DEB generator (make package): one
# package per install component, all three from this one build.
#   kesp          kesp and kesp.1
#   ludex         ludex and ludex.1
#   libludex-dev  libludex.a, ludex.h, ludex_version.h, ludex.pc, the CMake
#                 package and ludex.3, with the library in /usr/lib/<triplet>
# Included before the targets, whose flags it sets.

# Debian's build flags with all of its hardening (stack protector, fortified
# calls, read-only relocations bound at start), as lintian expects of a
# packaged binary; the optimisation stays the build type's.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(v CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${v}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE deb_${v} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "(^| )-(g|O[0-9s]?)( |$)" " " deb_${v} "${deb_${v}}")
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${deb_CPPFLAGS} ${deb_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${deb_LDFLAGS}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kesp-ludex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kesp ludex dev)
# name_version_arch.deb, with no Debian revision: the packages are made here,
# from the project's own sources (a native package, in Debian's terms).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The C library version the programs need, as dpkg-shlibdeps reads it off them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(DEB_MAINTAINER "kesp and ludex maintainers <maintainers@users.noreply.c-seed-40fc09df.example>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE kesp-ludex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_KESP_PACKAGE_NAME kesp)
set(CPACK_DEBIAN_KESP_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_KESP_DESCRIPTION [[C preprocessor for 8086 and i386 compilers
kesp is the first pass of a C compiler for 8086 and i386 targets: it reads
one C source file, carries out its directives (#include, #define, #if and
the rest), expands its macros, removes comments and writes the result,
kept line-aligned with the source through blank lines and line markers.
Options choose the K&R or ANSI dialect, predefine the macros of the target
processor, re-lay the tokens out, write a make rule or dump the tokens.]])

set(CPACK_DEBIAN_LUDEX_PACKAGE_NAME ludex)
set(CPACK_DEBIAN_LUDEX_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_LUDEX_DESCRIPTION [[interpreter for a small string-based command language
ludex runs scripts of a tiny command language in which every value is a
string: commands of words with quoting, variable references and command
substitution, integer arithmetic, if, while and procedures of their own.
Started without arguments it gives an interactive prompt; with one argument
it runs that script file.]])

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libludex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
# A host links the C++ runtime beside the library (ludex.pc's Libs.private):
# from C, gcc finds it only with the C++ runtime's development files.
# The real package first, the one of the compiler that built the library,
# then any (a virtual package alone is what lintian warns of).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS libstdc++-dev)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
# clang names it through its own folder: /usr/bin/../lib/gcc/...
cmake_path(NORMAL_PATH libstdcxx)
execute_process(COMMAND dpkg-query -S ${libstdcxx} OUTPUT_VARIABLE owner ERROR_QUIET)
if(owner MATCHES "^(libstdc\\+\\+-[0-9]+-dev)[:,]")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${CMAKE_MATCH_1} | libstdc++-dev")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION [[static library and header for embedding the ludex interpreter
libludex is the interpreter of the ludex command language as a static
library, for C and C++ programs that run scripts with commands of their
own, with limits on their steps, nesting, text size and memory.
This package holds libludex.a, the header ludex.h with its version macros,
the manual page ludex(3), and the files through which pkg-config
(ludex.pc) and CMake (find_package(ludex), giving ludex::ludex) find them.]])

# Each package's /usr/share/doc: the copyright file, and the changelog that
# Debian wants of a native package, compressed like the manual pages.
set(docgz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${docgz}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog
  COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${docgz})
foreach(component kesp ludex dev)
  string(TOUPPER ${component} c)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${docgz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${c}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

include(CPack)
