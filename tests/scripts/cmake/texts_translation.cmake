# Texts: translation of original files, the translation's functions and the drawing translation
# by dictionaries, and formula blocks.

# Translation of original files: dialog and plain targets, the options and every result code; the
# protocol goes to the temporary path.
korv_script_test(ori2lan STATUS 0 ARGS -s ${_cases}/ori2lan.lsp)
set_tests_properties(script_ori2lan PROPERTIES ENVIRONMENT "${_tmp_path}")

# The translation's script functions: texts translated (markers, placeholders with typed
# arguments, message references) and entities' texts made translatable, saved ...
korv_script_test(translation_functions STATUS 0 CLEAN translated.dxf CONFIG -
  ARGS -s ${_cases}/translation_functions.lsp -o translated.dxf)
# ... their translation records read again from the saved drawing, and a stored source form
# translated again ...
korv_script_test(translation_functions_reopen STATUS 0 CONFIG -
  ARGS translated.dxf -s ${_cases}/translation_functions_reopen.lsp)
set_tests_properties(script_translation_functions_reopen PROPERTIES DEPENDS script_translation_functions)
# ... and the calls the translation functions refuse; the run goes on.
korv_script_test(translation_function_errors STATUS 1
  ARGS -e "(mvltra_ttranslate \"%d%d%d\" 1 2 3)" -e "(mvltra_translate 5)" -e "(mvltra_ttranslate)"
       -e "(mvltra_translate \"a\" \"b\")" -e "(mvltra_ttranslate 5 1)" -e "(princ \"still running\")")

# knvtra translates a drawing by dictionaries the script writes: the user's over the system's,
# normalised and captured matches, attributes and prompts of a block used twice, keep source and
# the way back, a user's edit, bad options; the languages as they were afterwards.
korv_script_test(translation_run STATUS 0 CLEAN mvltrau.mld named.mld translated_run.dxf CONFIG -
  ARGS -s ${_cases}/translation_run.lsp -o translated_run.dxf)

# A multi-line text whose translation is longer than it takes keeps its text, counted as not
# translated (in a folder of its own: no other case's dictionaries).
file(MAKE_DIRECTORY ${_work}/translation_long)
korv_script_test(translation_run_long STATUS 0 IN ${_work}/translation_long CONFIG -
  ARGS -s ${_cases}/translation_run_long.lsp)

# Reopened: the drawing's texts are in German, the current language English: the notice names both.
korv_script_test(translation_run_reopen STATUS 0 CONFIG -
  ARGS translated_run.dxf -e "(princ (cdr (assoc \"TRANSSETTINGS\" (knvlistdwgsettings))))")
set_tests_properties(script_translation_run_reopen PROPERTIES DEPENDS script_translation_run)

# A drawing made without online translation: the run says so before its first conversion.
korv_script_test(translation_run_first STATUS 0 CONFIG -
  ARGS ${_example} -e "(mvlcfgset \"mvl@Paths\" \"MldPath\" \"translation_run_first.tmp/\")"
       -e "(knvtra '((\"SRCLANG\" \"DEU\") (\"DSTLANG\" \"ENU\") (\"WARN\" nil)))")

# A dictionary's entry 0 ends its search; dictionaries that cannot be read are reported once
# each on the command line of the batch run.
korv_script_test(translation_entry_zero STATUS 0 CONFIG -
  ARGS -s ${_cases}/translation_entry_zero.lsp)

# knlangconv and knvtra driven through the language-conversion, options, new-pair and
# unknown-text dialogs by queued dialog steps, file and folder answers.
korv_script_test(translation_dialogs STATUS 0 CONFIG -
  ARGS -s ${_cases}/translation_dialogs.lsp)

# knlangtext with its dialog driven: a dictionary added, texts chosen by number and by wording
# and placed, a cancel that places nothing. The dictionaries are those of the case's own folder,
# where its configuration points.
korv_script_test(dictionary_text STATUS 1 CONFIG - CLEAN dictionary_text_own.mld
  ARGS -s ${_cases}/dictionary_text.lsp
       -e "(progn (terpri) (print-log) (show \"nothing placed\" (equal (entlast) before)) (princ))")

# The translation options from the language-conversion dialog: a preset taken from the sibling
# module and then cancelled, and a project name longer than any fixed buffer kept whole after OK.
korv_script_test(translation_options STATUS 0 CONFIG -
  ARGS -s ${_cases}/translation_options.lsp)

# mvlformel refuses what is no selection set, "n" or formula block reference; with nothing queued
# the reference's dialog and the definition loop are cancelled, and a set without fields says so.
korv_script_test(formula_refusals STATUS 1 CONFIG -
  ARGS ${KORV_SOURCE_DIR}/tests/data/dxf/formula_block.dxf -e "(mvlformel)" -e "(mvlformel 1)" -e "(mvlformel \"x\")"
       -e "(mvlformel \"n\" 1)" -e "(mvlformel (entlast))" -e "(mvlformel (entnext))" -e "(mvlformel \"n\")"
       -e "(mvlformel (ssget \"X\"))" -e "(princ \"still running\")")

# Formula blocks through their dialogs, with queued dialog steps and answers.
korv_script_test(formula_dialogs STATUS 0 CONFIG -
  ARGS ${KORV_SOURCE_DIR}/tests/data/dxf/formula_block.dxf -s ${_cases}/formula_dialogs.lsp)

# Formula blocks defined in the drawing: a block of 12 fields evaluated over two pages with a
# picked distance, the check of field definitions (a missing field defined and placed, a
# cancelled check listing its findings), the definition loop; the dialogs' lists in the log.
korv_script_test(formula_definitions STATUS 0 CONFIG - ARGS -s ${_cases}/formula_definitions.lsp)

# Values wider than a field: written in exponent form in the digits that read back as them, or
# refused naming the field; a reference whose attribute holds 35 digits is refused, its attribute
# as it was.
korv_script_test(formula_wide_values STATUS 1 CONFIG -
  ARGS -s ${_cases}/formula_wide_values.lsp -e "(mvlformel wide)" -e "(print (attrs wide))")

# The definition loop answered from piped lines: an expression typed at its prompt is refused
# once; after result lines are made, or their dialog is cancelled, Enter takes the default End.
korv_script_test(formula_loop STATUS 0 CONFIG - ARGS --stdin ${_cases}/formula_loop.txt)
