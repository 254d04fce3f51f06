// The files of attached external references: the host's lock of such a file while its drawing
// is edited in place or written back.
#pragma once

#include <string>

#include "korvane/db/kvdb_object.h"
#include "korvane/kv/kv_status.h"

class KvDbDatabase;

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
