# Product-data management: the client stand-in (module pdmclient) drives the service and hears
# the host's events.

# The client stand-in drives the service. The first drawing of the run, left behind when the
# client made others current, has no changes: the modules' start-up in it is none of the user's.
korv_script_test(pdm_client STATUS 0 CLEAN pdm_vault.sqlite pdm_one.dwg pdm_two.dwg
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_client.lsp -e "(print \"not run after QUIT\")")
set_tests_properties(script_pdm_client PROPERTIES ENVIRONMENT KORV_PDM_VAULT=pdm_vault.sqlite)

# Expressions given with -e: create and open answer their drawings (each expression runs in the
# drawing current when it starts, with that drawing's variables: the answer is used in the same
# expression); the service's key map with its table number, which only table 0 has. The
# drawings it made hold nothing of the user's: none is named as dropped at the end.
korv_script_test(pdm_client_expressions STATUS 0 CONFIG -
  ARGS -m korvm -m pdmclient
       -e "(setq m (korv_pdm \"keyMap\"))"
       -e "(list (korv_pdm m \"put\" \"v1\" \"k1\") (korv_pdm m \"put\" \"v2\" \"k1\") (korv_pdm m \"put\" \"x\" \"k2\" 1))"
       -e "(list (korv_pdm m \"count\") (korv_pdm m \"count\" 0) (korv_pdm m \"count\" 1))"
       -e "(list (korv_pdm m \"get\" \"k1\") (korv_pdm m \"get\" \"k1\" 1) (korv_pdm m \"get\" \"k2\"))"
       -e "(list (korv_pdm m \"remove\" \"k1\" 1) (korv_pdm m \"remove\" \"k1\" 0) (korv_pdm m \"count\"))"
       -e "(list (setq d (korv_pdm \"create\" nil)) (korv_pdm \"lastError\") (korv_pdm d \"hasFileName\") (getvar \"DWGNAME\"))"
       -e "(list (setq o (korv_pdm \"open\" (list (list \"FILENAME\" \"${KORV_SOURCE_DIR}/examples/bracket.dxf\")))) (korv_pdm \"lastError\") (korv_pdm o \"hasFileName\") (getvar \"DWGNAME\"))")

# A second run on the same vault reads the first run's rows and opens a drawing the first saved.
korv_script_test(pdm_client_vault STATUS 0
  ARGS -m korvm -m pdmclient -e "(mapcar (quote cddr) (korv_pdm_vault \"datasets\"))"
       -e "(korv_pdm (korv_pdm \"open\" (quote ((\"FILENAME\" \"pdm_two.dwg\")))) \"hasFileName\")")
set_tests_properties(script_pdm_client_vault PROPERTIES DEPENDS script_pdm_client ENVIRONMENT KORV_PDM_VAULT=pdm_vault.sqlite)

# A drawing file is no vault: the stand-in does not load, the host runs on.
korv_script_test(pdm_client_foreign_vault STATUS 1
  ARGS -m korvm -m pdmclient -e "(print \"the host runs on\")")
set_tests_properties(script_pdm_client_foreign_vault PROPERTIES DEPENDS script_pdm_client ENVIRONMENT KORV_PDM_VAULT=pdm_one.dwg)

# No vault named: the run's own, in a private folder of its temporary folder, gone when the host
# has ended (nothing is left in the temporary folder).
korv_script_test(pdm_client_own_vault STATUS 0 CONFIG -
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_client_own_vault.lsp)
add_test(NAME script_pdm_client_own_vault_removed
         COMMAND /usr/bin/python3 -c "import os, sys; left = os.listdir(sys.argv[1]); print(left); sys.exit(1 if left else 0)"
                 ${_work}/pdm_client_own_vault.tmp)
set_tests_properties(script_pdm_client_own_vault_removed PROPERTIES DEPENDS script_pdm_client_own_vault)

# The client looks into a drawing with two layouts, a defined block and an attached reference,
# and hears the host: drawings made and opened outside its requests, its own open (with a mapped
# file name) and close, an in-place block edit of the drawing itself, which tells nothing.
korv_script_test(pdm_events STATUS 1 CONFIG - CLEAN pe_part.dxf pe_spare.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_events.lsp)

# An attached drawing edited in place: the client hears of the edit and may veto it (the host
# then refuses the edit), and the check-in tells it the referenced drawing was saved.
korv_script_test(pdm_events_xref STATUS 0 CONFIG - CLEAN pe_ext.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_events_xref.lsp)

# Components placed by the client stand-in from a small part file, one dragged by queued cursor
# samples, one attached as an external reference.
korv_script_test(pdm_components STATUS 0 CONFIG - CLEAN pc_part.dwg pc_frame.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_components.lsp)

# The client's commands and menus: a client menu item picked from the menu bar runs the command.
korv_script_test(pdm_menus STATUS 0 CONFIG - ARGS -m korvm -m pdmclient -s ${_cases}/pdm_menus.lsp
  -e "(progn (print (korv_pdm_events T)) (princ))"
  -e "(progn (print (list \"typed\" (command \"PDMOPEN\") (korv_pdm_events T))) (princ))"
  -e "(progn (print (list \"missing\" (korv_menu_pick \"Vault\" \"Close\"))) (princ))"
  -e "(progn (print (list \"removed\" (korv_pdm m \"removeMenu\" \"&Vault\") (korv_pdm m \"createMenu\" nil \"PdmVault\" \"&Vault\"))) (princ))"
  -e "(progn (princ (korv_menus)) (princ))")

# The client's data sets and the drawing's properties saved, read back after opening the drawing
# again ...
korv_script_test(pdm_drawing_data STATUS 0 CONFIG - ARGS -m korvm -m pdmclient -s ${_cases}/pdm_drawing_data.lsp)
# ... and the saved properties record read by ezdxf.
add_test(NAME script_pdm_drawing_data_ezdxf
         COMMAND /usr/bin/python3 ${_cases}/pdm_drawing_data_check.py ${_work}/pdd_props.dxf)
set_tests_properties(script_pdm_drawing_data_ezdxf PROPERTIES DEPENDS script_pdm_drawing_data TIMEOUT 120)

# The host's file commands as the client stand-in hears them, with queued dialog answers.
# NEW and OPEN: begin and end or cancelled, the file name mapped, the client cancelling in the
# dialog or naming the file.
korv_script_test(pdm_host_new_open STATUS 1 CONFIG - CLEAN po_a.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_host_new_open.lsp -e "(open-cancelled)" -e "(report)" -e "(rest)")

# QSAVE, SAVEAS and SAVE, typed and through the dialog: a veto in the save's start, the client
# naming the file or cancelling, the client's own saves.
korv_script_test(pdm_host_save STATUS 1 CONFIG - CLEAN ps_a.dxf ps_b.dxf ps_c.dxf ps_d.dxf ps_e.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_host_save.lsp -e "(saveas-cancelled)" -e "(report)" -e "(save-and-own)")

# Attaching drawings: XREF typed and XATTACH through the dialog, a veto at the attach's start
# (nothing attached), the catalog's insertion and its cancel.
korv_script_test(pdm_host_xref STATUS 1 CONFIG - CLEAN px_one.dxf px_two.dxf px_three.dxf px_four.dxf
  ARGS -m korvm -m pdmclient -m kncatalog -s ${_cases}/pdm_host_xref.lsp -e "(xref-vetoed)" -e "(rest)"
       -e "(catalog-cancelled)" -e "(report)")

# A block written out with -WBLOCK: the client hears only that the file was written, no save
# events of the written drawing.
korv_script_test(pdm_host_wblock STATUS 0 CONFIG - CLEAN pw_pin.dxf
  ARGS -m korvm -m pdmclient -s ${_cases}/pdm_host_wblock.lsp)
