// The framework's message service: message catalogues looked up by catalogue name (and module),
// message number and language.
//
// Catalogue files are plain UTF-8 text:
//   <dir>/<language>/<catalogue>.msg            used by mvl_msg
//   <dir>/<language>/<module>/<catalogue>.msg   used first by mvl_msg_formod, then the above
// one message a line: "<number> <text>"; '#' starts a comment line; in the text "\n", "\t" and
// "\\" stand for a line feed, a tab and a backslash. Names are matched in lower case.
// <dir> runs through the catalogue directories: those of the environment variable KORV_MSG_DIR
// (separated by ':'), then the framework's own catalogues shipped beside its sources
// (platform/mavren/msg). Languages are the product's three-letter codes ("ENU", "DEU", ...), as
// the configuration and the dialog tables name them; like every name here they are matched in
// lower case, so the catalogues of "ENU" lie in <dir>/enu/. Each module has a language and an
// alternative language (mvl_msg_ini); the default language is KORV_LANGUAGE, else "ENU". A text
// missing in the language is looked up in the alternative language.
//
// Status convention: 1 = found; 0 = not found (the text pointer then points to an empty text).
// A module's catalogues may also be bound to a resource library (mvl_msg_mld2rc).
//
// Texts returned stay valid until the catalogue is reloaded (mvl_msg_ini of its module,
// mvl_msg_rel_mem, mvl_msg_release_memory). Catalogue and module names that are not plain file
// names (separators, "..", other than letters, digits, '_', '-', '.') are never looked up.
#pragma once

#include <cstdint>

class MvMsgException;

extern "C" {
int mvl_msg(const char* catalogue, int16_t number, const char** text);
int mvl_msg_formod(const char* module, const char* catalogue, uint16_t number, const char** text);
// Looks message number of catalogue up and prints it with mvl_prompt; with an exception record
// the exception's own text (when it has one) follows. A missing text prints
// "\n<catalogue> <number>". Answers the lookup's status.
int mvl_hl_msg(const char* catalogue, int number, const MvMsgException* exc);

// Sets the languages of a module (null: keep the default) and drops its loaded catalogues.
// Answers 1, or 0 for an invalid module name.
int mvl_msg_ini(const char* module, const char* language, const char* altLanguage);
// 0 after a successful lookup, 1 after a text that was not found, 2 after an invalid name.
int mvl_msg_stat(void);
// Drops loaded catalogues: of the given module and/or catalogue (null: any); answers 1.
int mvl_msg_rel_mem(const char* module, const char* catalogue);
// Drops all loaded catalogues (mode is not looked at); answers 1.
int mvl_msg_release_memory(int mode);
// Current language and alternative language of the default module "mvl", as mvl_strdup
// copies (the alternative may be null). Answers 1.
int mvl_msg_ascertainlanguage(char** language, char** altLanguage);
// Reads message number from a language file found as <dir>/<language>/<fileName> (then the
// alternative language) in the catalogue directories; the text is an mvl_strdup copy.
// Answers 1 when found, else 0 (text null).
int mvl_msg_fetchmsgfromfile(const char* language, const char* altLanguage, const char* fileName,
                             char** text, int number);
// A numbered text of a language file (".mld"): the text with the number in the language's column
// of the file at path, as an mvl_strdup copy. The framework reads no language files itself: the
// module that owns their reader answers through the look-up it installs when it loads (and
// removes, with null, when it goes); without one nothing is found. Answers 1 when found, else 0
// (text null).
typedef int (*MvlTransMsgLookup)(const char* language, const char* path, int number, char** text);
void mvl_trans_msg_set_lookup(MvlTransMsgLookup lookup);
int mvl_trans_msg(const char* language, const char* path, int number, char** text);
// Evaluates a message reference: a text that is "(mvlmsg catalogue number)" (blanks around its
// parts allowed, the catalogue plain or in double quotes, the number from 1) becomes the text of
// that message of the catalogue (module "mvl"). Answers 1 with an mvl_strdup copy of the message
// in out; out stays null for every other text, a message that is not found included (the text
// then stands as it is). 0 for a null text.
int mvl_evalstr(const char* text, char** out);

// Binds the catalogues of a message module to the string table of a resource library (a
// LoadLibraryA handle): each row names a catalogue and the string id of its message 0, so that
// message n of that catalogue is string first id + n. The table ends with a row whose name is
// empty or null. A message the catalogue files hold is still taken from them; the library
// answers the rest. Binding again replaces the module's binding; a null library or table drops
// it. Answers 1, or 0 for an invalid module name. Texts from the library stay valid until the
// module is bound again or its catalogues are released.
struct MvlMsgRcModule {
  const char* name;
  uint32_t firstId;
};
int mvl_msg_mld2rc(void* resourceLibrary, const char* module, const MvlMsgRcModule* table);

// Message maps of a module, handed over at start-up and withdrawn at unload. The service keeps
// the list head per application name; it does not read the maps.
int mvl_msgmp_attach(int mode, void* mapList, const char* application);
int mvl_msgmp_detach(void* mapList);
// The list attached for an application (null when none).
void* mvl_msgmp_attached(const char* application);
// Writes the attached message maps: per application (in name order) the line
// "\nMessage maps of <application>:", then what the writer the owner of the maps installed
// prints of its list (the service does not read the maps itself). Answers the number of
// applications written.
typedef void (*MvlMsgMapWriter)(void* mapList);
void mvl_msgmp_set_writer(MvlMsgMapWriter writer);
int mvl_msg_map(void);
}
