// Services through which the product's other modules reach the host and a few drawing services
// via the main module: forwards of host functions, the framework directory, a test of a
// drawing's file version, the extended data of registered applications, and drawing files read
// into side databases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbDatabase;
class KvDbObjectId;

extern "C" {

// Forwards: each passes its arguments to the host function named and answers its result.
int app_relrb(resbuf* chain);                                           // kvutRelRb
void app_abort2(const char* message);                                  // mvl_abort
int app_prompt(const char* text);                                       // kvutPrintf("%s", text)
int app_tblobjname(const char* table, const char* name, kds_name result);  // kvdbTblObjName
int app_regapp(const char* application);                                // kvdbRegApp
int app_wcmatch(const char* text, const char* pattern);                 // kvutWcMatch
int app_getfiled(const char* title, const char* defaultName, const char* extensions, int flags,
                 resbuf* result);                                       // kvedGetFileD
int app_findfile(const char* fileName, char* result, int resultLength);  // kvedFindFile
resbuf* app_tblnext(const char* table, int rewind);                     // kvdbTblNext
resbuf* app_tblsearch(const char* table, const char* name, int setNext);  // kvdbTblSearch
int app_getstring(int cronly, const char* prompt, char* result, size_t length);  // kvedGetString
int app_getvar(const char* name, resbuf* result);                       // kvedGetVar

// The framework directory found at start-up; ends with a separator ("" before).
const char* mvl_get_mavren_path(void);

// Compares the database's original file version with the wanted one: "<", ">", "<=", ">=" and
// "==" work as the comparisons they look like (the first character decides for older and
// newer, the second for equal). False for a null or empty text and for files newer than the
// host's own (25).
bool app_forceVersion(KvDbDatabase* db, const char* op, int wanted);
// The complete extended data of the registered application with that id (a chain the caller
// releases); null when the table cannot be opened or the id is not one of its records.
resbuf* app_GetRecordXData(KvDbDatabase* db, const KvDbObjectId* id);
// Reads a drawing file into a new database without document (the caller deletes it). A
// missing file, or one that cannot be read, shows a warning box and answers null.
KvDbDatabase* app_openDwgFile(const char* path);
// One step of the walk over the registered applications of a database: *walking 0 starts it
// (a walk still open is ended first), non-zero steps on; it is set while the walk goes on. At
// the end of the table *walking is cleared and the answer is true. Otherwise the record's name
// (a heap text, release with mvl_free), id, handle and extended data (a chain the caller
// releases) come back with true. handle needs room for 17 bytes (a handle has at most 16
// hexadecimal digits). A record that cannot be opened or named, or without handle, answers
// false and the walk stays where it is. One walk at a time, module-wide; a database deleted
// during its walk ends the walk (a step after that clears *walking and answers false).
bool app_getRecInfo(KvDbDatabase* db, char** name, KvDbObjectId* id, char* handle, resbuf** xdata, int* walking);

}  // extern "C"
