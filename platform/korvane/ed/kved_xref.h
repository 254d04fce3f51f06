// External references: the host's attach without prompts, and the lock of an attached file
// while its drawing is edited in place or written back.
#pragma once

#include <string>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge.h"
#include "korvane/kv/kv_status.h"

class KvDbDatabase;

// Attaches a drawing file (found as XREF finds it: ".dxf" added without an extension, relative
// names in the working folder, the application's file-name mapping asked) to the working drawing
// as the external-reference block of the name (the file's own name when the name is null, empty
// or the file argument itself), and places one reference of it in the current space at the
// position (user system) with the scales and the rotation (from the user X axis). Nothing is
// asked (quiet); the editor reactors hear the attach as XREF's, and may refuse it. The reference
// of an attached block already there is placed without reading the file again. 0 with the ids
// of the block and the reference; 1 no such file; 2 the attach failed or was refused (after the
// host's message); 3 a null argument or a zero scale. The last two arguments are not used.
int kvedXrefAttach(const char* file, const char* blockName, KvDbObjectId* blockId, KvDbObjectId* referenceId,
                   const KvGePoint3d* position, const KvGeVector3d* scale, const double* rotation, int quiet,
                   void* reserved1, void* reserved2);

// Holds the file of an attached external reference (an exclusive advisory lock on it, which
// another holder, in this session or another process, is refused) so that the drawing kept in
// memory can be written back to it.
class KvDbXrefFileLock {
 public:
  KvDbXrefFileLock() = default;
  // A lock still held is released without saving.
  ~KvDbXrefFileLock();
  KvDbXrefFileLock(const KvDbXrefFileLock&) = delete;
  KvDbXrefFileLock& operator=(const KvDbXrefFileLock&) = delete;

  // Locks the file of the external reference's block (of the working drawing). eOk; otherwise,
  // with the host's message in message(): eNotApplicable (no attached reference, or the lock is
  // held already), eFileNotFound (the file is missing), eInvalidInput (it cannot be read),
  // eDuplicateKey (another holds its lock).
  Kv::ErrorStatus lockFile(const KvDbObjectId& xrefBlockId);
  // eOk when the drawing in memory still is the file's: the locked file is the one at the path
  // and unchanged since it was read (or written back); eInvalidInput with a message otherwise.
  Kv::ErrorStatus consistencyCheck();
  // Reads the file again into the reference's block (its entities and base point).
  Kv::ErrorStatus reloadFile();
  // Releases the lock; with saveDb the drawing in memory is first written to the file through
  // the host's save (the file's mode kept, links followed, a file that cannot be written
  // refused: the lock is kept then, with the message).
  Kv::ErrorStatus releaseFile(bool saveDb = false);

  bool isLocked() const { return m_fd >= 0; }
  // The external drawing in memory (null when not locked).
  KvDbDatabase* database() const;
  KvDbObjectId blockId() const { return m_block; }
  const std::string& path() const { return m_path; }
  // Why the last operation failed ("" after a success).
  const char* message() const { return m_message.c_str(); }

 private:
  Kv::ErrorStatus fail(Kv::ErrorStatus es, std::string message);
  int m_fd = -1;
  KvDbObjectId m_block;
  std::string m_path, m_name, m_message;
};
