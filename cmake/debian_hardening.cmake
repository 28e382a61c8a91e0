# Debian's hardening flags, as dpkg-buildflags gives them to the packages
# of the system: fortified string and memory calls, a strong stack
# protector, relocations read-only and bound at start. The build type keeps
# its own -O and -g. Not with a sanitizer: AddressSanitizer cannot check the
# fortified calls, and the sanitizers find more than the flags guard.
find_program(QUORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVEL_DPKG_BUILDFLAGS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(QUORVEL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ${hardening_default})

if(QUORVEL_HARDENING)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, so that -ffile-prefix-map maps it to ".".
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${QUORVEL_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
