# Blocks and references: grids, nests and anonymous blocks, in-place reference editing, the
# main module's block, attribute and block-list functions, symmetry lines, external references
# and sheets.

# A grid of references (MINSERT groups 70, 71, 44, 45) made from its list and saved ...
korv_script_test(minsert_dxf STATUS 0 CLEAN minsert_dxf.dxf ARGS -s ${_cases}/minsert_dxf.lsp -o minsert_dxf.dxf)
# ... as the reopened drawing gives it back ...
korv_script_test(minsert_dxf_reopen STATUS 0 ARGS minsert_dxf.dxf -s ${_cases}/minsert_dxf_reopen.lsp)
set_tests_properties(script_minsert_dxf_reopen PROPERTIES DEPENDS script_minsert_dxf)
# ... and as ezdxf reads it: columns, rows and spacings, nothing the audit has to mend.
add_test(NAME script_minsert_dxf_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/minsert_dxf_check.py ${_work}/minsert_dxf.dxf)
set_tests_properties(script_minsert_dxf_ezdxf PROPERTIES DEPENDS script_minsert_dxf TIMEOUT 120)

# A small drawing of references nested 20 deep (4^19 lines shown by one reference) made and
# saved ...
korv_script_test(nested_blocks STATUS 0 CLEAN nested_blocks.dxf
  ARGS --no-modules -s ${_cases}/nested_blocks.lsp -o nested_blocks.dxf)
# ... and opened: its extents, a picture that stops below a pixel, EXPLODE of one level, each
# in moments (the run has a time limit).
korv_script_test(nested_blocks_open STATUS 0 CLEAN nested_blocks.png nested_half.png
  ARGS --no-modules nested_blocks.dxf -s ${_cases}/nested_blocks_open.lsp)
set_tests_properties(script_nested_blocks_open PROPERTIES DEPENDS script_nested_blocks TIMEOUT 60)

# Entities replaced by one reference of a new anonymous block (a paper-space entity stays where
# it is), a block renamed out of the way with its references ...
korv_script_test(anonymous_blocks STATUS 0 CLEAN anonymous_blocks.dxf
  ARGS -s ${_cases}/anonymous_blocks.lsp -o anonymous_blocks.dxf)
# ... the saved drawing checked with ezdxf.
add_test(NAME script_anonymous_blocks_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/anonymous_blocks_check.py ${_work}/anonymous_blocks.dxf)
set_tests_properties(script_anonymous_blocks_ezdxf PROPERTIES DEPENDS script_anonymous_blocks TIMEOUT 120)

# The block and attribute helpers; without the layer module a block change fails; two helpers
# refuse a number for their list.
korv_script_test(block_helpers STATUS 1
  ARGS -s ${_cases}/block_helpers.lsp
       -e "(mvlchange_blk_entities (list (list \"BlOCKNAME\" \"*Model_Space\") (list \"LAYNR\" \"1\")))"
       -e "(mvlele_isInCurrDwg (list (list \"ELE\" 5)))" -e "(mvlzi_convert_enames 5)")

# An in-place edit of a reference of the block HOLE, with piped commands and the modules: the
# circle drawn meanwhile goes into the block when REFCLOSE saves the edit and is dropped when it
# discards it. The drawing with the block and its reference ...
korv_script_test(refedit_part STATUS 0 CLEAN refedit_part.dxf
  ARGS --no-modules -s ${_cases}/refedit_part.lsp -o refedit_part.dxf)
# ... edited, then closed with Save and with Discard.
foreach(_close save discard)
  korv_script_test(refedit_${_close} STATUS 0 CLEAN refedit_${_close}.dxf
    ARGS refedit_part.dxf --stdin ${_cases}/refedit_${_close}.txt -o refedit_${_close}.dxf)
  set_tests_properties(script_refedit_${_close} PROPERTIES DEPENDS script_refedit_part)
endforeach()

# The same with a reference scaled unequally, references of the edited block drawn during the
# edit, and U after REFCLOSE.
korv_script_test(refedit_whole STATUS 0 CLEAN refedit_whole.dxf ARGS -s ${_cases}/refedit_whole.lsp -o refedit_whole.dxf)

# The three saved drawings above checked with ezdxf.
add_test(NAME script_refedit_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/refedit_check.py ${_work}/refedit_save.dxf ${_work}/refedit_discard.dxf
                 ${_work}/refedit_whole.dxf)
set_tests_properties(script_refedit_ezdxf PROPERTIES DEPENDS "script_refedit_save;script_refedit_discard;script_refedit_whole"
                     TIMEOUT 120)

# The lookups by tag (mvlal-enti, mvlal-enti2) and mvllisrc, nested blocks and blocks that refer
# to each other included; arguments refused.
korv_script_test(block_lookups STATUS 1
  ARGS -s ${_cases}/block_lookups.lsp -e "(mvlal-enti refa)" -e "(mvlal-enti2 \"x\" \"y\")"
       -e "(mvllisrc (list (list \"BLO\" \"A\")))" -e "(mvllisrc (list (list \"SS\" (ssadd refa)) (list \"BLO\" 5)))")

# A block reference replaced by a new one: the objects follow, the other references of the named
# block are inserted again with their attributes and bindings, an anonymous block touches no
# other reference, the user's UCS comes back, bad arguments answer (nil nil).
korv_script_test(hand_update STATUS 0 ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/hand_update.lsp)

# The same without the layer module: the references are inserted again on their own layers.
korv_script_test(hand_update_without_layer_module STATUS 0 ARGS -m korvm -s ${_cases}/hand_update.lsp)

# A reference that cannot be inserted again (the layer module refuses its layer) fails the update
# as a whole: every reference and binding stays as it was.
korv_script_test(hand_update_all_or_nothing STATUS 0
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/hand_update_all_or_nothing.lsp)

# References out of the current space are inserted again in their own, one on a locked layer (the
# layer module holding it unavailable) is replaced too; an erased NEW answers (nil nil).
korv_script_test(hand_update_spaces STATUS 0
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/hand_update_spaces.lsp)

# Reference editing in place: the picked path (or the preselected reference) kept in the drawing
# until the end of the check-in (a save or DXFOUT leaves it out of the file only), and KNREFCOPY
# with and without an edit.
korv_script_test(refedit_stack STATUS 0 CLEAN refedit_stack.dxf refedit_stack_out.dxf ARGS -s ${_cases}/refedit_stack.lsp)

# KNREFCLOSE: without an edit; a rename keeping the old contents for the other references; a new
# base point that moves nothing in the world; an existing name replaced after asking, a name the
# edited block holds refused; a save during the edit loses nothing.
korv_script_test(refedit_close STATUS 0 CLEAN refedit_close.dxf ARGS -s ${_cases}/refedit_close.lsp)

# An attached external drawing edited in place: its file locked, REFCLOSE Save writes the edit
# back and reloads, Discard leaves the file alone, KNREFCLOSE moves its base point after asking,
# a file changed since it was read refuses the edit ...
korv_script_test(refedit_xref STATUS 0 CLEAN rx_ext.dxf rx_two.dxf ARGS -s ${_cases}/refedit_xref.lsp)
# ... and the file written back, opened: its INSBASE and its entities' points.
korv_script_test(refedit_xref_check STATUS 0
  ARGS --no-modules rx_ext.dxf -e "(prin1 (getvar \"INSBASE\"))" -e "(progn (setq e (entnext)) (princ))"
       -e "(while e (print (list (cdr (assoc 0 (entget e))) (cdr (assoc 10 (entget e))) (cdr (assoc 11 (entget e))) (cdr (assoc 40 (entget e))))) (setq e (entnext e)))")
set_tests_properties(script_refedit_xref_check PROPERTIES DEPENDS script_refedit_xref)

# An external reference holding an object edited in place and checked in: the drawing keeps its
# application records and its objects ...
korv_script_test(refedit_xref_objects STATUS 0 CLEAN rxo_ext.dxf ARGS -s ${_cases}/refedit_xref_objects.lsp)
# ... and the external drawing, opened, keeps its object whole.
korv_script_test(refedit_xref_objects_check STATUS 0 ARGS rxo_ext.dxf -s ${_cases}/handle_repair_check.lsp)
set_tests_properties(script_refedit_xref_objects_check PROPERTIES DEPENDS script_refedit_xref_objects)

# Attribute lists, block scale, layer groups and stored layers through the script functions,
# with the stand-ins of the layer and dimension modules ...
korv_script_test(attr_lists_and_layers STATUS 0 CONFIG - ARGS ${_block_modules} -s ${_cases}/attr_lists_and_layers.lsp)
# ... their refusals; without the stand-ins the scale fails and "c:mvlklein" knows no layer.
korv_script_test(attr_lists_and_layers_errors STATUS 1 CONFIG -
  ARGS -e "(mvlal-al \"x\")" -e "(mvlal-al)" -e "(mvlal-tal 5)" -e "(mvlal-tal \"NOSUCH\")" -e "(mvlgetblockscale)"
       -e "(mvlgetblockscale '((\"COEF\" \"x\")))" -e "(mvlblk_chlaygrp '((\"LAYGRP\" \"G\")))"
       -e "(mvlattchg 5 1)" -e "(mvlattchg '((0 . \"LINE\")))" -e "(c:mvlklein)" -e "(princ \"still running\")")

# Block designations, blocks put into the table or attached, INSERT and XREF finished with
# Enter answers and a row block's position in its container, through a test module that hands
# the main module's plain functions to scripts; the block drawings are written by the run.
korv_script_test(block_designations STATUS 0 CONFIG - CLEAN bs_bolt.dwg bs_rows.dwg bs_xref.dwg
  ARGS -m korvm -m $<TARGET_FILE:korvtest_blockdesignation> -s ${_cases}/block_designations.lsp)

# mvlattchk1 as scripts call it: a block loaded from its file (its name in lower case on request,
# or the file named), there then; a missing file and arguments that do not parse answer nil.
korv_script_test(block_check_script STATUS 0 CONFIG - CLEAN ac_bolt.dwg ac_nut.dwg
  ARGS -m korvm -s ${_cases}/block_check_script.lsp)

# Entities out of nested block references (mvlb2e), the path matrix, points through a path and a
# block moved into the user system ...
korv_script_test(block_to_entity STATUS 0 CONFIG - ARGS -m korvm -s ${_cases}/block_to_entity.lsp)
# ... and their refusals; the run goes on.
korv_script_test(block_to_entity_errors STATUS 1 CONFIG -
  ARGS -e "(mvlb2e)" -e "(mvlb2e '((\"ELE\" 5)))" -e "(mvlb2etrafomat '((\"INVERS\" \"x\")))"
       -e "(mvlb2etrafomat '((\"BLOCKENT\" ((0 . \"LINE\") (2 . \"X\")))))" -e "(mvlblocktrans '((\"POINT\" (1 2 3))))"
       -e "(mvlb2etrans2ucs)" -e "(mvlb2etrans2ucs 5)" -e "(princ \"still running\")")

# Attribute values written into references and blocks inserted with attributes (given or
# dragged point, scale, rotation, keywords, prompts, the attribute dialog); the layer module's
# stand-in answers the layer requests. Their refusals: block_insertion_errors below.
korv_script_test(block_insertion STATUS 0 CONFIG - CLEAN bi_xref.dwg ARGS ${_block_modules} -s ${_cases}/block_insertion.lsp)

# Block lists placed by their container's layout, with the dimension module's drawing scale and
# the utility module's space switch: empty rows, continuation, columns, the base point dragged,
# a keyword, the space switched and given back.
set(_block_lists -s ${_cases}/block_lists_setup.lsp)
korv_script_test(block_lists STATUS 0 CONFIG -
  ARGS ${_block_modules} -m knvutil15 ${_block_lists} -s ${_cases}/block_lists.lsp)

# The title-block module's stand-in: its title service and data on two title blocks, and its
# default revision list placed in a frame by the block lists.
korv_script_test(title_blocks STATUS 0 CONFIG -
  ARGS ${_block_modules} -m knvutil15 -m $<TARGET_FILE:korvtest_title> -s ${_cases}/title_blocks.lsp)

# Without the layer module the blocks go on the layers they name (the insertion needs no layer
# module): the list is placed as with it.
korv_script_test(block_lists_neutral STATUS 0 CONFIG -
  ARGS -m korvm ${_block_lists} -e "(setq mark (entlast))"
       -e "(run (list (list \"NAME\" \"LST\") (list \"INS\" '(0.0 0.0 0.0)) (list \"TOLLIS\" '(((\"A\" \"1\"))))))"
       -e "(print (eq mark (entlast)))")

# Block lists refused (a cancel, bad keys, no head, no container, a malformed list) and a
# failing call that leaves the references it inserted before (a row block the container does
# not place fails after the head and the first row block).
korv_script_test(block_lists_errors STATUS 1 CONFIG -
  ARGS ${_block_modules} ${_block_lists}
       -e "(korv_answers \"^C\")" -e "(run (list (list \"NAME\" \"LST\") (list \"TOLLIS\" '(((\"A\" \"c\"))))))"
       -e "(run (list (list \"NAME\" \"LST\") (list \"INS\" '(0.0 0.0 0.0)) (list \"TOLLIS\" '(((\"A\" \"1\")) ((\"A\" \"2\")) ((\"A\" \"3\")))) (list \"NAMEEXT\" (list \"MVLTEST\" \"1\" '(-3 (\"MVLTEST_1\" (1000 . \"r1\"))) '(-3 (\"MVLTEST_1\" (1000 . \"r2\")))))))"
       -e "(run (list (list \"NAME\" \"NOHEAD\") (list \"INS\" '(0.0 0.0 0.0)) (list \"TOLLIS\" '(((\"A\" \"1\"))))))"
       -e "(run (list (list \"NAME\" \"FLAT\") (list \"INS\" '(0.0 0.0 0.0))))"
       -e "(run (list (list \"NAME\" \"NOSUCH\") (list \"INS\" '(0.0 0.0 0.0))))"
       -e "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))"
       -e "(run (list (list \"NAME\" \"LST\") (list \"LAST\" (entlast)) (list \"TOLLIS\" '(((\"A\" \"x\"))))))"
       -e "(mvlblocklisc '((\"INS\" (0 0 0))))" -e "(mvlblocklisc '((\"NAME\" \"LST\") (\"TOLLIS\" 5)))"
       -e "(setq mark (entlast))" -e "(run (list (list \"NAME\" \"GAP\") (list \"INS\" '(0.0 0.0 0.0)) (list \"TOLLIS\" '(((\"A\" \"1\"))))))"
       -e "(made-since mark)"
       -e "(princ \"\\nstill running\")")

# The attribute exchange's and the block insertion's refusals (bad arguments, no such block, an
# external reference given as a block and a block as a reference, malformed options).
korv_script_test(block_insertion_errors STATUS 1 CONFIG -
  ARGS ${_block_modules} -e "(mvlalexchg)" -e "(mvlalexchg '((\"ENAME\" 5)))" -e "(mvlalexchg '((\"ATTRI\" 5)))"
       -e "(mvlalblockc)" -e "(mvlalblockc '((\"BLOCK\" \"NOSUCH\") (\"INS\" (0 0 0)) (\"ANG\" 0)))"
       -e "(mvlalblockc '((\"BLOCK\" \"*\") (\"ANG\" 0)))" -e "(mvlalblockc '((\"BLOCK\" \"ROW\") (\"SIZE\" \"x\")))"
       -e "(entmake '((0 . \"BLOCK\") (2 . \"XR\") (70 . 4) (10 0.0 0.0 0.0)))" -e "(entmake '((0 . \"ENDBLK\")))"
       -e "(entmake '((0 . \"BLOCK\") (2 . \"PLAIN\") (70 . 0) (10 0.0 0.0 0.0)))" -e "(entmake '((0 . \"ENDBLK\")))"
       -e "(mvlalblockc '((\"BLOCK\" \"XR\") (\"INS\" (0 0 0)) (\"ANG\" 0)))"
       -e "(mvlalblockc '((\"XREF\" \"PLAIN\") (\"INS\" (0 0 0)) (\"ANG\" 0)))"
       -e "(mvlalblockc '((\"BLOCK\" \"PLAIN\") (\"INS\" (0 0 0)) (\"ANG\" 0) (\"SIZESYM\" ((\"COEF\" \"x\")))))"
       -e "(mvlalblockc '((\"BLOCK\" \"PLAIN\") (\"ANG\" 0) (\"OSWIZEX_PAR_SCL\" ((\"AUTOSNAP\" \"x\")))))"
       -e "(mvlalblockc '((\"XREF\" \"bi_none\") (\"INS\" (0 0 0)) (\"ANG\" 0)))" -e "(princ \"still running\")")

# Centre lines and crosses on the layer module's centre-line layers (the key by length, the
# overshoots, the standard layers and a layer group) ...
korv_script_test(symmetry_lines STATUS 0 CONFIG - ARGS ${_block_modules} -s ${_cases}/symmetry_lines.lsp)
# ... and their refusals; without the layer module nothing is drawn.
korv_script_test(symmetry_lines_errors STATUS 1 CONFIG -
  ARGS -m korvm -e "(mvlsymline)" -e "(mvlsymline '((\"PT1\" (0 0 0))))"
       -e "(mvlsymcross '((\"PTCEN\" (0 0 0)) (\"RAD\" \"x\")))" -e "(knsimplenote '((\"ARROWTYPE\" \"x\")))"
       -e "(mvlsymline '((\"PT1\" (0 0 0)) (\"PT2\" (5 0 0)) (\"OVERSHOOT\" 1.0)))"
       -e "(mvlsymcross '((\"PTCEN\" (0 0 0)) (\"RAD\" 2.0) (\"OVERSHOOT\" 1.0)))"
       -e "(princ (entlast))" -e "(princ \"still running\")")

# A cross set to a new radius gets its missing arms as members of its object ...
korv_script_test(symmetry_cross_edit STATUS 0 CONFIG - ARGS ${_block_modules} -s ${_cases}/symmetry_cross_edit.lsp)
# ... refused: a radius not above 0 or given as text, a line in no object, an erased arm, no arm;
# the cross stays as it was.
korv_script_test(symmetry_cross_edit_errors STATUS 1 CONFIG -
  ARGS ${_block_modules}
       -e "(setq a (mvlsymcross '((\"PTCEN\" (0.0 0.0 0.0)) (\"RAD\" 5.0) (\"OVERSHOOT\" 1.0))) n (length a))"
       -e "(progn (mvlobjcollectc (list (list \"SS\" (ssadd (car a))) '(\"SORT\" \"LOW\"))) (entdel (cadr a)) n)" -e "(mvleditsymcross 0.0 (car a))" -e "(mvleditsymcross -3.0 (car a))"
       -e "(mvleditsymcross 5.0 (caddr a))" -e "(mvleditsymcross 5.0 (cadr a))" -e "(mvleditsymcross 5.0)"
       -e "(mvleditsymcross \"5\" (car a))" -e "(mvleditsymcross 5.0 (car a) 1)"
       -e "(princ (mapcar '(lambda (e) (cdr (assoc 11 (entget e)))) (list (car a) (caddr a))))")

# A symmetry axis picked or given by two points ...
korv_script_test(symbol_selection STATUS 0 CONFIG - ARGS ${_block_modules} -s ${_cases}/symbol_selection.lsp)
# ... bad options refused, a cancelled pick.
korv_script_test(symbol_selection_errors STATUS 1 CONFIG -
  ARGS ${_block_modules} -e "(mvlsymsel \"D\" \"x\")" -e "(mvlsymsel \"PR\" 3)" -e "(mvlsymsel '((\"ALLOW_RTNONE\" 5)))"
       -e "(mvlsymsel '((\"STPOINT_OSWIZEX_PAR\" ((\"AUTOSNAP\" \"x\")))))"
       -e "(korv_answers \"^C\")" -e "(mvlsymsel)" -e "(princ \"still running\")")

# Item numbers of older releases read back from their extended data. Refused: no entity, an
# unknown keyword, a malformed matrix, a block handle naming nothing; a cancelled pick; the script
# goes on.
korv_script_test(item_numbers STATUS 0 CONFIG - ARGS ${_block_modules} -s ${_cases}/item_numbers.lsp)
korv_script_test(item_numbers_errors STATUS 1 CONFIG -
  ARGS -m korvm -e "(regapp \"MAVREN_MVLHINW_13\")"
       -e "(entmake '((0 . \"LWPOLYLINE\") (90 . 2) (10 0.0 0.0) (10 1.0 1.0) (-3 (\"MAVREN_MVLHINW_13\" (1000 . \"TYPE\") (1070 . 1) (1000 . \"INSERTHANDLE\") (1005 . \"FFFFF\")))))"
       -e "(mvlzi_read_xdata (list (list \"ENAME\" (entlast))))" -e "(mvlzi_read_xdata)"
       -e "(mvlzi_read_xdata '((\"BOGUS\" 1)))" -e "(mvlzi_read_xdata (list (list \"ENAME\" (entlast)) '(\"MATRIX\" ((1 0 0))))))"
       -e "(mvlzi_read_xdata '((\"ENAME\" \"x\")))" -e "(korv_answers \"^C\")" -e "(mvlzi_read_xdata '((\"SELECT\" T)))"
       -e "(princ \"still running\")")

# The wrappers of host commands driven by script (mvlerase ... mvlinsert) with queued answers,
# cancels and U after each ...
korv_script_test(command_wrappers STATUS 0 CONFIG - CLEAN cw_whole.dwg cw_block.dwg cw_objects.dwg WB2.dwg
  ARGS ${_block_modules} -s ${_cases}/command_wrappers.lsp)
# ... the files mvlwblock wrote pass ezdxf's audit and hold what was written ...
add_test(NAME script_command_wrappers_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/command_wrappers_check.py ${_work})
set_tests_properties(script_command_wrappers_ezdxf PROPERTIES DEPENDS script_command_wrappers TIMEOUT 120)
# ... the written block opens again in korv with its first and last entity ...
korv_script_test(command_wrappers_reopen STATUS 0 ARGS cw_block.dwg -e "(princ (mapcar '(lambda (e) (cdr (assoc 0 (entget e)))) (list (entnext) (entlast))))")
set_tests_properties(script_command_wrappers_reopen PROPERTIES DEPENDS script_command_wrappers)
# ... and the wrappers' refusals of bad arguments.
korv_script_test(command_wrappers_errors STATUS 1 CONFIG -
  ARGS ${_block_modules} -e "(mvlerase \"x\")" -e "(mvlerase (entlast) (entlast))" -e "(mvlrotcmd '((\"BASEPT\" \"x\")))"
       -e "(mvlcopy '((\"BASEPT\" 1.0)))" -e "(mvlcopy '((\"TRANS\" \"x\")))" -e "(mvlcopy '((\"SS\" \"x\")))"
       -e "(mvlblock '((\"INS\" 5)))" -e "(mvlwblock '((\"FILE\" 5)))" -e "(mvlinsert '((\"SIZE\" \"x\")))"
       -e "(mvlinsert '((\"ANG\" (1 2))))" -e "(princ \"done\")")

# The array wrapper over a table of cases (copies counted and located, the answers ARRAY took) ...
korv_script_test(array_wrapper STATUS 0 CONFIG - ARGS -s ${_cases}/array_wrapper.lsp)
# ... and its refusals of bad arguments.
korv_script_test(array_wrapper_errors STATUS 1 CONFIG -
  ARGS -e "(mvlarraycmd '((\"DR\" \"x\")))" -e "(mvlarraycmd '((\"CEN\" 5)))" -e "(mvlarraycmd '((\"ITEMS\" 1.5)))"
       -e "(mvlarraycmd 5)" -e "(princ \"done\")")

# External references, zone objects and paper-space selection on a sheet: a layout of three
# viewports (two inside the frame block FRAME), a reference-like block REF with dependent layers
# and a nested block, BOLT references in model space.
set(_sheet ${KORV_SOURCE_DIR}/tests/data/dxf/sheet_layout.dxf)

# External references (with the layer module's stand-in): the nested line picked out as a copy
# on a local layer made for it, an ordinary line as itself, a cancelled pick; the refusals.
korv_script_test(sheet_references STATUS 1
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> ${_sheet} -s ${_cases}/sheet_references.lsp -e "(mvlxrefadd)"
       -e "(prin1 (= before (sslength (ssget \"_X\"))))"
       -e "(korv_answers '(114.0 10.0 0.0) \"^C\")" -e "(mvlxrefadd given)"
       -e "(prin1 (list (sslength given) (= before (sslength (ssget \"_X\")))))"
       -e "(mvlxrlay 5)" -e "(mvlxrefnam '((\"ENT\" 5)))" -e "(mvlxrefadd 5)")

# Zone objects (a border, a text, a viewport): members read back from the object and from a
# member, an erased member left out, an update; bad types refused; saved ...
korv_script_test(sheet_zones STATUS 1 CLEAN sheet_zones.dxf
  ARGS -m korvm ${_sheet} -s ${_cases}/sheet_zones.lsp -o sheet_zones.dxf
       -e "(mvlzoocol (list '(\"TYP\" 4) (list \"DBOR\" link) ucs))" -e "(prin1 (mvlzooobj link))"
       -e "(mvlzoocol '((\"TYP\" 1) (\"UCS\" (0 0 0))))" -e "(mvlzoocol 5)" -e "(mvlzooxd 5)" -e "(mvlzooobj \"x\")"
       -e "(mvlzoostamp 1)")
# ... and a member's zone object read from the reopened drawing.
korv_script_test(sheet_zones_reopened STATUS 0
  ARGS -m korvm sheet_zones.dxf -e "(prin1 (mvlzooobj (ssname (ssget \"_X\" '((0 . \"LINE\") (10 5.0 0.0 0.0))) 0)))")
set_tests_properties(script_sheet_zones_reopened PROPERTIES DEPENDS script_sheet_zones)

# Paper-space selection through the frame's viewports into model space, and its refusals.
korv_script_test(sheet_selection STATUS 1
  ARGS -m korvm ${_sheet} -s ${_cases}/sheet_selection.lsp -e "(mvlpmssget '((\"SDF\" \"x\")))"
       -e "(mvlpmssget (list (list \"SDF\" (ssname (ssget \"_X\" '((0 . \"TEXT\"))) 0))))" -e "(mvlpmssget 5)"
       -e "(mvlpmssget '((\"OFLAG\" \"x\")))" -e "(mvlpmmvsset 1)" -e "(mvlpmmvsget nil)")

# Drafting objects of one type on the sheet ("OFLAG" 1): the whole drawing, the frame in paper
# space and through its viewports; a complex object stands in the set as a member, a simple one
# as itself.
korv_script_test(sheet_object_selection STATUS 0
  ARGS -m korvm ${_sheet} -s ${_cases}/sheet_object_selection.lsp)

# Drawings to attach as external references: layers, a linetype, a text style, a block,
# polylines; the second with its HIDDEN layer of another colour (written for a reload).
korv_script_test(xref_part_v1 STATUS 0 CLEAN xd_part_v1.dxf
  ARGS --no-modules -s ${_cases}/xref_part.lsp -o xd_part_v1.dxf)
korv_script_test(xref_part_v2 STATUS 0 CLEAN xd_part_v2.dxf
  ARGS --no-modules -e "(setq hidden-colour 1)" -s ${_cases}/xref_part.lsp -o xd_part_v2.dxf)

# XREF and -XREF typed (piped lines answer them): Attach with its placement, Reload; another
# option and a name that is no reference refused with a message.
korv_script_test(xref_typed STATUS 0 ARGS --no-modules --stdin ${_cases}/xref_typed.txt)
set_tests_properties(script_xref_typed PROPERTIES DEPENDS script_xref_part_v1)

# An attached drawing's layers, linetype, text style and block as symbols dependent on the
# reference (kept through a reload); segments of its polylines, one level and nested, and of the
# drawing's own picked out with mvlxrefadd; saved ...
korv_script_test(xref_dependent STATUS 0 CLEAN xd_part.dxf xd_host.dxf
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/xref_dependent.lsp -o xd_host.dxf)
set_tests_properties(script_xref_dependent PROPERTIES DEPENDS "script_xref_part_v1;script_xref_part_v2")
# ... and reopened: the dependent symbols and the reference's entities on them kept.
korv_script_test(xref_dependent_check STATUS 0
  ARGS --no-modules xd_host.dxf -s ${_cases}/xref_dependent_check.lsp)
set_tests_properties(script_xref_dependent_check PROPERTIES DEPENDS script_xref_dependent)

# A drawing that holds an external reference of its own (a copy of the first part drawing) ...
korv_script_test(xref_nested_outer STATUS 0 CLEAN xn_ref.dxf xn_outer.dxf
  ARGS --no-modules -s ${_cases}/xref_nested_outer.lsp -o xn_outer.dxf)
set_tests_properties(script_xref_nested_outer PROPERTIES DEPENDS script_xref_part_v1)
# ... attached: the nested reference keeps its symbols under its own name, the outer drawing's
# take its name; a pick in the nested one makes the local layer of the one prefix stripped.
korv_script_test(xref_nested STATUS 0 CLEAN xn_host.dxf
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/xref_nested.lsp)
set_tests_properties(script_xref_nested PROPERTIES DEPENDS script_xref_nested_outer)

# A plain block of the nested reference's name: the nested block and its symbols take one prefix.
korv_script_test(xref_nested_prefix STATUS 1
  ARGS -m korvm -m $<TARGET_FILE:korvtest_layer> -s ${_cases}/xref_nested_prefix.lsp -e "(mvlxrefadd)"
       -e "(show \"layers\" (names \"LAYER\"))")
set_tests_properties(script_xref_nested_prefix PROPERTIES DEPENDS script_xref_nested_outer)

# The drawing opened reads its references from their files, nested ones too (xn_ref.dxf went
# back to its HIDDEN of colour 3 after the save, which stored 1) ...
korv_script_test(xref_nested_open STATUS 0
  ARGS --no-modules xn_host.dxf -e "(prin1 (cdr (assoc 62 (tblsearch \"LAYER\" \"xn_ref|HIDDEN\"))))")
set_tests_properties(script_xref_nested_open PROPERTIES DEPENDS script_xref_nested)
# ... and ezdxf audits the saved drawing.
add_test(NAME script_xref_nested_ezdxf COMMAND /usr/bin/python3 ${_cases}/xref_nested_check.py ${_work}/xn_host.dxf)
set_tests_properties(script_xref_nested_ezdxf PROPERTIES DEPENDS script_xref_nested TIMEOUT 120)
