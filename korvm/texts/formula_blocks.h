// Formula blocks: blocks whose attribute definitions are formula fields, each with a name, a unit,
// a value and optionally a formula over the other fields of the block. A reference to the block
// carries the values as attribute texts.
//
// In the block definition:
//   field     an attribute definition whose tag (the field name) has at most 7 characters and
//             that carries "MVLFORM" data (written as "MAVREN_MVLFORM_13", read in any
//             version): 1000 unit, 1000 formula (empty for an input field), 1070 decimals 0..9,
//             1070 exponent flag (0 decimal, other scientific), 1070 trailing-zero mode 0..9,
//             1000 x 10 text templates ("" for an unused one). The prompt is the description,
//             the default value the value.
//   results   attribute definitions "RESULT0".."RESULT9", text only
//   marker    a reference to an empty anonymous block at the origin carrying "MVLFORM" data:
//             1000 heading (at most 39 characters), 1070 mode (1: every formula field is a
//             result of the input fields; 0: the formulas are one relation solved for the field
//             the draftsman chooses). Without a marker the mode is 0 and the heading empty.
// Texts read from a drawing are cut to the sizes of the field record, but for the numbers and
// formulas a cut would change: a field whose value or formula does not fit is not read.
//
// The script function (mvlformel arg) evaluates a formula block reference (an entity name),
// checks the field definitions of a selection set, or ("n") defines new fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/resbuf.h"

inline constexpr char MVL_FORM_XDATA_NAME[] = "MVLFORM";
inline constexpr char MVL_FORM_XDATA_SUFFIX[] = "13";
inline constexpr int MVL_FORM_TEXTS = 10;
inline constexpr size_t MVL_FORM_NAME_SIZE = 8;
inline constexpr size_t MVL_FORM_UNIT_SIZE = 15;
inline constexpr size_t MVL_FORM_VALUE_SIZE = 35;
inline constexpr size_t MVL_FORM_FORMULA_SIZE = 128;
inline constexpr size_t MVL_FORM_TEXT_SIZE = 2036;  // descriptions and expanded templates
inline constexpr size_t MVL_FORM_HEADING_SIZE = 40;
inline constexpr size_t MVL_FORM_STYLE_SIZE = 31;

// One field in memory (a block of the process heap, chained through next).
struct MvlFormField {
  char name[MVL_FORM_NAME_SIZE];             // upper case
  char unit[MVL_FORM_UNIT_SIZE];
  char value[MVL_FORM_VALUE_SIZE];           // as text; "0" for a new field
  char formula[MVL_FORM_FORMULA_SIZE];       // empty for an input field
  char description[MVL_FORM_TEXT_SIZE];      // the attribute prompt
  int16_t decimals;                          // 0..9
  int16_t exponent;                          // 0 decimal, other scientific
  int16_t trailing;                          // trailing-zero mode 0..9: 1 shown, 0 suppressed
  char* texts[MVL_FORM_TEXTS];               // heap templates, null when unused
  double rotation;                           // radians as read; a new field's as entered
  double height;
  char align;                                // '1' below the previous one, '0' at a point, 'x' none yet
  char style_index[MVL_FORM_VALUE_SIZE];     // position in the dialog's style list, as text
  char style[MVL_FORM_STYLE_SIZE];
  uint32_t justification;                    // 0..14, see mvl_form_justify_option
  int dialog;                                // the loaded dialog file
  int16_t valid;                             // 1 passed the definition check, 0 faulty
  kds_name entity;                           // the attribute definition read from
  MvlFormField* next;
};

// What another module reports with dispatcher message 1 when the draftsman has edited attribute
// definitions that may be formula fields (handled while the script variable "mvlformeditvar" is
// T). The check of the set stores its result here.
struct MvlFormEditMessage {
  char reserved[4];
  char kind;           // 'A' and 'X' are not for formula blocks
  kds_name selection;  // the edited attribute definitions
  int16_t result;
};

// Index of the justification (the attribute definition command's options): 0 start point, 1
// "_a", 2 "_f", 3 "_c", 4 "_m", 5 "_r", 6 "_tl", 7 "_tc", 8 "_tr", 9 "_ml", 10 "_mc", 11 "_mr",
// 12 "_bl", 13 "_bc", 14 "_br". The option of an index ("" for 0 and out of range), and the
// index of horizontal and vertical alignment groups 72 and 74 (0 for combinations without one).
const char* mvl_form_justify_option(uint32_t index);
uint32_t mvl_form_justify_index(int16_t horizontal, int16_t vertical);

// A new field into *out: empty, value "0", valid, justification 0, the text height of the
// current dimension style (2.5 without the dimension module); with check, align 'x' when the
// drawing holds no attribute definition, else '0'. 1, or 0 when out of memory.
int mvl_form_new_field(MvlFormField** out, int check);
// Releases the fields of the list and their templates.
void mvl_form_free_fields(MvlFormField* list);
// Fills the field from the attribute definition (tag, value, prompt, style, height, rotation,
// justification and the "MVLFORM" data) and remembers the entity; other (may be null) receives
// the entity, value, name, description and style too. 1; 0 when the entity or its data cannot be
// read, also when the value or the formula is longer than the field takes (never cut to another
// number or formula; a value says so, naming the field); -2 when a template cannot be copied.
int mvl_form_read_field(const kds_name attdef, MvlFormField* field, MvlFormField* other);
// Writes the field's "MVLFORM" data to the attribute definition and, against the field's earlier
// state old (null: every one), the default value, tag and prompt that changed. The writer's
// result: 1, or 0 on failure.
int mvl_form_write_field(const MvlFormField* field, const kds_name attdef, const MvlFormField* old);
// Whether the entity carries "MVLFORM" data.
bool mvl_form_has_data(const kds_name entity);
// The heading (of MVL_FORM_HEADING_SIZE, as stored) and mode (0 or 1) of a marker; heading and
// mode may be null. False when the entity carries no "MVLFORM" data.
bool mvl_form_read_marker(const kds_name entity, char* heading, int16_t* mode);
// The entity's list with its "MVLFORM" data replaced by values (taken over), into list for the
// caller to modify the entity with. The writer's result: 1, or 0 on failure.
int mvl_form_data_list(const kds_name entity, resbuf* values, KvRbChain& list);
// The fields of the block definition into *list (count into *count), with heading (of
// MVL_FORM_HEADING_SIZE, a message reference expanded) and mode from the marker; dialog is
// given to every field. 1; -2 when the block has no field; 0 when the block is missing or an
// entity cannot be read (or out of memory).
int mvl_form_read_block(const char* block, int dialog, int16_t* mode, MvlFormField** list, char* heading,
                        int* count);
// The value as display text by decimals, exponent and trailing mode, in exponent form at the
// same precision where the field's notation takes more than size - 1 characters (a number is
// never cut). 1, or 0 when no form fits or the value is no finite number (the buffer is then
// empty).
int mvl_form_format_value(const MvlFormField* field, char* buffer, size_t size);
// Expands a template (out of MVL_FORM_TEXT_SIZE): quoted parts literally, field names outside
// quotes replaced by their formatted values, unknown words dropped; a template without quotes
// as it stands. Without out it checks: the first word outside quotes that is longer than 7
// characters or names no field gives 0, the word (7 characters) in word (of
// MVL_FORM_NAME_SIZE, may be null). 1 otherwise.
int mvl_form_expand_text(const char* tmpl, const MvlFormField* fields, char* word, char* out);
// Replaces a heading that is a message reference, "(MV?MSG catalogue number)" (the catalogue in
// quotes or a script variable holding its name, the number as digits or a script variable), by
// the message of module "MV?"; "MVLCALCU" stands for "MAVREN13", its 15 and 16 for 215 and 216.
// A message that is not found is reported and the heading upper-cased. Line breaks are removed;
// the result is cut to size - 1. Other headings stay as they are.
void mvl_form_expand_heading(char* heading, size_t size);
// Formula fields first, each group in its old order.
void mvl_form_order_fields(MvlFormField** list);
// The fields of a formula block reference: its block's fields with the values of the
// reference's attributes ("NULLSTR" for an empty one), formula fields first, into *list, with
// count, heading, mode and the block name (of at least 256 characters). 1; 0 when the entity is
// no block reference or its block has no fields, and when an attribute holds a value longer than
// its field takes (said so, naming the field: a value cut short would be another number).
int mvl_form_reference_fields(const kds_name reference, int dialog, MvlFormField** list, int* count,
                              char* heading, int16_t* mode, char* block);
// Evaluates a formula block reference in the result dialog; *status the step's status (1, 0,
// -1, -2, or -3 when it failed). 1 when the step ran, 0 when it failed.
int mvl_form_eval_insert(int dialog, const kds_name reference, int* status);
