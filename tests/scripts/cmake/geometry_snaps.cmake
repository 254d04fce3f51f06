# Geometry and snaps: object snaps and point filters at point prompts, the drawing's entity
# filters, the snap dialogs, and the measuring functions (boxes, intersections).

# Object snaps at point prompts: modes typed for one point ("_END", "_MID", "_CEN", "_NEA",
# "_NON"), a text that names no mode refused, and the running modes of OSMODE (off with 0x4000).
korv_script_test(osnap_overrides STATUS 0
  ARGS --no-modules -s ${_cases}/osnap_overrides.lsp)

# Object snaps inside block references (turned, scaled, nested) at LINE's point prompt, with the
# module's exclude-entities filter asked about them ("HATCH (2)", "SIMPLE WELD").
korv_script_test(osnap_block_references STATUS 0 CONFIG -
  ARGS -s ${_cases}/osnap_block_references.lsp)

# Running object snaps of the points a script gives to commands as the drawing changes: a chain
# of lines snapped end to end, ends erased, unerased, moved and the move undone, a block's
# definition changed under its reference.
korv_script_test(osnap_changing_drawing STATUS 0
  ARGS --no-modules -s ${_cases}/osnap_changing_drawing.lsp)

# The module's own snaps typed at a point prompt: the symmetry point (the base point mirrored
# about the line under the cursor) and the arc modes (radii and tangents of an arc).
korv_script_test(custom_snaps STATUS 0
  ARGS -s ${_cases}/custom_snaps.lsp)

# The drawing's entity filters made at a command's first point request and saved ...
korv_script_test(snap_filters STATUS 0 CLEAN snap_filters.dxf
  ARGS -s ${_cases}/snap_filters.lsp -o snap_filters.dxf)
# ... as ezdxf reads them from the saved drawing ...
add_test(NAME script_snap_filters_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/snap_filters_check.py ${_work}/snap_filters.dxf)
set_tests_properties(script_snap_filters_ezdxf PROPERTIES DEPENDS script_snap_filters TIMEOUT 120)
# ... kept through an open and a save without the modules ...
korv_script_test(snap_filters_without_module STATUS 0 CLEAN snap_filters_kept.dxf
  ARGS --no-modules snap_filters.dxf -e "(princ)" -o snap_filters_kept.dxf)
set_tests_properties(script_snap_filters_without_module PROPERTIES DEPENDS script_snap_filters)
# ... and the groups of each filter as the module reads them back from that copy.
korv_script_test(snap_filters_check STATUS 0
  ARGS snap_filters_kept.dxf -s ${_cases}/snap_filters_check.lsp)
set_tests_properties(script_snap_filters_check PROPERTIES DEPENDS script_snap_filters_without_module)

# Point requests with the Z-coordinate filter switched on by their snap settings: typed
# coordinates keep their height or are projected, and the settings end with the request.
korv_script_test(z_filter STATUS 0 CONFIG -
  ARGS -s ${_cases}/z_filter.lsp)

# The point filters directly and typed with "'" at other prompts (getpoint, COPY, the module's
# point input), the transparent snap commands and the cards they apply; arguments refused.
korv_script_test(point_filters STATUS 1 CONFIG -
  ARGS -s ${_cases}/point_filters.lsp -e "(c:knpsnapmid 1)")

# One cancel inside a point filter or 'ZOOM typed at LINE's or CIRCLE's prompt ends that command
# too (LINE keeps its segment): the lines after the cancel start at the command prompt.
korv_script_test(transparent_cancel STATUS 0 CONFIG - ARGS --stdin ${_cases}/transparent_cancel.txt)

# The object-snap wizard and the snap dialogs driven by queued dialog steps, with the wizard's
# dialog file generated in a folder of each run's own.
foreach(_case snap_wizard snap_dialogs)
  foreach(_f mavren.dd mavren.dat mvlposwz.dd mvlposwz.dat)
    configure_file(${KORV_SOURCE_DIR}/korvm/res/dcl/${_f} ${_work}/${_case}_dcl/${_f} COPYONLY)
  endforeach()
  korv_script_test(${_case} STATUS 0 CONFIG - CLEAN ${_case}_dcl/mvlposwz.dcl ${_case}_dcl/mavren.dcl
    ARGS -e "(mvlcfgset \"mvl@paths@dclpath\" \"${_case}_dcl/\")" -e "(mvlcfgset \"mvl@paths@?dclpath\" \"${_case}_dcl/\")"
         -s ${_cases}/${_case}.lsp)
endforeach()

# Boxes of entities, selection sets and blocks in the world, user and display systems, the
# quadrilateral test, a feature control frame's reference point; a block that holds a
# reference to itself is measured to an end.
korv_script_test(entity_boxes STATUS 0 CONFIG - ARGS -m korvm -s ${_cases}/entity_boxes.lsp)

# Intersections and points of the command-line functions (entity names or lists, repeated points
# kept or removed); CMDECHO, BLIPMODE and OSMODE as before after every call.
korv_script_test(intersection_points STATUS 0 CONFIG - ARGS -m korvm -s ${_cases}/intersection_points.lsp)

# Intersections and boxes of curves given in the coordinates of their normals (upside down,
# raised, standing): the saved drawing measured with ezdxf.
korv_script_test(upside_down_curves STATUS 0 CONFIG - CLEAN upside_down_curves.dxf
  ARGS -m korvm -s ${_cases}/upside_down_curves.lsp -o upside_down_curves.dxf)
add_test(NAME script_upside_down_curves_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/upside_down_curves_check.py ${_work}/upside_down_curves.dxf)
set_tests_properties(script_upside_down_curves_ezdxf PROPERTIES DEPENDS script_upside_down_curves TIMEOUT 120)

# The refusals of the intersection and box functions (wrong argument types, unreadable or erased
# entities, empty sets): each an error, the run goes on, CMDECHO, BLIPMODE and OSMODE as before.
korv_script_test(intersection_points_errors STATUS 1 CONFIG -
  ARGS -m korvm -e "(setq l (progn (entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0))) (entlast)))"
       -e "(setvar \"BLIPMODE\" 1)" -e "(mvlinten l)" -e "(mvlinten l 5)" -e "(mvlintel '(0 0 0) l)"
       -e "(mvlintel '(0 0 0) '(1 0 0) \"x\")" -e "(mvlisep l l)" -e "(mvlmidp 1)" -e "(mvlplep \"x\")"
       -e "(mvlplmdp nil)" -e "(mvlintpl 1 2)" -e "(mvlintpl l l \"x\")"
       -e "(list (getvar \"CMDECHO\") (getvar \"BLIPMODE\") (getvar \"OSMODE\"))"
       -e "(entdel l)" -e "(mvlinten l l)" -e "(mvlmidp l)" -e "(mvlintel '(0 0 0) '(1 0 0) l)"
       -e "(mvlentbox '((\"ELE\" 5) (\"TRANS\" 0)))" -e "(mvlentbox (list (list \"ELE\" l) '(\"TRANS\" 7)))"
       -e "(mvlentbox '((\"ELE\" ((8 . \"0\"))) (\"TRANS\" 0)))" -e "(mvlentbox '((\"ELE\" ((0 . \"POLYLINE\"))) (\"TRANS\" 0)))"
       -e "(mvlentbox '((\"ELE\" ((0 . \"INSERT\") (2 . \"NOSUCH\"))) (\"TRANS\" 0)))"
       -e "(mvlssbbox (list (list \"SS\" (ssadd)) '(\"TRANS\" 0)))" -e "(mvlssbbox '((\"TRANS\" 0)))"
       -e "(mvlblosize '((\"NAME\" \"NOSUCH\")))" -e "(mvlboxtest '((\"REC1\" ((0 0) (1 0) (1 1))) (\"REC2\" ((0 0) (1 0) (1 1) (0 1)))))"
       -e "(mvltolrrefp '((0 . \"LINE\")))" -e "(princ \"still running\")")
