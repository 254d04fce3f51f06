// Translation records: a translated text keeps, in extended data on its entity, the language-
// neutral source form it was made from, the text as it was written and the language of that
// text, so that it can be translated again and an edit by the user is noticed (the entity's text
// then differs from the text as written). The record of application "MAVREN_MVLTRA_14" holds one
// group per kind of text, the group of kind 1 first:
//
//   1002 "{"   1070 kind (1 the entity's text value, group 1; 3 an attribute definition's
//              prompt, group 3)
//   1000 source form   1000 text as written   1000 language (at most 11 characters)
//   1070 status (1: the source form is a dictionary reference)
//   1040 width factor before any fitting (kind 1 only; 0: not known)
//   1070 reserved (0)   1002 "}"
//
// Records of any version are read; before one is written, records of other versions go. Long
// texts are split by the extended-data writer. The record functions share one module-wide cache
// of the record read last: they are not re-entrant, and a caller that reads ends with release.
// On the host's user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/checked_format.h"

enum : int16_t {
  MVL_TRA_KIND_TEXT = 1,
  MVL_TRA_KIND_PROMPT = 3,
};

// Operations of mvl_tra_record.
enum : int16_t {
  MVL_TRA_RECORD_READ = 0,     // read the record (any version) into the cache, then as USE
  MVL_TRA_RECORD_USE = 1,      // the fields of the group of the kind in the cache
  MVL_TRA_RECORD_RELEASE = 2,  // free the cache
  MVL_TRA_RECORD_DELETE = 3,   // delete the group of the kind (the record when it was the only one)
  MVL_TRA_RECORD_REMOVE = 4,   // remove the whole record, every version
  MVL_TRA_RECORD_WRITE = 5,    // write the group of the kind, keeping the other kind's
};

// A translated text to write into its entity with its record (the attribute value exchange
// fills it).
struct MvlTraApplyRequest {
  kds_name entity;
  int16_t kind;             // 3: an attribute definition's prompt; any other value: the text
  const char* text;
  const char* language;     // null: the current language
  const char* sourceForm;   // null: none (nothing stored)
  int32_t status;
  double widthFactor;       // before fitting
  double fitLength;         // in text heights; 0: none
};

// An element of a list of attribute texts to translate (the revision rows use it). The caller
// clears every field, then sets the input text and the status.
struct mvl_tra_attl {
  char* display;      // the text to show (heap)
  const char* input;  // the text given for translation (the caller's)
  char* source;       // the source form (heap)
  char* translated;   // the display text as the translation made it (heap)
  char* language;     // the language of the translation (heap)
  int32_t unchanged;  // set by mvl_tra_attl_check
  int16_t status;     // 1: the input is a dictionary reference
  mvl_tra_attl* next;
};

extern "C" {

// Record access. Reading (READ, USE): 1 with the group's fields (texts point into the cache; the
// width factor for kind 1 only; the reserved value only when asked for), or 1 with the outputs
// unchanged when there is no record or no such group; 0 when the record cannot be read or a
// group ends early. Writing (WRITE) takes the fields from the same pointers (null: empty, 0).
// 1 success, 0 failure.
int mvl_tra_record(const kds_name entity, int16_t operation, int16_t kind, int16_t* status, const char** sourceForm,
                   const char** written, const char** language, double* widthFactor, int16_t* reserved);

// Writes a translated text into its entity: 11 when done (also when nothing had to change or a
// multi-line text would grow beyond 250 characters and is left alone), 8 when the entity or its
// group cannot be read, the text cannot be fitted or the entity cannot be written. With store the
// record's group is written too.
int mvl_tra_write_text(const kds_name entity, int16_t kind, int store, int32_t status, const char* sourceForm,
                       const char* language, double fitLength, double widthFactor, int16_t reserved,
                       const char* text);
// Writes a translation just made, in the current language: the source form is stored when it
// differs from the display text, else the entity's record goes; with force a stored source form
// is kept as long as the entity's text is the one written (a user's edit drops the group). With
// online translation switched off the record goes and only the text is written. 1 or 0.
int mvl_tra_write(const kds_name entity, const char* sourceForm, const char* display, double fitLength, int force,
                  int16_t kind);

// The group's whole source form (not for a dictionary reference), for the caller (mvl_free);
// null without one.
char* mvl_tra_productstr(const kds_name entity, int16_t kind);
// 1 when the text equals the group's text as written, 0 when it differs, 2 when there is nothing
// to compare (no text, a dictionary reference or no text as written), -1 when the record cannot
// be read.
int mvl_tra_compare_text(const kds_name entity, const char* text, int16_t kind);
// The group's language (not for a dictionary reference), at most 11 characters, for the caller
// (mvl_free); null without one.
char* mvl_tra_get_code(const kds_name entity, int16_t kind);

// Translates a text (markers, placeholders with the arguments, references). When the text
// changed, *result is the new text for the caller (mvl_free); otherwise it is left alone. The
// answer of mvltrans::TString::process: 1, -1 (a reference unresolved), -2, 0.
int mvl_tra_translate(const char* text, char** result);
int mvl_tra_translate_args(const char* text, char** result, const MvlFormatArg* args, size_t count);
// The source form of a text (a prompt's with mode 3), handed to the caller when one resulted.
// 1, -1 (a reference unresolved) or 0.
int mvl_tra_translate_mode(const char* text, int16_t mode, char** result);
// Processes the text for the entity's group of the kind and writes it with its record (the kind
// follows the text's marker). The write's 1 or 0, or the processing's 0 or -2.
int mvl_tra_store_translation(const kds_name entity, int16_t kind, const char* text, double fitLength);
// Applies a translatable text to an entity: the format with the arguments (args null: no
// argument list, and a stored source form is kept while the text is unedited), or without a
// format the entity's own text (an attribute definition's prompt first, then its text). An entity
// that is no text is left alone. 0 when a write fails (also the prompt's), else 1.
int mvl_tra_vapply(const kds_name entity, int16_t kind, const char* format, const MvlFormatArg* args, size_t count);
// The same; a format always comes with its argument list (which may be empty).
int mvl_tra_apply(const kds_name entity, int16_t kind, const char* format, const MvlFormatArg* args, size_t count);
// Writes a request's text into its entity, with its record when it has a source form (whose
// marker then carries the request's fit length). 1 when written, else 0.
int mvl_tra_make_marker(const MvlTraApplyRequest* request);
// Drops the group of the kind of the entity when it has a source form (1 also without one); for
// a null (or zero) entity every record of the drawing and of its block definitions, any
// version. 1, or 0 when a record could not be removed.
int mvl_tra_remove(const kds_name entity, int16_t kind);

// The attribute text lists (each function takes the first element only when all is 0); 1, or
// 0 when a translation fails.
int mvl_tra_attl_check(mvl_tra_attl* list, int all);
int mvl_tra_attl_remove(mvl_tra_attl* list, int all);
int mvl_tra_attl_apply(mvl_tra_attl* list, int all);
int mvl_tra_attl_trans(mvl_tra_attl* list, int all);

}  // extern "C"
