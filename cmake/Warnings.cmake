# Common compile settings for every target of the project: f05_project_options.
add_library(f05_project_options INTERFACE)
target_compile_options(f05_project_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(F05_WARNINGS_AS_ERRORS)
  target_compile_options(f05_project_options INTERFACE -Werror)
endif()
if(F05_SANITIZE)
  target_compile_options(f05_project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(f05_project_options INTERFACE -fsanitize=address,undefined)
endif()
