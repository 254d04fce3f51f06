// Small services that many parts of the add-on share: the product's text styles, the base
// dictionaries of a drawing, the temporary directory and unique temporary file names, and the
// switch for online translation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;
class KvDbDictionary;

// Writes one of the product's text styles into the working drawing through the start-up
// document of the current drawing: added when the drawing lacks it, its definition replaced only
// with replace. True when the style was handled; false otherwise or without a start-up document.
bool knvLoadStyle(const char* styleName, bool replace);

extern "C" {

// knvLoadStyle with a flag: any non-zero flag replaces.
int mvl_loadstyle(const char* styleName, int flag);

// Opens the base dictionary of the drawing ("MAVREN" with the framework flag, else "KNV") under
// its named-objects dictionary, in the open mode; the caller closes it. 0 with the dictionary;
// 3 without a database; 22 when it is absent and the mode is not for writing (for writing it is
// made); 6 when memory runs out; 8 when the entry is no dictionary; any other host status of the
// look-up, the upgrade or the insertion as it comes.
int mvl_GetBaseDict(KvDbDatabase* database, KvDbDictionary** dictionary, KvDb::OpenMode mode, int framework);

// The temporary directory ("mvl@paths@temppath", checked to exist; with its trailing '/') in the
// buffer of size bytes (null: a module-wide buffer, overwritten by the next such call). Null
// when the key is absent, the directory is missing (the user is told in an alert box) or does
// not fit.
char* mvl_temp_getpath(char* buffer, size_t size);

// A new file in the temporary directory named after the template (at most 12 characters, every
// "X" a digit position; null: "XXXXXXXX.XXX"), made empty and exclusively so that the name is
// the caller's; the path in the buffer of size bytes (null: a module-wide buffer). The counter,
// when given, supplies the first number to try and receives the number to try next. Null for a
// template that is too long or has no "X", without a temporary directory, when the name does
// not fit, or when every candidate exists or cannot be made.
char* mvl_temp_getname(char* buffer, size_t size, const char* templ, uint32_t* counter);

// The configuration value "mvl@tools@trans@onlinetranslation"; 1 when the key is absent.
int16_t mvl_trans_online_enabled(void);

}  // extern "C"
