// What the editor's units share about the drawings attached as external references.
#pragma once

#include <sys/types.h>

#include <string>

#include "korvane/db/kvdb_object.h"

class KvDbDatabase;

// What tells a file's content apart without reading it: identity, size and modification time.
struct KvedFileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const KvedFileStamp&) const = default;
};
// The stamp of the file at a path (links followed); exists false when there is none.
KvedFileStamp kvedFileStampOf(const std::string& path);

// The drawing attached to an external reference's block, kept in memory, and the stamp of its
// file when read; null for any other block.
KvDbDatabase* kvedXrefDrawing(const KvDbObjectId& block, KvedFileStamp* stamp = nullptr);
// The drawing's entity that a block entity was loaded from; null when none.
KvDbObjectId kvedXrefDrawingEntity(const KvDbObjectId& block, const KvDbObjectId& entity);
// The drawing in memory has been written to its file: the file's stamp now.
void kvedXrefNoteSaved(const KvDbObjectId& block);
// Reads the block's file again into it; false after a message.
bool kvedXrefReload(const KvDbObjectId& block);
// The file the block's drawing was read from (its saved path when it was not read).
std::string kvedXrefFile(const KvDbObjectId& block);
// A drawing opened: each external reference it holds, nested ones too, read from its file
// (found by its saved path, then beside the drawing that holds it); one whose file is not found
// keeps the copy stored in the drawing and is named on the command line.
void kvedXrefLoadAll(KvDbDatabase* db, const std::string& drawingPath);
