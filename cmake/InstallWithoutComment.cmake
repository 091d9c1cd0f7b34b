# Stripping leaves the .comment section, the names and versions of the
# compilers of every object linked in (the C library's too): of no use to
# a program, and a Debian package's check flags it. An installed binary
# loses it, after the strip of an install with stripping; by binutils'
# objcopy, as the strip is (llvm-objcopy 14 fails on a static glibc
# executable as llvm-strip does).
set(f05_objcopy ${CMAKE_OBJCOPY})
if(f05_objcopy MATCHES "llvm-objcopy")
  find_program(F05_BINUTILS_OBJCOPY NAMES objcopy)
  if(F05_BINUTILS_OBJCOPY)
    set(f05_objcopy ${F05_BINUTILS_OBJCOPY})
  endif()
endif()

# Call after the install() of the file: its path relative to the prefix
# and the component it is installed with.
function(f05_install_without_comment path component)
  if(f05_objcopy)
    install(CODE "execute_process(COMMAND \"${f05_objcopy}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\"
                  COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${component})
  endif()
endfunction()
