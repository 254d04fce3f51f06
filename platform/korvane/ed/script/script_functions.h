// The host's script functions that reach the database and the editor: entities, tables and
// dictionaries (lisp_db.cpp), system variables and commands (lisp_editor.cpp), user input and
// selection sets (lisp_input.cpp). Each unit hands its table to the interpreter, which defines
// them beside the language's own (see floor_hooks.cpp).
#pragma once

namespace kvlisp {
void registerDbBuiltins();
void registerEditorBuiltins();
void registerInputBuiltins();
}  // namespace kvlisp
