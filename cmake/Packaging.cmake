# The Debian package of the converter (on Windows a .zip instead, see
# PackagingWindows.cmake): `cpack -G DEB` in a build directory
# (or `cmake --build <build> --target package`) gives f05toxyz_<version>_<arch>.deb
# holding what `cmake --install` installs, and what a Debian package must
# carry besides: the licence as a machine-readable copyright file, the
# changelog and the manual page compressed, a lintian override.
set(CPACK_PACKAGE_NAME "f05toxyz")
set(CPACK_PACKAGE_VENDOR "the f05toxyz authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert F05 structure files into F05quelt.xyz coordinates")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "f05toxyz reads the structure file F05 (atomic numbers after four header\n"
  "records, coordinate blocks in bohr) and writes F05quelt.xyz: a count line\n"
  "and one line per atom with its number, element symbol and coordinates in\n"
  "angstrom, records ending in CR LF. With --xyz it writes the standard XYZ\n"
  "form that Open Babel, ASE, RDKit, MDAnalysis and PyMOL read, with --all\n"
  "every coordinate block as one frame, with --last the last block alone.")
# The project has no mail address of its own; the reserved top-level domain
# says so plainly. Whoever distributes a package puts their own here.
set(F05_PACKAGE_MAINTAINER "f05toxyz authors <authors@f05toxyz.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${F05_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for the processor it was built for, by
# Debian's name for it.
if(CMAKE_CROSSCOMPILING)
  set(f05_debian_architecture ${CMAKE_SYSTEM_PROCESSOR})
  string(REPLACE "x86_64" "amd64" f05_debian_architecture ${f05_debian_architecture})
  string(REPLACE "aarch64" "arm64" f05_debian_architecture ${f05_debian_architecture})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${f05_debian_architecture})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# A cross build's package is for the target's architecture; CPack would
# name the build machine's.
if(CMAKE_CROSSCOMPILING)
  set(f05_debian_architecture_x86_64 amd64)
  set(f05_debian_architecture_aarch64 arm64)
  set(f05_debian_architecture_s390x s390x)
  if(DEFINED f05_debian_architecture_${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${f05_debian_architecture_${CMAKE_SYSTEM_PROCESSOR}})
  endif()
endif()
# The libraries the binary needs (libc; libstdc++ too when not linked in),
# read from the binary itself when dpkg-shlibdeps is at hand.
find_program(F05_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(F05_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
# With the Python module: the Python it was built for and NumPy (added to
# what dpkg-shlibdeps finds); ASE, which to_ase gives atoms of, recommended.
if(F05_PYTHON_DEPENDS)
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(PREPEND F05_PYTHON_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${F05_PYTHON_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-ase")
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nThe Python module f05toxyz reads the same frames into NumPy arrays\n"
    "and ASE atoms, with exactly the digits the converter writes.")
endif()

# The copyright file in the machine-readable format, its licence text taken
# from LICENSE: the permission paragraphs, each line indented, blank lines
# written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE f05_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" f05_copyright_line "${f05_license}")
set(f05_copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${f05_license}" "Permission is hereby granted" f05_license_start)
string(SUBSTRING "${f05_license}" ${f05_license_start} -1 f05_license_terms)
string(STRIP "${f05_license_terms}" f05_license_terms)
string(REPLACE "\n\n" "\n.\n" f05_license_terms "${f05_license_terms}")
string(REPLACE "\n" "\n " f05_license_terms "${f05_license_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/package/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: f05toxyz\n"
  "\n"
  "Files: *\n"
  "Copyright: ${f05_copyright_holder}\n"
  "License: Expat\n"
  " ${f05_license_terms}\n")

# Compressed as Debian wants them, without a name or time stamp in the
# header, so that two builds of the same sources give the same bytes.
find_program(F05_GZIP gzip REQUIRED)
set(f05_compressed)
foreach(source IN ITEMS doc/f05toxyz.1 CHANGELOG)
  get_filename_component(name ${source} NAME)
  set(target ${PROJECT_BINARY_DIR}/package/${name}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_BINARY_DIR}/package/${name}
    COMMAND ${F05_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/package/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND f05_compressed ${target})
endforeach()
add_custom_target(f05_compressed_docs ALL DEPENDS ${f05_compressed})

install(FILES ${PROJECT_BINARY_DIR}/package/f05toxyz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT documentation)
install(FILES ${PROJECT_BINARY_DIR}/package/CHANGELOG.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog.gz COMPONENT documentation)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT documentation)
# The lintian override is the Debian package's alone: a component that a
# plain `cmake --install` leaves out and the package takes besides the rest.
# With the Python module, the override of its tag too (an override of a
# tag that never shows would be a remark of its own).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
             ${PROJECT_SOURCE_DIR}/python/lintian-overrides)
file(READ ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides f05_overrides)
if(F05_PYTHON_DEPENDS)
  file(READ ${PROJECT_SOURCE_DIR}/python/lintian-overrides f05_python_overrides)
  string(APPEND f05_overrides "${f05_python_overrides}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/lintian-overrides "${f05_overrides}")
install(FILES ${PROJECT_BINARY_DIR}/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME f05toxyz COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/" "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

include(CPack)
