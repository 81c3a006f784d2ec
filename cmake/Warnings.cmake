# Project-wide compiler settings, applied through an interface target so that
# every library, program and test gets the same warnings and hardening.
add_library(corvanta_settings INTERFACE)
target_compile_options(corvanta_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough)
if(CMAKE_BUILD_TYPE MATCHES "Rel")
  target_compile_options(corvanta_settings INTERFACE
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fPIE)
  target_link_options(corvanta_settings INTERFACE -pie -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  target_compile_definitions(corvanta_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(CORVANTA_SANITIZE)
  target_compile_options(corvanta_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(corvanta_settings INTERFACE -fsanitize=address,undefined)
endif()
