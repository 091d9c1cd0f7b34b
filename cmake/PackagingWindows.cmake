# The Windows build's package: `cpack` in its build directory gives
# f05toxyz-<version>-win64.zip, whose folder holds f05toxyz.exe (it needs
# no DLL of its own), README.md and every file it links (the changelog,
# the example and its picture, the batch scripts), the manual page as text
# (f05toxyz.txt) and LICENSE when the sources have one. Included by
# Packaging.cmake, after the settings both packages share.
set(CPACK_GENERATOR "ZIP")
set(CPACK_SYSTEM_NAME "win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "")

# The manual page in plain text (ManualText.cmake).
find_program(F05_GROFF groff REQUIRED)
set(f05_manual_text ${PROJECT_BINARY_DIR}/package/f05toxyz.txt)
add_custom_command(OUTPUT ${f05_manual_text}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${F05_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/f05toxyz.1
          -DOUTPUT=${f05_manual_text} -P ${CMAKE_CURRENT_LIST_DIR}/ManualText.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/f05toxyz.1 ${CMAKE_CURRENT_LIST_DIR}/ManualText.cmake
  COMMENT "Rendering the manual page as text"
  VERBATIM)
add_custom_target(f05_manual_text ALL DEPENDS ${f05_manual_text})

install(FILES ${f05_manual_text} DESTINATION . COMPONENT documentation)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT documentation)
endif()

include(CPack)
