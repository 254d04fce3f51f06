# Script functions: the dialect's own, and the main module's for strings, numbers, entities and
# extended data, selections, polylines, messages and the input of values.

# The dialect's script functions (files, conversions, coordinate systems, nested picks,
# selection descriptions) driven with queued answers ...
korv_script_test(dialect_functions STATUS 0
  ARGS --no-modules -s ${_cases}/dialect_functions.lsp)
# ... and their errors: each refused call is reported and the run goes on.
korv_script_test(dialect_function_errors STATUS 1
  ARGS --no-modules -e "(setq f (open \"dialect_function_errors.txt\" \"w\"))" -e "(close f)"
       -e "(write-line \"x\" f)" -e "(close f)" -e "(open \"dialect_function_errors.txt\" \"rw\")"
       -e "(read-line 7)" -e "(setq f (open \"dialect_function_errors.txt\" \"r\"))" -e "(princ 1 f)"
       -e "(close f)" -e "(rtos 1.0 2 -1)" -e "(rtos 1.0 2 -3)" -e "(rtos 1.0 7)"
       -e "(angtos 1.0 0 9)" -e "(trans '(1 2) 5 0)" -e "(korv_answers \"1,1\" '(\"JUMP\" 1 2 3))"
       -e "(korv_answers \"^C\")" -e "(nentsel \"Select: \")" -e "(getcorner \"Corner: \")"
       -e "(princ \"still running\")")

# The main module's sorting, matrix, vector and angle script functions ...
korv_script_test(sort_matrix_functions STATUS 0
  ARGS -s ${_cases}/sort_matrix_functions.lsp)
# ... and the calls they refuse (a usage text where the sort functions have one); the run goes
# on after each refusal.
korv_script_test(sort_matrix_function_errors STATUS 1
  ARGS -e "(mvlsort)" -e "(mvlsort (list 1 \"a\"))" -e "(mvlsort (list 3 1) 2)" -e "(mvlsort nil)"
       -e "(mvlsort (list (list 1 2) 3 4 5))" -e "(mvlsort (list 1 2 3 4) 5)" -e "(mvlpsort)"
       -e "(mvlpsort 5 \"x\")" -e "(mvlpsort (list (list 1 2 3) (list 1 2)) \"x\")"
       -e "(mvlpsort (list (list 1 2 3) (list 4 5 6)) \"x\" (list 1 2) 7)"
       -e "(mvlpsort (list (list 1 2 3) (list 4 5 6)) \"d\")" -e "(mvlpsort (list (list 1 2 3) (list 4 5 6)) \"x \")"
       -e "(mvllot (list 0 0) (list 1 0))" -e "(mvlpoint_per_line (list 0 0) (list 10 0) (list 3 4) \"ref\" 1 2.0)"
       -e "(mvlangdiff 1.0 2.0 \"max\")" -e "(mvlmitteln 1.5 2)" -e "(mvlget_ucsmat 1)" -e "(mvlang \"x\")"
       -e "(princ \"still running\")")

# The main module's string, date and text script functions ...
korv_script_test(string_text_functions STATUS 0
  ARGS -s ${_cases}/string_text_functions.lsp)
# ... and the calls they refuse; the run goes on after each refusal.
korv_script_test(string_text_function_errors STATUS 1
  ARGS -e "(mvlstrtrim 5)" -e "(mvlstrredu \"a\" \"b\")" -e "(mvldachg \"1.01.2024\" \"12:30\")"
       -e "(mvldachg \"01.01.2024\")" -e "(mvlstrzent \"abc\" 2.5)" -e "(mvlgetword \"a,b\" \",\")"
       -e "(mvlstrlst '((\"CHAIN\" \"a b\")))" -e "(mvlstrlst \"a b\")" -e "(mvldatex 5 \"YYYY\")"
       -e "(mvlrtos \"1.5\")" -e "(mvlrtos2 1.5 2 9)" -e "(mvltxmax)" -e "(mvlatof2 1.5)"
       -e "(mvltextbox '((\"RAND\" T)))" -e "(mvltexlen)"
       -e "(mvltxcorr)" -e "(mvltxcorr '((0 . \"TEXT\") (1 . \"A\")) \"wide\")"
       -e "(princ \"still running\")")

# The entity and extended-data functions on a drawing with a locked layer, an extension
# dictionary and complex entities (the drawing is made by cases/make_entity_drawing.py), saved ...
korv_script_test(entity_xdata STATUS 0 CLEAN entity_xdata_out.dxf
  ARGS ${KORV_SOURCE_DIR}/tests/data/dxf/entity_xdata.dxf -s ${_cases}/entity_xdata.lsp -o entity_xdata_out.dxf)
# ... read again by korv: the extended data and the locked layer ...
korv_script_test(entity_xdata_reopen STATUS 0
  ARGS entity_xdata_out.dxf -s ${_cases}/entity_xdata_reopen.lsp)
set_tests_properties(script_entity_xdata_reopen PROPERTIES DEPENDS script_entity_xdata)
# ... and by ezdxf: the layer still locked, the extended data, the copies' dictionaries, the new
# polyline, nothing the audit has to mend.
add_test(NAME script_entity_xdata_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/entity_xdata_check.py ${_work}/entity_xdata_out.dxf)
set_tests_properties(script_entity_xdata_ezdxf PROPERTIES DEPENDS script_entity_xdata TIMEOUT 120)

# The entity and extended-data functions' refusals: each refused call is reported and changes
# nothing; the run goes on.
korv_script_test(entity_xdata_function_errors STATUS 1
  ARGS ${KORV_SOURCE_DIR}/tests/data/dxf/entity_xdata.dxf
       -e "(progn (setq line (ssname (ssget \"X\" '((0 . \"LINE\"))) 0)) 1)"
       -e "(mvlentget \"x\")" -e "(mvlentget line 5)" -e "(mvlentmod 5)" -e "(mvlentdel nil)"
       -e "(mvlele_is_erased (list (list \"NAME\" line)))" -e "(mvlsetvis line 0)" -e "(mvlswapid line)"
       -e "(mvllast 1)" -e "(mvlcollect 5)" -e "(mvlcollect2 nil)" -e "(mvlcollect3 line line line)" -e "(mvlmake nil)"
       -e "(mvlxdata_appidname '((\"VER\" \"13\")))" -e "(mvlentgetx '((\"APPID\" \"*\")))"
       -e "(mvlRXadd_xdata '((\"ENAME\" 5)))" -e "(mvlerase_xdata (list (list \"ENAME\" line) '(\"APPL\" \"part\")))"
       -e "(mvlrx_data line 13)" -e "(mvlwx_data (list (list \"ENAME\" line) '(\"ASSLI\" (1000 . \"x\"))))"
       -e "(mvltan '((\"ENT1\" 5)))" -e "(princ (mvlrx_data line \"old\" \"13\"))" -e "(princ \"still running\")")

# The module's selection on a drawing with locked layers, layers whose names hold wildcard
# characters, and a proxy entity. The drawing, made with a module whose entity class it holds ...
korv_script_test(selection_drawing STATUS 0 CLEAN selection.dxf
  ARGS -m $<TARGET_FILE:korvtest_proxy> -s ${_cases}/selection_drawing.lsp -o selection.dxf)
# ... selected from once it is opened without that module, the variables the selection sets
# shown after every selection ...
korv_script_test(selection STATUS 0
  ARGS selection.dxf -s ${_cases}/selection.lsp)
set_tests_properties(script_selection PROPERTIES DEPENDS script_selection_drawing)
# ... and the selections cancelled or refused, after each the variables as they were.
korv_script_test(selection_refused STATUS 1
  ARGS selection.dxf -e "(setvar \"PICKSTYLE\" 2)" -e "(setvar \"SNAPMODE\" 1)" -e "(setvar \"USERS1\" \"mine\")"
       -e "(korv_answers \"^C\")" -e "(mvlssget)" -e "(list (getvar \"PICKSTYLE\") (getvar \"SNAPMODE\") (getvar \"USERS1\"))"
       -e "(mvlssget '((\"WXDATA\" (\"APPL\" \"NAMEOFMORETHAN17CHARS\") (\"VER\" \"13\"))))"
       -e "(list (getvar \"PICKSTYLE\") (getvar \"SNAPMODE\") (getvar \"USERS1\"))"
       -e "(mvlssget '((\"STR\" \"_WP\") (\"PT1\" ((0 0) \"x\"))))" -e "(mvlssget '((\"STR\" \"_WP\") (\"PT1\" (0 0))))"
       -e "(mvlssget '((\"STR\" \"_W\") (\"PT1\" ((0 0) (1 1)))))" -e "(mvlssget '((\"EXTRA\" \"1\")))"
       -e "(mvlcolblk 5 '(0 0 0))" -e "(mvlcolblk nil \"x\")" -e "(mvlbloren '((\"NAME\" 5)))"
       -e "(princ \"still running\")")
set_tests_properties(script_selection_refused PROPERTIES DEPENDS script_selection_drawing)

# Polylines through the cursor, their segments, stepping along curves, owners and members ...
korv_script_test(polylines STATUS 0
  ARGS -e "(setvar \"CMDECHO\" 0)" -s ${_cases}/polylines.lsp)
# ... and the refusals of wrongly shaped arguments, each an error; the run goes on.
korv_script_test(polyline_function_errors STATUS 1
  ARGS -e "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))" -e "(progn (setq ln (entlast)) 1)"
       -e "(mvlplinehead 5)" -e "(mvlplinehead ln)" -e "(mvlplinenext (list ln))" -e "(mvlplineget (list ln 0))"
       -e "(mvlplinemod (list ln -100) 5)" -e "(mvlplinemake '((8 . \"0\")))" -e "(mvlpl2en 5)"
       -e "(mvlpl2en (list (list \"EN\" ln)))" -e "(mvlstepper (list (list \"ELE\" ln)))"
       -e "(mvlstepper (list (list \"ELE\" ln) '(\"DS\" 1e-300)))"
       -e "(mvlpolyent (list (list \"ENT\" 1)))" -e "(length (entget ln))")

# The basic and message-catalogue script functions (a language file of messages in msgdir) ...
korv_script_test(basic_msg_functions STATUS 0 ARGS -s ${_cases}/basic_msg_functions.lsp)
set_tests_properties(script_basic_msg_functions PROPERTIES ENVIRONMENT "KORV_MSG_DIR=${_cases}/msgdir")
# ... and the calls they refuse; the run goes on.
korv_script_test(basic_msg_function_errors STATUS 1
  ARGS -e "(mavrenpd 1)" -e "(mvlsearc \"a\")" -e "(mvlsearc 1 \"a\")" -e "(mvlstrrchr \"a\" \"b\")"
       -e "(mvlpgdb \"abc\" 9)" -e "(mvlpgdb \"abc\" -1)" -e "(mvlpgts '((\"STR\" \"a\") (\"DESTCP\" \"nopage\")))"
       -e "(mvlpgts '((\"DESTCP\" \"ansi_1252\")))" -e "(mvlpgts '((\"STR\" \"\\350\\241\\250\") (\"DESTCP\" \"ansi_1252\")))"
       -e "(mvlbasoli 1 2)" -e "(mvlbasoli \"a\")" -e "(mvlbasoli \"a\" 1 \"b\")" -e "(mvlprompt 5)"
       -e "(mvlmsgini '((\"LANGUAGE\" \"en\")))" -e "(mvlmsgini '((\"MODUL\" \"a/b\")))"
       -e "(mvlmsgformod \"mvl\" \"mvlsys\")" -e "(mvlmsgformod \"mvl\" \"mvlsys\" 999)"
       -e "(mvlgetmsg \"basmsg\" 0)" -e "(mvlgetmsg \"basmsg\" 32001)" -e "(mvlgetmsg \"nofile\" 1)"
       -e "(mvlmsgrelmem \"a\")" -e "(mvlmsgrelmem 1 nil)" -e "(mvlmsgstat 1)" -e "(mvlevalstr 5)"
       -e "(mvlmsg)" -e "(mvlmsg \"mvlsys\")" -e "(mvlmsg 5 1)" -e "(mvlmsg \"mvlsys\" \"x\")" -e "(mvlmsg \"mvlsys\" 999)"
       -e "(princ \"still running\")")

# The switches of c:mvlswinfo typed on the command line: 12 shows them again, 4 opens the trace
# log in the temporary path and closes it again.
korv_script_test(swinfo STATUS 0 CLEAN tmp_path/mavren.log ARGS --stdin ${_cases}/swinfo.txt)
set_tests_properties(script_swinfo PROPERTIES ENVIRONMENT "${_tmp_path}")

# Yes/no questions through the input toolkit, with queued answers; the last distance/angle
# points ...
korv_script_test(yes_no_and_points STATUS 0 ARGS -s ${_cases}/yes_no_and_points.lsp)
# ... and the refused calls (a cancel, a default of another type, no prompt).
korv_script_test(yes_no_errors STATUS 1
  ARGS -e "(korv_answers \"^C\")" -e "(mvlyesno \"Go on? \")" -e "(mvlyesno \"Go on? \" 1)" -e "(mvlyesno)")

# One value asked for by the type of "ST" (mvlinloc, mvlin) with queued answers, the empty-line
# test and an expression queued after the current command ...
korv_script_test(script_input STATUS 0 ARGS -s ${_cases}/script_input.lsp)
# ... option errors and a cancel end with the error status; the run goes on.
korv_script_test(script_input_errors STATUS 1
  ARGS -e "(mvlinloc nil)" -e "(mvlinloc '((\"PR\" \"x\") (\"ST\" 1)))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" (1 \"a\" 2))))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" T)))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" (0 0 0 \"x\"))))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" 1) (\"INITSTR\" \"Left/Right\")))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" (0 0 0)) (\"OSWIZEX_PAR\" ((\"AUTOSNAP\" \"x\")))))"
       -e "(mvlinloc '((\"D\" nil) (\"PR\" \"x\") (\"ST\" (0 0 0)) (\"DRAGGSNAP\" (5))))"
       -e "(progn (korv_answers \"^C\") (mvlinloc '((\"D\" nil) (\"PR\" \"\\nCancelled: \") (\"ST\" 1))))"
       -e "(mvlin 1 \"x\")" -e "(mvlin 1 \"x\" 1 \"K _K\" 1 2)" -e "(mvlin 1 2 1)"
       -e "(mvlchk_empty_line 5)" -e "(knvqueueexpr)" -e "(knvqueueexpr 5)" -e "(princ \"still running\")")

# Distances and angles typed or given by two points (mvlgetdistangle) with queued answers ...
korv_script_test(dist_angle STATUS 0 ARGS -s ${_cases}/dist_angle.lsp)
# ... option errors and a cancel end with the error status; the run goes on.
korv_script_test(dist_angle_errors STATUS 1
  ARGS -e "(mvlgetdistangle nil)" -e "(mvlgetdistangle '((\"PT1\" (0 0 0))))"
       -e "(mvlgetdistangle '((\"STR\" \"x\") (\"OSWIZEX_PAR\" ((\"SNAPMODE\" 5)))))"
       -e "(progn (korv_answers \"^C\") (mvlgetdistangle '((\"STR\" \"\\nCancelled: \"))))"
       -e "(mvlgetdistangle '((\"STR\" \"\\nBad keywords: \") (\"INITSTR\" \"Left/Right\")))"
       -e "(princ \"still running\")")

# The selection-set registry's script functions, the held set of mvlssgetseti among them (a set
# given again stays held).
korv_script_test(ss_registry_functions STATUS 0 ARGS -s ${_cases}/ss_registry_functions.lsp)

# Single entities picked with mvlsel on a small drawing (lines, a circle, nested blocks, a bulged
# lightweight polyline, an old-style polyline, lines on a locked layer) with queued picks and
# picks at points, with the layer module's stand-in: a table of requests and results ...
set(_sel_setup -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/entity_sel_drawing.lsp)
korv_script_test(entity_sel STATUS 0 ARGS ${_sel_setup} -s ${_cases}/entity_sel.lsp)
# ... and the refused options and a cancel, each an error; the run goes on.
korv_script_test(entity_sel_errors STATUS 1
  ARGS -s ${_cases}/entity_sel_drawing.lsp -e "(mvlsel 5)" -e "(mvlsel '((\"OBJ1\" 5)))"
       -e "(mvlsel '((\"FLAG\" 5)))" -e "(mvlsel '((\"NENTSELP\" \"x\")))"
       -e "(progn (korv_answers \"^C\") (mvlsel '((\"PROMPT\" \"\\nCancelled: \"))))"
       -e "(mvlsel '((\"LAY1\" \"0\") (\"NENTSELP\" 1) (\"POINT\" (5 0))))"
       -e "(princ \"still running\")")
