# The host's own commands driven by scripts and piped lines, and the drawings they make as ezdxf
# reads them.

# The host's MOVE, ROTATE and SCALE transform a selection; REDRAW repaints.
korv_script_test(host_transform_commands STATUS 0 ARGS --no-modules -s ${_cases}/host_transform_commands.lsp)

# The recording commands (MLINE, REGION) note what they take in the command log, the drawing
# commands (XLINE) each answer they took; COPY copies through the deep clone and moves the copies.
korv_script_test(host_recording_commands STATUS 0 ARGS --no-modules -s ${_cases}/host_recording_commands.lsp)

# The host's drawing commands, driven with command arguments and queued answers ...
korv_script_test(host_drawing_commands STATUS 0 CLEAN host_drawing_commands.dxf
  ARGS --no-modules -s ${_cases}/host_drawing_commands.lsp -o host_drawing_commands.dxf)
# ... the saved drawing opens in ezdxf with a clean audit ...
add_test(NAME script_host_drawing_commands_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/host_drawing_commands_check.py ${_work}/host_drawing_commands.dxf)
set_tests_properties(script_host_drawing_commands_ezdxf PROPERTIES DEPENDS script_host_drawing_commands TIMEOUT 120)
# ... and renders with LibreCAD (skipped without it).
add_test(NAME script_host_drawing_commands_librecad
         COMMAND /usr/bin/python3 ${_cases}/librecad_render.py ${_work}/host_drawing_commands.dxf ${_work})
set_tests_properties(script_host_drawing_commands_librecad PROPERTIES
  DEPENDS script_host_drawing_commands TIMEOUT 300 SKIP_RETURN_CODE 77)

# ZOOM and PAN, ZOOM Previous, 'ZOOM inside a prompt; the drawing saved ...
korv_script_test(host_view_commands STATUS 0 CLEAN host_view_commands.dxf
  ARGS --no-modules -s ${_cases}/host_view_commands.lsp -o host_view_commands.dxf)
# ... keeps the view: its centre and size when reopened.
korv_script_test(host_view_commands_check STATUS 0
  ARGS --no-modules host_view_commands.dxf -e "(print (list (getvar \"VIEWCTR\") (getvar \"VIEWSIZE\")))")
set_tests_properties(script_host_view_commands_check PROPERTIES DEPENDS script_host_view_commands)

# The host's block, copying, editing and dimensioning commands driven with command arguments and
# with queued answers (the shared helpers in host_command_lib.lsp): what each makes, one undo
# step each, refused input.
# BLOCK, INSERT, MINSERT and EXPLODE.
set(_host_lib -s ${_cases}/host_command_lib.lsp)
korv_script_test(host_block_commands STATUS 0 CLEAN hb_part.dxf
  ARGS --no-modules ${_host_lib} -s ${_cases}/host_block_commands.lsp)

# ARRAY, the write-outs (WBLOCK, the clipboard), INSERT of what they wrote, XREF, REFEDIT with
# REFCLOSE, LAYOUT and the grip hooks; copies keep their sources' extended data under new
# handles ...
korv_script_test(host_copy_commands STATUS 0 CLEAN hc_objects.dxf hc_part.dxf hc_whole.dxf hc_bad.dxf
  ARGS --no-modules ${_host_lib} -s ${_cases}/host_copy_commands.lsp)
# ... and the files written out pass ezdxf's audit and hold what was written.
add_test(NAME script_host_copy_commands_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/host_copy_commands_check.py ${_work})
set_tests_properties(script_host_copy_commands_ezdxf PROPERTIES DEPENDS script_host_copy_commands TIMEOUT 120)

# BHATCH as the hatching unit drives it: a user-defined and a named pattern, pauses answered from
# the queue while CMDACTIVE says the command waits; a point in no area, an unknown pattern, a
# large frame picked twice, the pattern list.
korv_script_test(host_hatch_command STATUS 0 ARGS --no-modules -s ${_cases}/host_hatch_command.lsp)

# PEDIT and MIRROR: the entities they change or make, one undo step each, refused input.
korv_script_test(host_edit_commands STATUS 0 ARGS --no-modules ${_host_lib} -s ${_cases}/host_edit_commands.lsp)

# The dimensioning commands and LEADER: the dimension, its measurement, its block; one undo
# step each, refused input.
korv_script_test(host_dim_commands STATUS 0 ARGS --no-modules ${_host_lib} -s ${_cases}/host_dim_commands.lsp)

# Every kind the drawing and editing commands make (a block with attribute definitions,
# references with attributes, exploded pieces, edited polylines, a mirrored copy, the five kinds
# of dimension, a leader) saved ...
korv_script_test(host_drawing_kinds STATUS 0 CLEAN host_drawing_kinds.dxf
  ARGS --no-modules ${_host_lib} -s ${_cases}/host_drawing_kinds.lsp -o host_drawing_kinds.dxf)
# ... and checked with ezdxf.
add_test(NAME script_host_drawing_kinds_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/host_drawing_kinds_check.py ${_work}/host_drawing_kinds.dxf)
set_tests_properties(script_host_drawing_kinds_ezdxf PROPERTIES DEPENDS script_host_drawing_kinds TIMEOUT 120)

# The transforming commands under ezdxf's eye, each run with the modules and without them.
foreach(_modules IN ITEMS with without)
  set(_option)
  if(_modules STREQUAL "without")
    set(_option --no-modules)
  endif()
  # Every transforming command over every kind the host reads, as one table: each entity where
  # the command's transform puts it (as ezdxf reads the saved drawing), its copy too for the
  # commands that copy, or named by the command and left as it was; the drawing's extents those
  # ezdxf measures; the command followed by U gives back the drawing as it was, dimensions'
  # pictures included. Kinds as other programs file them are among the rows (upside down, angle
  # 50, associative hatches, Z scale 0, justified texts). 29 runs of korv (measured on a shared,
  # loaded machine: 1 min 44 s without the modules, 35 s of processor time; 3 min 16 s with
  # them, 50 s). The drawing is made by cases/make_transform_kinds.py.
  add_test(NAME script_transform_kinds_${_modules}_modules
           COMMAND /usr/bin/python3 ${_cases}/transform_kinds_check.py $<TARGET_FILE:korv>
                   ${KORV_SOURCE_DIR}/tests/data/dxf/transform_kinds.dxf ${_work}/transform_kinds_${_modules} ${_option})
  # Dimensions through the edits: every edit taken back (U, REFCLOSE Discard, KNREFCLOSE under a
  # new name) gives back each dimension with its picture as it was; a dimension scaled measures
  # again.
  add_test(NAME script_dimension_pictures_${_modules}_modules
           COMMAND /usr/bin/python3 ${_cases}/dimension_pictures_check.py $<TARGET_FILE:korv>
                   ${_work}/dimension_pictures_${_modules} ${_option})
  set_tests_properties(script_transform_kinds_${_modules}_modules script_dimension_pictures_${_modules}_modules
                       PROPERTIES TIMEOUT 600)
  # Hatches and references as other programs file them (associative hatches, spline edges of
  # older versions, references of Z scale 0) under the transforming commands, checked with ezdxf.
  add_test(NAME script_other_programs_transform_${_modules}_modules
           COMMAND /usr/bin/python3 ${_cases}/other_programs_transform_check.py $<TARGET_FILE:korv>
                   ${_work}/other_programs_transform_${_modules} ${_option})
  set_tests_properties(script_other_programs_transform_${_modules}_modules PROPERTIES TIMEOUT 300)
  # The kinds that keep their points in their own coordinate system (solids, traces and 2D
  # polylines upside down, multiline texts whose angle is group 50) under the same commands and
  # EXPLODE, compared with ezdxf's transform of the source.
  add_test(NAME script_object_systems_${_modules}_modules
           COMMAND /usr/bin/python3 ${_cases}/object_systems_check.py $<TARGET_FILE:korv>
                   ${_work}/object_systems_${_modules} ${_option})
  set_tests_properties(script_object_systems_${_modules}_modules PROPERTIES TIMEOUT 300)
endforeach()

# A hatch's extents as its loops give them, curves whole: read, made by BHATCH, for ZOOM and the
# clipboard; checked with ezdxf.
add_test(NAME script_hatch_extents
         COMMAND /usr/bin/python3 ${_cases}/hatch_extents_check.py $<TARGET_FILE:korv> ${_work}/hatch_extents --no-modules)
set_tests_properties(script_hatch_extents PROPERTIES TIMEOUT 300)

# Piped commands checked with ezdxf: justifications taken at TEXT's first prompt and kept by
# MIRROR; MOVE, COPY and ERASE over a locked layer; another program's drawing with layer names,
# an ellipse and a group value the host would not write.
add_test(NAME script_text_and_layer_edits
         COMMAND /usr/bin/python3 ${_cases}/text_and_layer_edits_check.py $<TARGET_FILE:korv> ${_work}/text_and_layer_edits)
set_tests_properties(script_text_and_layer_edits PROPERTIES TIMEOUT 300)

# PURGE and -PURGE with the object reference purge after them; MSPACE refused.
korv_script_test(purge_mspace STATUS 0 ARGS -s ${_cases}/purge_mspace.lsp)

# Solid and region properties from the kernel on a drawing the host wrote; the framework's thread
# types set through the host's test face, a type out of range refused (nothing set).
korv_script_test(solid_props STATUS 1
  ARGS ${KORV_SOURCE_DIR}/tests/data/dxf/solid_region_line.dxf -s ${_cases}/solid_props.lsp
       -e "(korv_thread_types 5 0)" -e "(prin1 (korv_thread_types 2 2))" -e "(korv_solid_props \"x\")")

# Solids of XML part descriptions through the host's stand-in of the modules that call the
# bridge module for them: parts, ids, volumes, a refused document; saved ...
korv_script_test(solids_from_xml STATUS 0 CLEAN xml_solids.dxf
  ARGS -e "(progn (setq xmldir \"${KORV_SOURCE_DIR}/tests/data/xml\") (princ))" -s ${_cases}/solids_from_xml.lsp -o xml_solids.dxf)
# ... and the solids as the reopened drawing holds them.
korv_script_test(solids_from_xml_check STATUS 0
  ARGS xml_solids.dxf -s ${_cases}/solids_from_xml_check.lsp)
set_tests_properties(script_solids_from_xml_check PROPERTIES DEPENDS script_solids_from_xml)

# MSLIDE writes the current view as a slide file (the name typed under FILEDIA 0, ".sld" added);
# a folder that does not exist is refused.
korv_script_test(mslide STATUS 0 CLEAN mslide_view.sld
  ARGS --no-modules ${_example} -e "(setvar \"FILEDIA\" 0)"
       -e "(command \"_.MSLIDE\" \"mslide_view\")"
       -e "(princ (if (findfile \"mslide_view.sld\") \"\\nslide written\" \"\\nno slide\"))"
       -e "(command \"_.MSLIDE\" \"no_such_folder/x.sld\")")
