# Compiler and linker flags of every build. Distributions and the release command add their own
# (hardening, optimisation) through CMAKE_<LANG>_FLAGS; these are the ones the sources rely on.

add_compile_options(-Wall -Wextra)

# Developers' and test builds keep the tree warning-free. Off by default: a newer compiler that
# finds something new must not stop a distribution's rebuild.
option(CASTOREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

if(NOT WIN32)
  # 64-bit file offsets on every POSIX system, 32-bit ones too: a file over 2 GiB is measured and
  # refused as too large, never "cannot open" (EOVERFLOW).
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

if(WIN32)
  # Unicode only; the program and its tests see the wide Win32 API.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # No link time in the PE headers: one commit links into the same bytes every time.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Called once the third-party trees (GoogleTest) are added, so that only our own code is held to it.
macro(castorel_warnings_as_errors)
  if(CASTOREL_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
endmacro()
