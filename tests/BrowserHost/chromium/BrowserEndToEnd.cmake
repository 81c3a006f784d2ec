# The browser host under Debian's headless Chromium: a test extension of our own (its manifest
# carries its public key, so its ID is known) connects through native messaging to the host
# built for that ID. Run twice: with a private X display ("copy" reaches the clipboard) and
# without one ("copy" says it could not). Skipped, with the reason, where chromium is missing.
# Included from tests/CMakeLists.txt.
if(TARGET BrowserHost)
  set(CORVANTA_TEST_EXTENSION_ID "fealoelamnhdcoakbalednphjbempigh")
  add_executable(KRVHostTestExtension ${CMAKE_CURRENT_LIST_DIR}/TestExtensionHost.cpp)
  target_link_libraries(KRVHostTestExtension PRIVATE BrowserHost corvanta_settings)
  target_compile_definitions(KRVHostTestExtension PRIVATE
    CORVANTA_TEST_EXTENSION_ID="${CORVANTA_TEST_EXTENSION_ID}")
  # Linked and placed as KRVHost is, so it finds the clipboard owner beside itself.
  corvanta_host_program(KRVHostTestExtension)
  foreach(mode display no-display)
    add_test(NAME BrowserEndToEnd.${mode}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/browser_end_to_end.py
        --host $<TARGET_FILE:KRVHostTestExtension> --extension-id ${CORVANTA_TEST_EXTENSION_ID}
        --extension ${CMAKE_CURRENT_LIST_DIR}/extension --${mode})
    set_tests_properties(BrowserEndToEnd.${mode} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS BrowserHost)
  endforeach()
endif()
