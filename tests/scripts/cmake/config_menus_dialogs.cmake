# Configuration, menus, dialogs, help and the drawing conversion by rule files.

# The configuration script functions on configuration and temporary folders of the run's own (an
# unresolvable path to remove is none) ...
korv_script_test(config_functions STATUS 0 CONFIG -
  ARGS -s ${_cases}/config_functions.lsp)
# ... and their failures, each an error; the run goes on.
korv_script_test(config_function_errors STATUS 1 CONFIG -
  ARGS -e "(mvlcfgget)" -e "(mvlcfgupd \"x\")" -e "(mvlcfgset)" -e "(mvlcfgdel)" -e "(mvlcfgdel \"mvl@nosuch\")"
       -e "(mvlcfgnew)" -e "(mvlcfgnew '((\"SILENT\" T)))" -e "(mvlcfgnew \"mvl@nosuch\" \"x\")"
       -e "(mvlcfgnew \"mvl\" \"x\" '((\"TYPE\" 5) (\"SILENT\" T)))" -e "(mvlcfgwf)"
       -e "(mvlcfgwf '((\"FNAME\" \"a.cfg\") (\"MOD\" \"mvl@nosuch\")))" -e "(mvlcfgwff '((\"MOD\" \"mvl\")))"
       -e "(mvlcfgrf '((\"FNAME\" \"a.cfg\")))" -e "(mvlcfgrff '((\"FNAME\" \"a.cfg\") (\"MOD\" \"mvl\" \"nosuch\")))"
       -e "(mvlcfgget \"mvl@oswiz@UseFilter\")" -e "(princ \"still running\")")

# The product's menus, with menu files in a menu path of the run's configuration; the menu
# functions' refusals; mvlclesc returns once its wake-up thread let the input go.
korv_script_test(menus STATUS 1 IN ${_cases}/menu_files CONFIG ${_cases}/menu_files/mvl.cfg
  ARGS -s ${_cases}/menus.lsp -e "(mvlosmnuregcmd '((\"GROUP\" \"KN\")))" -e "(mvlmenubkup)"
       -e "(kvnvmnusetstate \"two\")" -e "(princ (mvlclesc T 1))" -e "(mvlclesc \"x\" 1)")

# The dispatcher's diagnostics typed at the command line and given to command: clients taken out
# of their queues by a pattern and put back, queue answers without a queue letter asked again.
korv_script_test(dispatcher_menu STATUS 0 MASKHEX
  ARGS -s ${_cases}/dispatcher_menu.lsp)

# Help file names, the host's help (in the dialog log) and the module queries and preload.
korv_script_test(help_and_modules STATUS 0 ARGS -s ${_cases}/help_and_modules.lsp -e "(command \"knhelp\")" -e "(korv_dialog_log T)")

# knsetupdwg: the question answered No, cancel at the template prompt (nothing imported), then
# the prompt's answers (another extension, a missing file, the template without extension),
# the import with the drawing's clean-up; again without a template ("None", and Enter on the
# default "None") and through the file dialog ("~"). EXPERT 5 skips the question.
korv_script_test(setup_drawing STATUS 1
  ARGS -s ${_cases}/setup_drawing.lsp -e "(progn (setq tpl \"${KORV_SOURCE_DIR}/tests/data/setup_template\") T)"
       -e "(setvar \"EXPERT\" 5)" -e "(command \"knsetupdwg\" \"^C\")" -e "(show \"after cancel\" (state))"
       -e "(command \"knsetupdwg\" \"x.dwg\" \"nofile\" tpl)" -e "(show \"after the template\" (state))"
       -e "(setvar \"DIMASSOC\" 1)" -e "(command \"knsetupdwg\" \"None\")" -e "(show \"without template\" (state))"
       -e "(setvar \"DIMASSOC\" 0)" -e "(command \"knsetupdwg\" \"\")" -e "(show \"Enter\" (state))"
       -e "(setvar \"MIRRTEXT\" 1)" -e "(korv_dialog_answers (list \"file\" (strcat tpl \".dwt\")) '(\"accept\"))"
       -e "(command \"knsetupdwg\" \"~\")" -e "(show \"through the file dialog\" (state))" -e "(show \"dialogs\" (mapcar '(lambda (r) (list (car r) (cadr r))) (korv_dialog_log T)))")

# The attribute dialog driven by queued answers (pages, locked tags, Enter, cancel, a block
# reference). The product's dialog originals are copied into the work folder, whose relative
# folder the run sets as the dialog path: the language's files are generated there at each run.
foreach(_f mavren.dd mavren.dat mvlatte.dd mvlatte.dat)
  configure_file(${KORV_SOURCE_DIR}/korvm/res/dcl/${_f} ${_work}/attdcl/${_f} COPYONLY)
endforeach()
korv_script_test(attribute_edit STATUS 1 CLEAN attdcl/mvlatte.dcl attdcl/mavren.dcl
  ARGS -e "(mvlcfgset \"mvl@paths@dclpath\" \"attdcl/\")" -e "(mvlcfgset \"mvl@paths@?dclpath\" \"attdcl/\")"
       -s ${_cases}/attribute_edit.lsp
       -e "(mvlattedit1 '((\"INLIST\" ((\"A\")))))"
       -e "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))"
       -e "(mvlattedit1 (list (list \"ENAME\" (entlast))))")

# The icon menu from script options with queued answers (dialogs generated in their own folder);
# the last three calls are refused (26 icons, PREV, a mask beyond 32 bits).
foreach(_f mavren.dd mavren.dat)
  configure_file(${KORV_SOURCE_DIR}/korvm/res/dcl/${_f} ${_work}/icodcl/${_f} COPYONLY)
endforeach()
korv_script_test(icon_menu STATUS 1 CLEAN icodcl/mavren.dcl
  ARGS -e "(mvlcfgset \"mvl@paths@dclpath\" \"icodcl/\")" -e "(mvlcfgset \"mvl@paths@?dclpath\" \"icodcl/\")"
       -s ${_cases}/icon_menu.lsp
       -e "(mvldclxicon (list (list \"COMLIS\" (list 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26))))"
       -e "(mvldclxicon (quote ((\"IMALIS\" (\"a\")) (\"PREV\" T))))"
       -e "(mvldclxicon (quote ((\"IMALIS\" (\"a\")) (\"PRESSED\" 1e20))))")

# The dialogs' script functions; the bad arguments last, each an error that changes nothing.
korv_script_test(dcl_dialogs STATUS 1 CONFIG -
  ARGS -e "(progn (setq here \"${_cases}/dcl_dialogs\") (princ))" -s ${_cases}/dcl_dialogs.lsp
       -e "(mvldcleasydialog)" -e "(mvldcleasydialog \"T\" nil \"m\")" -e "(mvldcleasydialog \"T\" nil \"m\" 5)"
       -e "(mvldcleasydialog (quote ((\"BUTTONS\" (\"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\" \"9\" \"10\" \"11\" \"12\" \"13\" \"14\")))))"
       -e "(mvldcleasydialog (quote ((\"COLOUR\" 1))))"
       -e "(mvldclload 1 \"x\")" -e "(mvldclpos \"notloaded\" \"d\")" -e "(mvldclpos \"notloaded\" \"d\" (quote (1 2)))"
       -e "(mvlgetdclfilemodule 1)" -e "(mvldcl_showslide nil 0 0 10 10)" -e "(mvldcl_showslide nil 0 0 10 \"10\" \"\")"
       -e "(mvldcldirc \"x\")" -e "(mvldcldirc (quote ((\"SORT\" 1))))" -e "(mvldcldirc (quote ((\"NAME\" \".\") (\"SORT\" 3))))"
       -e "(mvldcldirc (quote ((\"NAME\" \".\") (\"CHKVAL\" T))))" -e "(korv_msgbox_answers \"hilfe\")" -e "(korv_colordlg \"7\")")

# The drawing conversion by rule files in a folder of its own (rule files and the template
# drawing copied there): backup, template, log, analysis file and save, a dry run, a write-out
# save and failures (mvlcvtdel of a folder, the run's temporary one, leaves it) ...
set(_cvt ${_work}/cvt)
foreach(_f conv.ccf dry.ccf wb.ccf bad.ccf conv.dwg)
  configure_file(${_cases}/conversion/${_f} ${_cvt}/${_f} COPYONLY)
endforeach()
korv_script_test(conversion STATUS 1 IN ${_cvt} CONFIG -
  CLEAN cvt/cvt_drawing.dxf cvt/cvt_drawing.old cvt/mvlcnvrt.log cvt/conv.alz
  ARGS -s ${_cases}/conversion.lsp -e "(mvlcvtsetname \"conv\" 5)" -e "(mvlcvtalz 7)" -e "(mvlcvtdel \"conv.alz\")"
       -e "(mvlcvtdel 5)" -e "(mvlcvtdel \"../conversion.tmp\")"
       -e "(print (if (setq f (open \"../conversion.tmp/probe\" \"w\")) (progn (close f) \"folder kept\") \"folder gone\"))"
       -e "(mvlcvtsetname \"bad\" \"ccf\")" -e "(mvlcvtdwg 1)" -e "(mvlcvtsetname \"none\" \"ccf\")"
       -e "(mvlcvtdwg 1)" -e "(showfile \"mvlcnvrt.log\")")
# ... and the saved drawing and its backup checked with ezdxf.
add_test(NAME script_conversion_ezdxf COMMAND /usr/bin/python3 ${_cases}/conversion_check.py ${_cvt})
set_tests_properties(script_conversion_ezdxf PROPERTIES DEPENDS script_conversion TIMEOUT 120)

# The texts of old drawings and the options dialog with queued steps (its originals copied into
# the work folder, the dialog path set to it).
foreach(_f mavren.dd mavren.dat mvlcnvrt.dd mvlcnvrt.dat)
  configure_file(${KORV_SOURCE_DIR}/korvm/res/dcl/${_f} ${_work}/cvtdcl/${_f} COPYONLY)
endforeach()
korv_script_test(conversion_old STATUS 0 CONFIG - CLEAN cvtdcl/mvlcnvrt.dcl cvtdcl/mavren.dcl
  ARGS -e "(mvlcfgset \"mvl@paths@dclpath\" \"cvtdcl/\")" -e "(mvlcfgset \"mvl@paths@?dclpath\" \"cvtdcl/\")"
       -s ${_cases}/conversion_old.lsp)
