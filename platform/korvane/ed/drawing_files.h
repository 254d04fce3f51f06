// Drawing files of documents: ASCII DXF read into a new database and written from one.
#pragma once

#include <string>

class KvDbDatabase;

// A new database with the drawing of a DXF file; null with the reason in *error.
KvDbDatabase* kvedReadDrawing(const std::string& path, std::string* error);
// Writes a database as a DXF file for a save format (kvdb_save_format.h; the file is replaced
// whole or not at all); false with the reason in *error.
bool kvedWriteDrawing(KvDbDatabase* db, const std::string& path, int formatCode, std::string* error);
// Whether two paths name one existing file (through links and different spellings alike).
bool kvedSameFile(const std::string& a, const std::string& b);
