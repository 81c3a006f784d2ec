# Every saved input of every fuzz target, its seed corpus (fuzz/corpus/<Target>/) and its kept
# findings (fuzz/findings/<Target>/), replayed through the target's checks in the ordinary
# test run: each *Fuzzer.cpp is built with the project's compiler and settings into a small
# driver (fuzz/FuzzReplay.cpp) instead of libFuzzer. Included from tests/CMakeLists.txt.
file(GLOB FUZZ_REPLAY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*Fuzzer.cpp)
foreach(source ${FUZZ_REPLAY_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target}Replay ${source} ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
  target_include_directories(${target}Replay PRIVATE ${PROJECT_SOURCE_DIR}/DavivIved/src
    ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target}Replay PRIVATE DavivIved corvanta_settings)
  target_compile_definitions(${target}Replay PRIVATE CORVANTA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # The targets of the storage readers and the fill rules need the session library.
  if(TARGET VaultStore)
    target_link_libraries(${target}Replay PRIVATE VaultStore)
    target_include_directories(${target}Replay PRIVATE ${PROJECT_SOURCE_DIR}/VaultStore/src)
  endif()
  set(inputs)
  foreach(folder corpus findings)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/${folder}/${target})
      list(APPEND inputs ${PROJECT_SOURCE_DIR}/fuzz/${folder}/${target})
    endif()
  endforeach()
  add_test(NAME FuzzReplay.${target} COMMAND ${target}Replay ${inputs})
  set_tests_properties(FuzzReplay.${target} PROPERTIES LABELS "DavivIved;FuzzReplay")
endforeach()
