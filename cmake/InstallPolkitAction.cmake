# Runs at install time (install(SCRIPT)): puts the polkit action into polkit's folder, under
# DESTDIR when one is given. polkit reads no other folder, whatever the prefix; a per-user
# install cannot write it, so a folder that cannot be created or written is no failure of the
# install: it says in one line what an administrator must copy where, and the rest installs.
# Expects CORVANTA_POLKIT_ACTION (the source file), CORVANTA_POLKIT_ACTIONS_DIR and
# CORVANTA_POLKIT_SHARED_COPY (the copy installed under the prefix).
get_filename_component(action_name "${CORVANTA_POLKIT_ACTION}" NAME)
set(actions_dir "$ENV{DESTDIR}${CORVANTA_POLKIT_ACTIONS_DIR}")
set(installed_action "${actions_dir}/${action_name}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${actions_dir}"
  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
set(copied 1)
if(made EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${CORVANTA_POLKIT_ACTION}" "${installed_action}"
    RESULT_VARIABLE copied OUTPUT_QUIET ERROR_QUIET)
endif()
if(copied EQUAL 0)
  message(STATUS "Installing: ${installed_action}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed_action}")
else()
  # The line names the copy under the prefix, which stays after the build folder is gone.
  message(NOTICE "Corvanta: ${actions_dir} cannot be written; for the system-password unlock an administrator "
    "must copy ${CORVANTA_POLKIT_SHARED_COPY} to ${CORVANTA_POLKIT_ACTIONS_DIR}/${action_name}")
endif()
