// Drawing files read into side databases, and the drawing-format version of the file a
// database was read from.
#pragma once

#include <string>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;

// The drawing-format version number of a file format version ($ACADVER): "AC1012" 19,
// "AC1014" 21, "AC1015" 23, "AC1018" 25 (the host's own), "AC1021" 27, "AC1024" 29,
// "AC1027" 31, "AC1032" 33, "AC1009" 17, "AC1006" 16; 0 for a text the host does not know.
int kvdbDwgVersionOfFormat(const char* formatVersion);
// The version of the file the database was read from; the host's own (25) for a drawing that
// was not read from a file.
int kvdbOriginalFileVersion(const KvDbDatabase* db);
// Reads a drawing file into a new database without default contents and without document
// (the caller deletes it). eOk; eFileNotFound (76) when there is no such file; eInvalidInput
// (with the reader's message in error) when it cannot be read. db is null on failure. What the
// reader mended is said on standard error, as for a document's drawing.
Kv::ErrorStatus kvdbReadDwgFile(const char* path, KvDbDatabase*& db, std::string* error = nullptr);
