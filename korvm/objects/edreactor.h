// The object model's editor reactor (one instance, made on first use): it prepares drawings for
// saving. Carrier and extension entities of complex objects are kept erased in the drawing and
// the host writes no erased entity: before a save they are restored, after it erased again
// (one entry of the save stack per save, so nested saves of several drawings keep their own).
// Write-outs and the product's save-as leave them alone. After PURGE it purges the object
// references; before an insert or a merge of symbol tables it clears the application records'
// data of the drawing copied from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ed/kved_reactors.h"

class KvApDocument;
class KvDbDatabase;

class MvlObjEdReactor final : public KvEditorReactor {
 public:
  // State flags.
  enum : int32_t {
    kCacheSwitched = 0x1,  // the object cache was switched for a save
    kSaveAs = 0x2,         // a save-as of the product is running
    kWblock = 0x4,         // a write-out is running
    kSavePrepared = 0x8,   // the save preparation has run
  };
  // The instance; with create, made when there is none (null only when memory runs out).
  static MvlObjEdReactor* instance(bool create = true);
  // Drops the instance (the object system's stop).
  static void destroy();

  int32_t flags() const { return m_flags; }
  void setFlags(int32_t flags) { m_flags |= flags; }
  void clearFlags(int32_t flags) { m_flags &= ~flags; }

  // Restores the carriers of the current drawing's objects and pushes them on the save stack;
  // the highest object handle goes to the drawing setting "LASTOBJ".
  void prepareSave(KvDbDatabase* db);
  // Erases the carriers of the top entry of the save stack again and pops it.
  void completeSave(KvDbDatabase* db);
  // The entries of the save stack (for the tests).
  size_t saveDepth() const { return m_saveStack.size(); }

  void beginSave(KvDbDatabase* db, const char* intendedName) override;
  void saveComplete(KvDbDatabase* db, const char* actualName) override;
  void abortSave(KvDbDatabase* db) override;
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from) override;
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvDbObjectId& blockId) override;
  void beginWblock(KvDbDatabase* to, KvDbDatabase* from, const KvGePoint3d*& insertionPoint) override;
  void abortWblock(KvDbDatabase* to) override;
  void endWblock(KvDbDatabase* to) override;
  void beginDeepClone(KvDbDatabase* to, KvDbIdMapping& idMap) override;
  // The end of a purge (its only command) purges the object references.
  void commandEnded(const char* cmdName) override;
  void commandCancelled(const char* cmdName) override;
  // The commands the dispatcher tells it of.
  static const char* const* commandNames() {
    static const char* const kNames[] = {"PURGE", "-PURGE", nullptr};
    return kNames;
  }

 private:
  MvlObjEdReactor() = default;
  void wblockStarts();
  int32_t m_reserved = 0;
  int32_t m_flags = 0;
  std::vector<std::vector<KvDbObjectId>> m_saveStack;
  // What a prepared save found before it changed the drawing, one entry per save that
  // beginSave prepared: an aborted save gives it back.
  struct BeforeSave {
    KvDbDatabase* db = nullptr;
    int dbmod = 0;
    bool hadLastObject = false;
    std::string lastObject;
  };
  std::vector<BeforeSave> m_beforeSave;
  bool takeBeforeSave(KvDbDatabase* db, BeforeSave& out);
};

extern "C" {
// Makes sure the object model's editor reactor exists and marks it for a save-as of the
// product (flag 0x2); nothing happens when it cannot be had.
void mvl_obj_edreactor_mark_saveas(void);
}
// Clears the extended data that application records of the drawing (null: the working drawing)
// carry, so that copies of them take none along. Mode 0: the applications that the record of
// "MVLOBJ" lists in its data (and that list itself); mode 1: every application record. 1 on
// success, 0 when the application table, the record of "MVLOBJ" (mode 0) or a write to it cannot
// be had.
int mvl_obj_clear_appdata(KvDbDatabase* db, int mode);
// Makes the document's object cache current for a save of its drawing, remembering the current
// one; with null, puts the remembered cache back.
void mvl_obj_switch_cache(KvApDocument* doc);
