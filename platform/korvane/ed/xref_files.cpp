// The lock of an attached external reference's file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/xref_files.h"

// Holds an exclusive advisory lock on the drawing file behind an attached external reference, and
// compares stamps of identity, size and time to tell whether that file has changed. lockFile opens
// and locks the file and keeps the descriptor; the check, reload, release and database calls work
// only while it is held. The calls that return a status report failure through fail, which leaves
// the text in m_message. A stamp stays blank, with exists false, for an empty path or a failed
// stat.
KvedFileStamp kvedFileStampOf(const std::string& path) {
  KvedFileStamp s;
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return s;
  s.exists = true;
  s.dev = info.st_dev;
  s.ino = info.st_ino;
  s.size = info.st_size;
  s.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return s;
}

KvDbXrefFileLock::~KvDbXrefFileLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing the descriptor gives up its lock
}

Kv::ErrorStatus KvDbXrefFileLock::fail(Kv::ErrorStatus es, std::string message) {
  m_message = std::move(message);
  return es;
}

// The members other than the message are set only after the lock is won, so a failed attempt on an
// unlocked object leaves it unlocked.
Kv::ErrorStatus KvDbXrefFileLock::lockFile(const KvDbObjectId& xrefBlockId) {
  m_message.clear();
  if (m_fd >= 0) return fail(Kv::eNotApplicable, "The file of " + m_name + " is locked already.");
  std::string path, name;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(xrefBlockId, KvDb::kForRead);
    if (!rec || !rec->isFromExternalReference() || !kvedXrefDrawing(xrefBlockId))
      return fail(Kv::eNotApplicable, "The block is not an attached external reference.");
    path = kvedXrefFile(xrefBlockId);
    name = rec->getName();
  }
  // Reading rights are enough for flock, and O_CLOEXEC keeps a program started meanwhile from
  // inheriting the descriptor and with it the lock.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Copied at once, since building the message may change errno.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return fail(Kv::eFileNotFound, "The drawing file of " + name + " is missing.");
    return fail(Kv::eInvalidInput, "The drawing file of " + name + " cannot be read: " + std::strerror(err) + ".");
  }
  struct stat info {};
  // A directory also opens read-only, so the type is checked, on the open descriptor rather than
  // the path.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(Kv::eInvalidInput, "The drawing file of " + name + " cannot be read: it is not a file.");
  }
  // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the editor.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      return fail(Kv::eDuplicateKey, "The drawing file of " + name + " is locked by another user.");
    return fail(Kv::eInvalidInput, "The drawing file of " + name + " cannot be locked: " + std::strerror(err) + ".");
  }
  m_fd = fd;
  m_block = xrefBlockId;
  m_path = path;
  m_name = name;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbXrefFileLock::consistencyCheck() {
  m_message.clear();
  if (m_fd < 0) return fail(Kv::eNotApplicable, "No file of an external reference is locked.");
  KvedFileStamp loaded;
  if (!kvedXrefDrawing(m_block, &loaded)) return fail(Kv::eNotApplicable, m_name + " is no longer attached.");
  struct stat held {};
  const KvedFileStamp now = kvedFileStampOf(m_path);
  // The path must still lead to the locked inode: a file renamed over the old one has another
  // inode, while the lock stays with the old.
  if (::fstat(m_fd, &held) != 0 || !now.exists || now.dev != held.st_dev || now.ino != held.st_ino || !(now == loaded))
    return fail(Kv::eInvalidInput, "The drawing file of " + m_name +
                                       " has changed since it was loaded: reload the reference first.");
  return Kv::eOk;
}

Kv::ErrorStatus KvDbXrefFileLock::reloadFile() {
  m_message.clear();
  if (m_fd < 0) return fail(Kv::eNotApplicable, "No file of an external reference is locked.");
  if (!kvedXrefReload(m_block)) return fail(Kv::eInvalidInput, "The drawing file of " + m_name + " could not be reloaded.");
  return Kv::eOk;
}

Kv::ErrorStatus KvDbXrefFileLock::releaseFile(bool saveDb) {
  m_message.clear();
  if (m_fd < 0) return fail(Kv::eNotApplicable, "No file of an external reference is locked.");
  // Saving comes before the close, so the lock covers the write; a failed save returns with the
  // file still locked.
  if (saveDb) {
    KvDbDatabase* db = kvedXrefDrawing(m_block);
    std::string why;
    if (!db) return fail(Kv::eNotApplicable, m_name + " is no longer attached.");
    if (!kvedCanSaveDrawingTo(m_path, &why)) return fail(Kv::eInvalidInput, "The drawing file cannot be saved: " + why + ".");
    if (db->saveAs(m_path.c_str()) != Kv::eOk)
      return fail(Kv::eInvalidInput, "The drawing file of " + m_name + " could not be saved.");
    // Renews the remembered stamp; otherwise this save would later look like a foreign change.
    kvedXrefNoteSaved(m_block);
  }
  ::close(m_fd);
  m_fd = -1;
  return Kv::eOk;
}

KvDbDatabase* KvDbXrefFileLock::database() const { return m_fd >= 0 ? kvedXrefDrawing(m_block) : nullptr; }
