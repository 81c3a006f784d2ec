# Project-wide compiler settings, applied through an interface target so that
# every library, program and test gets the same warnings and hardening.
add_library(corvanta_settings INTERFACE)
target_compile_options(corvanta_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough)
# Continuous integration turns every warning into an error (.ci/run); off by default so that
# a newer compiler's new warning never stops a user's build.
option(CORVANTA_WERROR "Treat compiler warnings as errors" OFF)
if(CORVANTA_WERROR)
  target_compile_options(corvanta_settings INTERFACE -Werror)
endif()
if(CMAKE_BUILD_TYPE MATCHES "Rel")
  # -fPIC rather than -fPIE: Qt's libraries bind their own symbols locally, so code that uses Qt
  # must be position-independent in the shared-library sense, or a program's copy of a Qt meta
  # object differs from the library's and the first signal crashes. Linked with -pie below, the
  # programs are still position-independent executables.
  target_compile_options(corvanta_settings INTERFACE
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fPIC)
  target_link_options(corvanta_settings INTERFACE -pie -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  target_compile_definitions(corvanta_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
# Line tables only (after the build type's -g, so they win): a backtrace, a sanitizer report and
# a profile keep their files and lines, while full variable records, copied into each of the
# hundred-odd test programs through the static libraries, made a build of about eight gigabytes.
# Configure a Debug build without the sanitizers for a debugger's full view.
if(CMAKE_BUILD_TYPE MATCHES "Rel" OR CORVANTA_SANITIZE)
  target_compile_options(corvanta_settings INTERFACE -g1)
endif()
if(CORVANTA_SANITIZE)
  target_compile_options(corvanta_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(corvanta_settings INTERFACE -fsanitize=address,undefined)
endif()
