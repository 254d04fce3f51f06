# Revisions: the revision commands with the stand-ins of the title-block, utility, layer and
# configuration modules.
set(_rev_modules ${_block_modules} -m knvutil15 -m $<TARGET_FILE:korvtest_title> -m $<TARGET_FILE:korvtest_cfgsvc>)

# Without the configuration service that keeps the tracking switch, knrev and knrevupdate switch
# nothing: the first says the service is missing, each that tracking cannot be switched.
korv_script_test(revision_switch_without_service STATUS 0 CONFIG -
  ARGS -e "(command \"knrev\")" -e "(command \"knrev\")" -e "(command \"knrevupdate\")")

# knrev switching the tracking of referenced drawings; knrevline without and with title blocks
# (the picked one's list, an empty pick, the unchanged dialog, a cancel); a row's power edit and
# power erase, the header erased taking the list.
korv_script_test(revision_commands STATUS 0 CONFIG -
  ARGS ${_rev_modules} -s ${_cases}/revision_lib.lsp -s ${_cases}/revision_commands.lsp -s ${_cases}/revision_titles.lsp
       -e "(korv_answers \"\")" -e "(korv_dialog_answers '(\"accept\"))" -e "(command \"knrevline\")"
       -e "(show \"boxes\" (korv_msgbox_log))" -e "(show \"rows\" (length (rows)))"
       -e "(korv_answers \"\")" -e "(command \"knrevline\")" -e "(show \"rows\" (length (rows)))")

# Rows for referenced drawings (knrevupdate, knvrevupdate) whose file dates the test sets: new
# ones, then changed (the dates stored on the list made older) and detached ones, then none.
# The referenced drawings' file dates are set before the run (local time, as the lists read them).
configure_file(${_cases}/revision_xref.dxf ${_work}/revxref.dxf COPYONLY)
configure_file(${_cases}/revision_xref.dxf ${_work}/revxref2.dxf COPYONLY)
add_test(NAME script_revision_update_date1
  COMMAND touch -d "2026-01-01 10:00" ${_work}/revxref.dxf ${_work}/revxref2.dxf)
korv_script_test(revision_update STATUS 0 CONFIG -
  ARGS ${_rev_modules} -s ${_cases}/revision_lib.lsp -s ${_cases}/revision_update.lsp)
set_tests_properties(script_revision_update PROPERTIES DEPENDS script_revision_update_date1)
