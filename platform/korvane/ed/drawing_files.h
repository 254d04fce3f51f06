// Drawing files of documents: ASCII DXF read into a new database and written from one.
#pragma once

#include <functional>
#include <string>

#include "korvane/ed/kved_documents.h"

class KvDbDatabase;

// A new database with the drawing of a DXF file; null with the reason in *error.
KvDbDatabase* kvedReadDrawing(const std::string& path, std::string* error);
// Writes a database as a DXF file for a save format (kvdb_save_format.h; the file is replaced
// whole or not at all); false with the reason in *error.
bool kvedWriteDrawing(KvDbDatabase* db, const std::string& path, int formatCode, std::string* error);
// A save as the editor's reactors hear it, a document's or another database's: beginSave (a
// reactor may refuse it: nothing is written, the save ends with abortSave and the refusal is
// said on standard error), downgradeSave for an older format, the write (a failure is said and
// ends with abortSave), then written and saveComplete. true when the file was written.
bool kvedSaveNotified(KvDbDatabase* db, const std::string& target, int formatCode,
                      const std::function<void()>& written = {});
// Defines the block of the name in the working drawing (one of that name loses its entities)
// from the model space of a drawing read into a side database, its base point the drawing's
// insertion base, as INSERT does with "name=file". false after a message.
bool kvedInsertDrawingAsBlock(KvDbDatabase* side, const char* name);
// Whether two paths name one existing file (through links and different spellings alike).
bool kvedSameFile(const std::string& a, const std::string& b);
// The stamp of a file as it is now (kved_documents.h).
KvEdFileStamp kvedFileStamp(const std::string& path);
