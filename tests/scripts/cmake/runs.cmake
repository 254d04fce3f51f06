# The program's runs: a drawing and scripts given on the command line, piped lines, undo within
# a run, the exit status, and the developer scripts around the program.

# scripts/fuzz with stand-ins for its build and its targets: the jobs it builds with, its verdict.
add_test(NAME scripts_fuzz COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_script_test.py ${KORV_SOURCE_DIR})
set_tests_properties(scripts_fuzz PROPERTIES TIMEOUT 120)

# The example's report script on the example drawing: its entities with their layers, TEXTSIZE
# and CLAYER.
korv_script_test(bracket_report STATUS 0
  ARGS --no-modules ${_example} -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp)

# Variables, an entity made, one erased by ERASE and an UNDO bracket, saved with -o ...
korv_script_test(edit_and_save STATUS 0
  ARGS --no-modules ${_example} -s ${_cases}/edit_and_save.lsp -o edited.dxf)
# ... the saved drawing reopened shows the report of the changes.
korv_script_test(edit_and_save_check STATUS 0
  ARGS --no-modules edited.dxf -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp)
set_tests_properties(script_edit_and_save_check PROPERTIES DEPENDS script_edit_and_save)

# Faulty expressions (unbalanced, an unknown function, a wrong argument, a prompt and commands
# with nothing to answer them, an unknown command) each report their error and the run goes on:
# later expressions, the script and the save still run, and the run ends with status 1 ...
korv_script_test(bad_input STATUS 1
  ARGS --no-modules ${_example} -e "(+ 1" -e "(no-such-function 1)" -e "(+ 1 \"a\")"
       -e "(getpoint \"Pick: \")" -e "(command \"_.NOSUCHCMD\")"
       -e "(command \"_.UNDO\")" -e "(+ 1 2)" -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp -o after_errors.dxf)
# ... the saved drawing is the example unchanged.
korv_script_test(bad_input_check STATUS 0
  ARGS --no-modules after_errors.dxf -s ${KORV_SOURCE_DIR}/examples/bracket_report.lsp)
set_tests_properties(script_bad_input_check PROPERTIES DEPENDS script_bad_input)

# A drawing that does not exist: nothing runs, status 1.
korv_script_test(missing_drawing STATUS 1
  ARGS --no-modules no_such_drawing.dxf -e "(princ 1)")

# Lines piped to korv: expressions, comments (inline and over two lines), typed commands with
# their options, and an unknown command.
korv_script_test(commands_from_stdin STATUS 0
  ARGS --no-modules --stdin ${_cases}/commands_from_stdin.txt)

# Piped lines answer the prompts of the commands they start (a script's input: its coordinates
# snap) ...
korv_script_test(answers_from_stdin STATUS 0
  ARGS --no-modules --stdin ${_cases}/answers_from_stdin.txt)
# ... with -e the prompts answer cancel and the lines are not read.
korv_script_test(answers_not_from_stdin_with_e STATUS 1
  ARGS --no-modules --stdin ${_cases}/answers_from_stdin.txt
       -e "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))"
       -e "(command \"_.COPY\" \"_L\" \"\")" -e "(princ (sslength (ssget \"X\")))")

# U in a script file takes back one top-level expression, as between -e expressions.
korv_script_test(undo_in_script STATUS 0
  ARGS --no-modules -s ${_cases}/undo_in_script.lsp)

# Undo: a bracketed edit (geometry, extended data, an erased and a new entity) taken back; the
# saved drawing holds the entities as they were before it. By U ...
set(_undo_steps -s ${_cases}/undo_lib.lsp -s ${_cases}/undo_setup.lsp)
korv_script_test(undo_u STATUS 0
  ARGS ${_example} ${_undo_steps} -s ${_cases}/undo_bracket.lsp -e "(command \"_.U\")"
       -e "(undo-check)" -o undone_u.dxf)
# ... its saved drawing reopened ...
korv_script_test(undo_u_check STATUS 0
  ARGS --no-modules undone_u.dxf -s ${_cases}/undo_lib.lsp -e "(undo-report)")
set_tests_properties(script_undo_u_check PROPERTIES DEPENDS script_undo_u)
# ... by UNDO Back to a mark ...
korv_script_test(undo_back STATUS 0
  ARGS ${_example} ${_undo_steps} -e "(command \"_.UNDO\" \"_M\")" -s ${_cases}/undo_bracket.lsp
       -e "(command \"_.UNDO\" \"_B\")" -e "(undo-check)" -o undone_back.dxf)
# ... its saved drawing reopened.
korv_script_test(undo_back_check STATUS 0
  ARGS --no-modules undone_back.dxf -s ${_cases}/undo_lib.lsp -e "(undo-report)")
set_tests_properties(script_undo_back_check PROPERTIES DEPENDS script_undo_back)

# The README's example, run as a new user runs it: from the top of the source tree, with the
# modules that korv loads by default.
korv_script_test(readme_example STATUS 0 IN ${KORV_SOURCE_DIR} README)

# A word typed at the command line, or given to command, that names no host command runs the
# script function C:WORD; its prompts take the answers that follow it. The one that fails
# (broken) fails the run, as its call as an expression would, after the lines that follow it.
korv_script_test(script_commands STATUS 1
  ARGS --no-modules ${_example} --stdin ${_cases}/script_commands.txt)

# An output file that cannot be written is refused before anything runs.
korv_script_test(output_refused STATUS 1
  ARGS --no-modules ${_example} -o no_such_folder/out.dxf -e "(princ \"ran\")")

# Typed text that is not UTF-8 is read as Windows-1252, with one warning.
korv_script_test(typed_text_encoding STATUS 0
  ARGS --no-modules --stdin ${_cases}/typed_text_encoding.txt)

# A module's command shows its prompts as the host's commands do: typed (here piped), and run by
# command while CMDECHO is 1; run by command with CMDECHO 0 it shows none.
korv_script_test(module_command_prompts STATUS 0 ARGS --stdin ${_cases}/module_command_prompts.txt)

# LINE left open by a script's command call is cancelled at its next prompt and keeps the
# segments drawn; one U takes them back.
korv_script_test(line_left_open STATUS 1
  ARGS --no-modules -s ${_cases}/line_left_open.lsp -e "(princ (sslength (ssget \"X\" '((0 . \"LINE\")))))"
       -e "(command \"_.U\")" -e "(princ (ssget \"X\"))")

# Cursor samples move the cursor and draw the rubber bands of point inputs into the graphics
# log; a sample is no answer, so a prompt with nothing else queued is cancelled.
korv_script_test(input_samples STATUS 1
  ARGS --no-modules -s ${_cases}/input_samples.lsp -e "(korv_answers '(\"MOVE\" 1 1))"
       -e "(getpoint '(0 0) \"\\nPoint: \")" -e "(korv_answers '(\"MOVE\" 1))" -e "(princ \"\\nstill running\")")

# scripts/korv itself: a run after a build starts the program without building, and any change to
# the tree sends the next run through the build (on a small checkout of the test's own).
add_test(NAME script_korv_warm_start
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/warm_start_test.py ${KORV_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/warm_start)
set_tests_properties(script_korv_warm_start PROPERTIES TIMEOUT 300)
