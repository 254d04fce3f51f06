# The product's drafting objects (complex objects made of member entities): their script
# functions, their saves, double clicks and power commands on them.

# Handle lists and the object match from script: dead handles cleared, patterns and argument errors.
korv_script_test(handle_lists_match STATUS 0 ARGS -s ${_cases}/handle_lists_match.lsp)

# The object functions on small drawings made by the script: objects made, listed, selected,
# checked, edited, dissolved, deleted, erased and cleared up, an object on a locked layer and
# one of 250 lines spread over an extension entity.
korv_script_test(object_functions STATUS 0
  ARGS -s ${_cases}/object_functions.lsp)

# The same functions through the drawing's object cache: complex objects selected by GROUP 1 with
# the erased and current-space flags, an edit of types and hierarchy seen by the next selection,
# the set-up (layers, stale back references, objects without members), and a rescale of a text.
korv_script_test(object_cache_paths STATUS 0
  ARGS -s ${_cases}/object_cache_paths.lsp)

# Their refused arguments, a table per function: each call answers as its function does for
# bad arguments (nil, an error, or -1 for the check) and changes nothing, which the state
# printed at the end shows.
korv_script_test(object_function_errors STATUS 1
  ARGS -s ${_cases}/object_function_errors.lsp -e "(state)"
       -e "(mvlobjcollectc (list (list \"ENT\" x)))" -e "(mvlobjcollectc 5)"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" \"A\") '(\"HIER\" \"x\")))"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" \"A\") '(\"XAPPL\" \"ABCDEFGHIJKLMNOPQR\") '(\"XVER\" \"1\") '(\"XDATA\" (1000 . \"v\"))))"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" \"A\") '(\"XAPPL\" \"APP\") '(\"XVER\" \"1234567\") '(\"XDATA\" (1000 . \"v\"))))"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" \"TYPEOFTHIRTEEN\")))"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" \"A\") '(\"XDATA\" (1000 . \"v\"))))"
       -e "(mvlobjcollectc (list (list \"LASTENT\" (entlast)) '(\"SORT\" \"A\")))"
       -e "(mvlobjcollectc (list (list \"ENT\" x) '(\"SORT\" 5)))"
       -e "(state)"
       -e "(mvlobjgetents)" -e "(mvlobjgetents '((\"OBJ\" 5)))" -e "(mvlobjgetents '((\"RETSS\" T)))"
       -e "(mvlobjgetents '((\"OBJ\" nil)))" -e "(mvlobjgetents (list (list \"OBJ\" x) '(\"RETSS\" 5)))"
       -e "(mvlobjdelete)" -e "(mvlobjdelete nil)" -e "(mvlobjdelete \"x\")" -e "(mvlobjdelete s s)"
       -e "(mvlobjexplode)" -e "(mvlobjexplode nil)" -e "(mvlobjexplode 5)" -e "(mvlobjexplode x)"
       -e "(mvlobjclearup)" -e "(mvlobjclearup s s)" -e "(mvlobjclearup \"x\")"
       -e "(mvlobjerase '((\"DILI\" 1)))" -e "(mvlobjerase (list (list \"GROUP\" s)))"
       -e "(mvlobjerase (list (list \"GROUP\" s) '(\"DILI\" \"x\")))" -e "(mvlobjerase '((\"GROUP\" nil) (\"DILI\" 1)))"
       -e "(mvlobjsetup 1)"
       -e "(mvlobjeditc '((\"HIER\" 1)))" -e "(mvlobjeditc (list (list \"OBJ\" x)))"
       -e "(mvlobjeditc (list (list \"OBJ\" s) '(\"HIER\" \"x\")))"
       -e "(mvlobjeditc (list (list \"OBJ\" s) '(\"XAPPL\" \"ABCDEFGHIJKLMNOPQR\") '(\"XVER\" \"1\") '(\"XDATA\" (1000 . \"v\"))))"
       -e "(mvlobjeditc (list (list \"OBJ\" s) '(\"SORTADD\" \"B\") '(\"SORTDEL\" \"ABSENT\")))"
       -e "(mvlobjssgetx '((\"HIER\" \"x\")))" -e "(mvlobjssgetx '((\"OWNER\" 5)))" -e "(mvlobjssgetx '((\"SORT\" 1 2)))"
       -e "(mvlobjssgetx 5)"
       -e "(mvlobjref '((\"SORT\" \"S\")))" -e "(mvlobjref '((\"ENT\" 5)))" -e "(mvlobjref '((\"ENT\" nil)))"
       -e "(mvlobjchk '((\"TEST\" \"M\")))" -e "(mvlobjchk (list (list \"OBJ\" s) '(\"TEST\" \"Z\")))"
       -e "(mvlobjchk (list (list \"OBJ\" s) '(\"WARN\" \"X\")))" -e "(mvlobjchk '((\"OBJ\" nil)))"
       -e "(mvlobjchk (list (list \"OBJ\" x)))"
       -e "(state)")

# The inquiry of objects: one object's list, every object of an entity, the dispatch-list
# functions outside a running list, and a table of refused arguments that change nothing.
korv_script_test(object_inquiry STATUS 0 ARGS -s ${_cases}/object_inquiry.lsp)

# Copying objects (with the choice among the objects of a member), block symbols and symbol
# objects rescaled by the RS message, the copy's refused arguments, and the built-in types.
korv_script_test(object_copy_symbols STATUS 0 ARGS -s ${_cases}/object_copy_symbols.lsp)

# The symbol functions' refusals: each is reported as an error and changes nothing.
korv_script_test(object_symbol_function_errors STATUS 1
  ARGS -e "(progn (entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0))) nil)" -e "(progn (setq l (entlast)) nil)"
       -e "(mvlblksym (list (list \"ENAME\" l)))" -e "(mvlblksym 5)" -e "(mvlblksym '((\"SORT\" 5)))"
       -e "(mvlblksym '((\"SS+\" 5)))" -e "(mvlobjscalesym)"
       -e "(mvlobjscalesym (list (list \"OBJ\" l) (list \"ENT\" l) '(\"INSPT\" (0.0 0.0 0.0))))"
       -e "(mvlobjscalesym (list (list \"OBJ\" l) (list \"ENT\" l) '(\"INSPT\" 5) '(\"SCALE\" 1.0)))"
       -e "(mvlobjscalesym (list (list \"OBJ\" l) (list \"ENT\" l) '(\"INSPT\" (0.0 0.0 0.0)) '(\"SCALE\" 1.0)))"
       -e "(list (sslength (ssget \"X\")) (assoc -3 (entget l '(\"*\"))))")

# Double clicks through the object system's window-message filter, with the view module's
# stand-in: viewports made by entity lists on a layout's sheet (the paper-space branch), a double
# click in each (the commands sent run after the expression), beside them and with model space
# current.
korv_script_test(double_click_layout STATUS 0
  ARGS -m korvm -m $<TARGET_FILE:korvtest_view> -s ${_cases}/double_click_layout.lsp
       -e "(show \"after\" (list (getvar \"CVPORT\") (korv_cmdlog T)))"
       -e "(progn (setvar \"CVPORT\" 1) (show \"in the 3D view\" (korv_double_click '(300.0 110.0 0.0))))"
       -e "(show \"after\" (list (getvar \"CVPORT\") (korv_cmdlog T)))"
       -e "(progn (command \"_.MSPACE\") (show \"model space current\" (korv_double_click '(100.0 110.0 0.0))))"
       -e "(show \"after\" (list (getvar \"CVPORT\") (korv_cmdlog T)))")

# The model-space branch with a recording script bridge: a double click on an object's member
# runs its power edit at that point without a prompt and clears the pick-first set; with CTRL or
# ALT held, or on empty model space, the host keeps the message; korv_double_click's refusals.
korv_script_test(double_click STATUS 1
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/double_click.lsp -e "(progn (show \"bridge calls\" (recorded)) (princ))" -e "(korv_double_click 5)"
       -e "(korv_double_click (list 1 2) \"SHIFT\")")

# A drawing with complex objects saved (SAVEAS in a command, -o outside one): the carriers
# written live with their data and erased again in the drawing, which the save leaves unchanged ...
korv_script_test(object_save STATUS 0 CLEAN object_save_first.dxf object_saved.dxf
  ARGS -s ${_cases}/object_save.lsp -o object_saved.dxf)
# ... reopened, its objects answer the collect, select and reference functions as before ...
korv_script_test(object_save_check STATUS 0 ARGS object_saved.dxf -s ${_cases}/object_save_check.lsp)
set_tests_properties(script_object_save_check PROPERTIES DEPENDS script_object_save)
# ... and ezdxf finds each carrier a live invisible point with its definition, member list and
# own reference, and each member referring back to its object.
add_test(NAME script_object_save_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/object_save_check.py ${_work}/object_saved.dxf)
set_tests_properties(script_object_save_ezdxf PROPERTIES DEPENDS script_object_save TIMEOUT 120)

# The power commands and mvlobjsendmsgss: picks on protected layers refused with a message,
# window picks refused saying why, a cancel sends nothing and releases the pick-first set; plain
# entities get the default copy, recall (each kind) and edit; mvlobjsendmsgss's refusals.
korv_script_test(power_commands STATUS 1
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/power_commands.lsp
       -e "(mvlobjsendmsgss (list (list \"SS\" nil)))"
       -e "(mvlobjsendmsgss (list (list \"ACT\" \"RS\") (list \"SS\" (ssadd g)) (list \"DATA\" (list (list \"NEWSYMSCALE\" \"x\")))))"
       -e "(mvlobjsendmsgss (list (list \"ACT\" \"UPDATEOBJ\") (list \"SENDOBJ\" 5)))"
       -e "(princ \"still running\")")

# Without the layer module no layer may be edited: the picks refused, each saying why (the
# missing module named once), the prompt asking again; the toolkit's dynamic selection on only
# while the object selection runs.
korv_script_test(power_commands_without_layer_module STATUS 0 CONFIG -
  ARGS -s ${_cases}/power_commands_without_layer_module.lsp)

# The records a block and a selection set depend on (mvldepsyms), and the 2D-structure
# component's script functions as a drawing without an active structure answers them ...
korv_script_test(dep_syms_and_structure STATUS 0 CONFIG - ARGS -m korvm -s ${_cases}/dep_syms_and_structure.lsp)
# ... and the changes it refuses, each an error; the run goes on.
korv_script_test(dep_syms_and_structure_errors STATUS 1 CONFIG -
  ARGS -m korvm -e "(entmake '((0 . \"CIRCLE\") (10 5.0 5.0 0.0) (40 . 1.0)))" -e "(progn (setq c (entlast)) nil)"
       -e "(mvlSSGetFilterDisable)" -e "(mvlSetUnsupEntFlag 1)" -e "(mvlGetEntityView c)"
       -e "(mvlCreateFolder \"F\" nil)" -e "(mvlCreateFolderAndActivate \"F\" (list c))"
       -e "(mvlActivateView (list c))" -e "(mvlActivateViewAsAltTarget (list c))" -e "(mvlAddEnt2View (list c))"
       -e "(mvlEraseView (list c) T)" -e "(mvlAddUnsupEnts c)" -e "(mvlRestoreEnt c)" -e "(mvlIsInActiveTarget nil)"
       -e "(mvlCreateFolder 5)" -e "(princ \"still running\")")

# Drafting objects through the host's own operations (COPY, ARRAY, MIRROR, ERASE and OOPS, U,
# BLOCK, INSERT, EXPLODE, WBLOCK, DXFOUT, the clipboard, an in-place reference edit), shown by
# handle; each drawing it wrote (WBLOCK of objects, of the whole drawing, DXFOUT) reopened: each
# line's object and its members, carriers kept erased.
korv_script_test(handle_repair STATUS 0 CLEAN hr_objects.dxf hr_whole.dxf hr_dxfout.dxf
  ARGS -s ${_cases}/handle_repair.lsp)
foreach(_hr objects whole dxfout)
  korv_script_test(handle_repair_check_${_hr} STATUS 0 ARGS hr_${_hr}.dxf -s ${_cases}/handle_repair_check.lsp)
  set_tests_properties(script_handle_repair_check_${_hr} PROPERTIES DEPENDS script_handle_repair)
endforeach()
