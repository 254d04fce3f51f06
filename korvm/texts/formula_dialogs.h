// The dialogs and commands of formula blocks: the result dialog that evaluates a reference
// (generated for its number of fields), the field dialog that defines or edits one field and
// places it as an attribute definition, the check of a set of field definitions with its
// dialog, and the interactive definition loop.
//
// The dialogs live in "mvlform.dcl" of the application "mvl"; their texts are messages of the
// catalogue "mvlform".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvm/texts/formula_blocks.h"

// ---------------------------------------------------------------------------- typed values

// Message number of the catalogue "mvlform" ("" when it has none).
std::string mvl_form_text(int number);
// The text without leading and trailing blanks, tabs and line ends.
std::string mvl_form_trimmed(const char* text);

// Whether text is a number as fields take it: [-]digits[.digits][(E|e)[+|-]digits], 1 to 34
// characters.
bool mvl_form_is_number(const char* text);
// Checks the text of a value for a field: a number (else message 66 with the field and the
// text) that the field holds (at most 34 characters, else mvl_form_value_too_long). False with
// the message in error.
bool mvl_form_value_fits(const std::string& text, const char* field, std::string& error);
// The message of a value too long for the field, naming it.
std::string mvl_form_value_too_long(const char* field);
// A real as a field keeps it: round-trip precision, at most 34 characters.
std::string mvl_form_real_text(double value);
// Checks a value typed into a result row: trimmed, empty means "0", "!name" takes a script
// variable (a real, a short or long, or a string that is a number). The value into out (of
// MVL_FORM_VALUE_SIZE); false with the message (catalogue text with its arguments) in error.
bool mvl_form_check_value(const char* typed, const char* field, char* out, std::string& error);

// ---------------------------------------------------------------------------- result dialog

// The text of the generated result dialog "formel" for count fields: includes the dialog file
// of the folder, shows the heading, one row per field (at most 10), a toggle to choose the
// unknown in mode 0, and the paging buttons with more than 10 fields. Heading and folder are
// escaped for DCL (quote and backslash escaped, control characters dropped). False when the
// folder is longer than 512 characters once escaped.
bool mvl_form_result_dcl(int count, const char* heading, const char* folder, int mode, std::string& out);

// Runs the result dialog for count fields of the list and writes the values and the selected
// field's templates back into the attributes of the reference on acceptance. The block name is
// not used. 1 written back, 0 cancelled, -2 broken off, 7 the dialog could not be created, -3
// any other failure.
int mvl_fo_erg(int count, const char* heading, MvlFormField* list, const char* block, int mode,
               const kds_name reference);

// ---------------------------------------------------------------------------- field dialog

// Mode of the field dialog: edit an existing field, define a new one, define one whose name
// is preset and fixed.
enum : int { MVL_FORM_NEW = 0, MVL_FORM_EDIT = 1, MVL_FORM_NEW_NAMED = 2 };

// Runs "mvlform2" (full 1) or "mvlform3" (full 0) on the field; error (may be null) is shown
// at the start. 1 accepted, 0 cancelled, -2 broken off, -3 failure (also: no text style).
int mvl_form_dialog(int mode, int full, MvlFormField* field, const char* error);
// Places the field as a new attribute definition with the host's ATTDEF. 1, 5000 no point
// given, -5002 cancelled, 0 failure.
int mvl_form_create_attdef(MvlFormField* field);
// Dialog, placement and the field's "MVLFORM" data on the new attribute definition. 1 done, 0
// cancelled or no point given, -2 broken off, -3 failure.
int mvl_form_define_field(const char* error, int mode, int full, MvlFormField* field);
// Edits the field of an attribute definition in the full dialog (read 1: read it first) and
// writes the changes back. 1 accepted or cancelled, -3 when it is no field or writing fails,
// otherwise the dialog's status.
int mvl_form_edit_field(const kds_name attdef, MvlFormField* field, int read, const char* error);

// The checks of the field dialog, each false with the message in error: a name (upper-cased
// into the field), a value (into the field) and a formula over the field's name (into the
// field, as typed). A name changes an empty description or one equal to the old name; a
// formula one that is empty, equal to the name, or equal to the old formula.
bool mvl_form_take_name(MvlFormField* field, const char* typed, std::string& error);
bool mvl_form_take_value(MvlFormField* field, const char* typed, std::string& error);
bool mvl_form_take_formula(MvlFormField* field, const char* typed, std::string& error);
// A text template: false when it holds an odd number of double quotes.
bool mvl_form_template_fits(const char* text);

// ---------------------------------------------------------------------------- definition check

// One finding of the check: its text, the field it concerns ("*": none), the missing name
// ("*": none).
struct MvlFormFinding {
  std::string text;
  std::string owner;
  std::string missing;
};
inline constexpr size_t MVL_FORM_MOST_FINDINGS = 30;

// Checks the fields in the mode: names a formula uses exist, equal names carry equal formulas,
// the fields suit the mode, templates name fields; sets each field's valid flag. Findings
// (at most 30) into findings, the equal duplicates into *duplicates, mode 0's formulas that do
// not fit together into *misfits. 1; 7 when two fields of one name have different formulas; 0
// when a name list cannot be built. formulas (the number of fields with a formula) decides
// whether any formula exists.
int mvl_form_check(int formulas, MvlFormField* fields, int mode, std::vector<MvlFormFinding>& findings,
                   int* duplicates, int* misfits);
// 1 when every name any formula uses is a field without formula, else 0.
int mvl_form_all_inputs(const MvlFormField* fields);
// The check dialog over the field definitions of the selection set. 1 with *status 1
// (accepted, the marker added to the set), 0 (cancelled or nothing to check) or -2 (broken
// off); 0 with *status -3 on failure.
int mvl_form_check_dialog(int dialog, kds_name set, int* status);
// The marker reference at the origin with heading and mode; its entity into marker (may be
// null). 1, else 0.
int mvl_form_make_marker(const char* heading, int mode, kds_name marker);
// While *status is 4: picks a field definition and edits it.
void mvl_form_pick_edit(int* status, MvlFormField* fields);
// The definition loop of "n": new fields, edited fields and result lines. 1 with *status.
int mvl_form_new_definitions(int dialog, int* status);
