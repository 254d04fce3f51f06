# Drawings and their saves: the save commands, the drawing settings kept in the drawing, the
# drawing's start-up and its modified flag.

# SAVE, QSAVE and SAVEAS; a replaced file only when the user says so; a failed save leaves the
# drawing open.
korv_script_test(save_commands STATUS 0 CLEAN sv_as.dxf sv_copy.dxf sv_other.dxf
  ARGS --no-modules ${_example} -s ${_cases}/save_commands.lsp)

# The drawing saved under another file's name, opened: the example's entities, its name.
korv_script_test(save_commands_check STATUS 0
  ARGS --no-modules sv_other.dxf -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp
       -e "(princ (getvar \"DWGNAME\"))")
set_tests_properties(script_save_commands_check PROPERTIES DEPENDS script_save_commands)

# Drawing settings kept through the settings service by another module: listed (a value of
# another kind refused) and saved ...
set(_settings_modules -m korvm -m $<TARGET_FILE:korvtest_settings>)
korv_script_test(settings_make STATUS 0 CLEAN settings.dxf
  ARGS ${_settings_modules} -s ${_cases}/settings_make.lsp -o settings.dxf)
# ... listed again from the reopened drawing ...
korv_script_test(settings_reopen STATUS 0
  ARGS settings.dxf -s ${_cases}/settings_list.lsp)
set_tests_properties(script_settings_reopen PROPERTIES DEPENDS script_settings_make)
# ... opened and saved again without the modules (proxies that keep their data) ...
korv_script_test(settings_proxy STATUS 0 CLEAN settings_proxy.dxf
  ARGS --no-modules settings.dxf -o settings_proxy.dxf -e "(princ \"saved without the module\")")
set_tests_properties(script_settings_proxy PROPERTIES DEPENDS script_settings_make)
# ... and that copy listed as the first ...
korv_script_test(settings_proxy_reopen STATUS 0
  ARGS settings_proxy.dxf -s ${_cases}/settings_list.lsp)
set_tests_properties(script_settings_proxy_reopen PROPERTIES DEPENDS script_settings_proxy)
# ... and the saved settings objects read by ezdxf with their class entry, in the settings
# dictionary under the product's base dictionary.
add_test(NAME script_settings_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/settings_check.py ${_work}/settings.dxf)
set_tests_properties(script_settings_ezdxf PROPERTIES DEPENDS script_settings_make TIMEOUT 120)

# Saved for an older format: the file keeps the settings as an extension record and drops the
# rest, the drawing in memory keeps them all ...
korv_script_test(settings_older STATUS 0 CLEAN settings_older.dxf
  ARGS settings.dxf -s ${_cases}/settings_older.lsp)
set_tests_properties(script_settings_older PROPERTIES DEPENDS script_settings_make)
# ... reopened, the extension record does not count: the settings start anew.
korv_script_test(settings_fresh STATUS 0
  ARGS ${_settings_modules} settings_older.dxf -s ${_cases}/settings_fresh.lsp)
set_tests_properties(script_settings_fresh PROPERTIES DEPENDS script_settings_older)

# The modules' start-up in a drawing ends with knresetdbmod (the drawing opens unmodified, the
# captured value used up); later calls leave the flag alone, or with T clear it.
korv_script_test(reset_dbmod STATUS 0
  ARGS ${_example} -s ${_cases}/reset_dbmod.lsp)

# The downgrade-save commands; what they saved opens again. A cancelled file name saves nothing
# and leaves the drawing modified (the cancelled command ends its expression).
korv_script_test(downgrade_save STATUS 1 CLEAN dg_m6.dxf dg_plain.dxf dg_m2004.dxf
  ARGS ${_example} -s ${_cases}/downgrade_save.lsp -e "(edit)" -e "(command \"KNSAVEASKORV\")"
       -e "(state \"cancelled\")")

# What they saved, opened without the modules: the example's entities and the file's name.
korv_script_test(downgrade_save_check STATUS 0
  ARGS --no-modules dg_m6.dxf -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp -e "(princ (getvar \"DWGNAME\"))")
set_tests_properties(script_downgrade_save_check PROPERTIES DEPENDS script_downgrade_save)
korv_script_test(downgrade_save_check_m2004 STATUS 0
  ARGS --no-modules dg_m2004.dxf -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp -e "(princ (getvar \"DWGNAME\"))")
set_tests_properties(script_downgrade_save_check_m2004 PROPERTIES DEPENDS script_downgrade_save)

# Every drawing's start-up, each run with a registry of its own. What the start-up sets is no
# change of the user's: the drawings that NEW leaves behind untouched are not named as dropped,
# and the run ends well.
# A drawing from scratch gets the standard's defaults, then takes old style names and an entity
# and is saved ...
set(_startup_lib -s ${_cases}/startup_lib.lsp)
korv_script_test(startup_scratch STATUS 0 CONFIG - CLEAN startup_scratch.dxf
  ARGS ${_startup_lib} -s ${_cases}/startup_scratch.lsp -o startup_scratch.dxf)
# ... opened again: its old style names are renamed and it keeps its limits.
korv_script_test(startup_opened STATUS 0 CONFIG -
  ARGS startup_scratch.dxf ${_startup_lib} -s ${_cases}/startup_opened.lsp)

# Later drawings from NEW from scratch, through the set-up wizard and from a template (the saved
# drawing); the registry values read back.
korv_script_test(startup_new STATUS 0 CONFIG -
  ARGS ${_startup_lib} -s ${_cases}/startup_new.lsp)

# A first drawing from a template ("/t").
korv_script_test(startup_template STATUS 0 CONFIG -
  ARGS /t startup_scratch.dxf ${_startup_lib} -e "(startup-report)")
set_tests_properties(script_startup_opened script_startup_new script_startup_template
  PROPERTIES DEPENDS script_startup_scratch)

# Commands that make nothing leave the drawing unchanged with the modules too (the snap filters'
# settings are looked up at each point request, and made at the first as the drawing's own
# bookkeeping): QUIT then asks nothing.
korv_script_test(dbmod_unchanged STATUS 0 CONFIG - ARGS --stdin ${_cases}/dbmod_unchanged.txt)
