# Hatches, hidden lines and contours: the functions and commands that hand their work to the
# hatch-behaviour module, the hatch patterns, the contour search and the contour command.

# The hidden-line script functions without the hatch-behaviour module: each answers as it does
# without it.
set(_hl_setup -s ${_cases}/hidden_line_setup.lsp)
korv_script_test(hidden_line_without_module STATUS 1
  ARGS ${_hl_setup} -e "(mvlbehi empty back vis hid)" -e "(sslength vis)" -e "(mvlbehi front back vis)"
       -e "(mvlbehi front back vis back)" -e "(mvlbehi front back empty hid)" -e "(mvlbehi2 1 2)"
       -e "(mvlbhrs front 0.5)" -e "(mvlbhrs front \"x\")" -e "(mvlbhrc a)" -e "(mvlbhss2bgfg front)"
       -e "(mvlbhrvfb nil)" -e "(mvlbhfrar front back)" -e "(mvlbhfex front nil)" -e "(mvlbhedit front)"
       -e "(mvlbhscan front back)" -e "(mvlbhgetdocublonam a)" -e "(mvlbhqnoti front)" -e "(mvlbhqrecalc)"
       -e "(mvlbhfp a 3)" -e "(mvlbhfp a 1)")

# With the module's stand-in the arguments reach it as the functions hand them on, its answers
# come back; the calls refused before they reach it, and its refusals.
korv_script_test(hidden_line STATUS 1
  ARGS -m korvm -m $<TARGET_FILE:korvtest_hatch> ${_hl_setup}
       -e "(show \"behi\" (list (mvlbehi front back vis hid) (tbh-log)))"
       -e "(show \"behi flags\" (list (mvlbehi front back vis hid 7) (tbh-log)))"
       -e "(show \"behi2\" (list (mvlbehi2 front \"x\" 2.5) (tbh-log)))"
       -e "(show \"rs\" (list (mvlbhrs front 0.5) (tbh-log)))"
       -e "(show \"rs levels\" (list (mvlbhrs (list (list \"SS\" front) (list \"RESTHID\" T) (list \"FGLEVEL\" 1.0 2.0))) (tbh-log)))"
       -e "(show \"rs no levels\" (list (mvlbhrs (list (list \"SS\" front))) (tbh-log)))"
       -e "(show \"rc\" (list (mvlbhrc a) (mvlbhrc front) (tbh-log)))"
       -e "(show \"ss2bgfg\" (list (mvlbhss2bgfg front) (tbh-log)))"
       -e "(show \"rvfb\" (list (mvlbhrvfb (list \"p\" \"q\")) (tbh-log)))"
       -e "(show \"frar\" (list (mvlbhfrar front back) (tbh-log)))"
       -e "(show \"fex\" (list (mvlbhfex front (list \"x\" 2)) (mvlbhfex front nil) (tbh-log)))"
       -e "(show \"edit scan\" (list (mvlbhedit front) (mvlbhscan front back) (tbh-log)))"
       -e "(show \"docublonam\" (list (mvlbhgetdocublonam a) (tbh-log)))"
       -e "(show \"qnoti qrecalc\" (list (mvlbhqnoti front) (mvlbhqnoti) (mvlbhqrecalc 5) (tbh-log)))"
       -e "(show \"fp\" (list (equal (mvlbhfp a 1) a) (mvlbhfp a 2) (tbh-log)))"
       -e "(mvlbhrs front \"x\")" -e "(mvlbhfp a 3)" -e "(mvlbehi empty back vis hid)"
       -e "(show \"refused before the module\" (list (sslength vis) (tbh-log)))"
       -e "(tbh-answer 0)" -e "(mvlbhedit front)" -e "(mvlbhfp a 1)"
       -e "(show \"refused\" (list (mvlbhqrecalc) (tbh-log)))")

# The pattern of a hatch read and changed by keys (a table), adapted to a minimum of lines per
# loop (configuration, passes), and the pattern names of a file.
set(_pat_setup -e "(progn (setq dir \"${KORV_SOURCE_DIR}/tests/data/pat\") T)" -s ${_cases}/hatch_pattern_drawing.lsp)
korv_script_test(hatch_pattern_functions STATUS 0 CONFIG - ARGS ${_pat_setup} -s ${_cases}/hatch_pattern_functions.lsp)

# The hatch commands with the layer module's stand-in (its calls recorded) and the hatch-behaviour
# module's: the synchronous command (boundary on CON1 meanwhile, properties back BYLAYER, echo,
# empty selection, cancel, layer settings off); the prepared command finished by the reactor
# with the product's follow-ups (stand-alone, the follow-up bit, a cancelled BHATCH, nested use,
# other commands left alone); a hatch recreated at a point in both forms; refused arguments.
set(_htc_modules -m korvm -m $<TARGET_FILE:korvtest_layer> -m $<TARGET_FILE:korvtest_hatch>)
korv_script_test(hatch_commands STATUS 1 CONFIG -
  ARGS ${_htc_modules} -s ${_cases}/hatch_commands.lsp -s ${_cases}/hatch_commands_prepared.lsp
       -e "(show \"finished by the reactor\" (list (reverse ran) (props b) (colour \"CON1\") (last-hatch) (tll-log) (tbh-log)))"
       -e "(show \"follow-up bit cleared\" (list (mvlhtckorv_prev) (tll-log)))"
       -e "(progn (setq ran nil) (korv_answers (ssadd b) \"\" \"^C\") (show \"prepared again\" (list (mvlhtckorv_prev) (props b))))"
       -e "(show \"cancelled\" (list (reverse ran) (props b) (tll-log)))"
       -e "(mvlhtckorv_prev)"
       -e "(progn (setq ran nil) (korv_answers (ssadd c) \"\") (show \"nested\" (list (mvlhtckorv_prev 1) (props c))))"
       -e "(progn (command \"_.LINE\" \"20,0\" \"30,0\" \"\") (show \"other command\" (props c)))"
       -e "(progn (command \"_.BHATCH\" \"_P\" \"_U\" 0.0 1.0 \"_N\" (list 1.0 1.0 0.0) \"\") (show \"nested ended\" (list (props c) (last-hatch) (tll-log))))"
       -e "(show \"nothing queued\" ran)"
       -e "(show \"recreated, user-defined\" (list (mvlhtckorv_asso (list (list 1.0 1.0 0.0) 15.0 0.5 T \"_Y\")) (last-hatch) (tll-log) (tbh-log)))"
       -e "(show \"recreated, named\" (list (mvlhtckorv_asso (list 5.0 5.0 0.0) 0.0 2.0 nil \"GRID\") (cdr (assoc 2 (entget (entlast))))))"
       -e "(show \"defaults\" (list (mvlhtckorv_asso (list 1.0 1.0 0.0)) (cdr (assoc 2 (entget (entlast)))) (tll-log)))"
       -e "(mvlhtckorv_prev \"x\")" -e "(mvlhtckorv_prev 2)" -e "(mvlhtckorv_prev 0 1)"
       -e "(mvlhtckorv_asso)" -e "(mvlhtckorv_asso 5 5)" -e "(mvlhtckorv_asso (list 1.0 1.0 0.0) 1.0 2.0 T \"_N\" 7)"
       -e "(mvlhtckorv_asso (list (list 50.0 50.0 0.0)))"
       -e "(progn (tll-laycon nil) (tll-log) T)" -e "(mvlhtckorv_asso (list 1.0 1.0 0.0))"
       -e "(progn (korv_answers (ssadd b) \"\") (mvlhtckorv_prev))"
       -e "(show \"without contour layers\" (list (props b) (tll-log)))"
       -e "(princ \"still running\")")

# The pattern functions' refused arguments change nothing (the hatch as it was after each), a
# pattern that does not evaluate is taken back.
korv_script_test(hatch_pattern_function_errors STATUS 1
  ARGS ${_pat_setup} -s ${_cases}/hatch_pattern_function_errors.lsp
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"NAME\" \"NONE_SUCH\")))"
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"TYPE\" \"PC\") (list \"NAME\" \"NONE_SUCH\")))"
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"SCALE\" -1.0)))"
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"TYPE\" \"X\") (list \"SCALE\" 3.0)))"
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"ANG\" \"x\")))"
       -e "(mvlhtcupd (list (list \"ENAME\" h) (list \"SCALE\" 3.0) (list \"BOGUS\" 1)))"
       -e "(mvlhtcupd (list (list \"ANG\" 1.0)))" -e "(mvlhtcupd (list (list \"ENAME\" (entnext))))"
       -e "(mvlhtcupd 5)" -e "(mvlhtcupd)"
       -e "(mvlhtcadapt (list (list \"ENAME\" (entnext)) (list \"AUTO\" 1)))"
       -e "(mvlhtcadapt (list (list \"ENAME\" h) (list \"MINLINES\" \"x\")))"
       -e "(mvlhtcadapt (list (list \"ENAME\" h) (list \"X\" 1)))"
       -e "(mvlhtcadapt 5)" -e "(mvlhtcadapt (list (list \"AUTO\" 1)))"
       -e "(mvlhtcpat 5)" -e "(mvlhtcpat)" -e "(mvlhtcpat (strcat dir \"/names\") 1)"
       -e "(mvlhtcpat \"${KORV_SOURCE_DIR}/tests/scripts/cases/hatch_pattern_drawing.lsp\")"
       -e "(show \"after\" (stored))" -e "(princ \"still running\")")

# The contour command KNTRCONT with queued answers: open and closed outlines, an arc, undo, close
# and undo with nothing drawn, a locked current layer; the joined polyline read back with entget.
korv_script_test(contour_command STATUS 0 CONFIG - ARGS -s ${_cases}/contour_command.lsp)

# The contour search and the topology (mvlkontur, mvltopo): contours with islands, the flags,
# wrong arguments (a whole-number gap is none), topology groups.
korv_script_test(contour_search STATUS 0 ARGS -m korvm -s ${_cases}/contour_helpers.lsp -s ${_cases}/contour_search.lsp)

# A text inside a contour cut out through the hatch-behaviour module's stand-in (the contour
# with the text's area as an island); a failing hide operation leaves the drawing as it was.
korv_script_test(contour_texts STATUS 0
  ARGS -m korvm -m $<TARGET_FILE:korvtest_hatch> -s ${_cases}/contour_helpers.lsp -s ${_cases}/contour_texts.lsp)

# Without that module the contour comes back whole with no frame left behind, nor "not found"
# said for a text that reaches out of it.
korv_script_test(contour_texts_without_module STATUS 0
  ARGS -m korvm -s ${_cases}/contour_helpers.lsp -s ${_cases}/contour_texts_without_module.lsp)

# A multi-line text in a turned, scaled block reference: its box and its frame by its size there.
korv_script_test(contour_mtext_in_inserts STATUS 0
  ARGS -m korvm -m $<TARGET_FILE:korvtest_hatch> -s ${_cases}/contour_helpers.lsp -s ${_cases}/contour_mtext_in_inserts.lsp)

# Ellipses with a ratio above 1 (OpenSCAD's test drawing ellipse-rot.dxf, entmake, entmod) taken in
# as the same curve with the longer axis as major; the contours inside them complete, their area
# the ellipses'.
korv_script_test(contour_ellipse_ratio STATUS 0
  ARGS -m korvm /usr/share/openscad/testdata/dxf/ellipse-rot.dxf -s ${_cases}/contour_ellipse_ratio.lsp)
