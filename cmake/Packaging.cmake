# The Debian package of the converter: `cpack -G DEB` in a build directory
# (or `cmake --build <build> --target package`) gives f05toxyz_<version>_<arch>.deb
# holding what `cmake --install` installs.
set(CPACK_PACKAGE_NAME "f05toxyz")
set(CPACK_PACKAGE_VENDOR "f05toxyz project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert F05 structure files into F05quelt.xyz coordinates")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "f05toxyz reads the structure file F05 (atomic numbers after four header\n"
  "records, a coordinate block in bohr) and writes F05quelt.xyz: a count line\n"
  "and one line per atom with its number, element symbol and coordinates in\n"
  "angstrom, records ending in CR LF.")
set(CPACK_PACKAGE_CONTACT "f05toxyz maintainers <f05toxyz@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries the binary needs (libc; libstdc++ too when not linked in),
# read from the binary itself when dpkg-shlibdeps is at hand.
find_program(F05_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(F05_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
