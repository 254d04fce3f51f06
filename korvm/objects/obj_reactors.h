// The object system's reactors that keep every drawing's object cache: the document reactor
// makes a drawing's cache when its document is created (reading it from the drawing), deletes it
// with the document and keeps the active document's cache current through a dispatcher value
// slot; the program reactor refreshes the current cache when a program command starts and after
// U and UNDO.
#pragma once

#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"

class KvNvObjData;

class MvlObjDocReactor final : public KvApDocManagerReactor {
 public:
  explicit MvlObjDocReactor(int slot) : m_slot(slot) {}
  void documentCreated(KvApDocument* doc) override;
  void documentToBeDestroyed(KvApDocument* doc) override;
  void documentBecameCurrent(KvApDocument* doc) override;

  // The dispatcher value slot that holds each document's cache.
  int slot() const { return m_slot; }
  // The last document that became current.
  static KvApDocument* currentDocument();
  // The document's cache, made (and read from its drawing) when it has none; null without a
  // dispatcher or memory.
  KvNvObjData* cacheOf(KvApDocument* doc);

 private:
  int m_slot;
};

class MvlObjSysReactor final : public MvDispReactor {
 public:
  const char* className() const override { return "MvlObjSysReactor"; }
  const char* const* commandNames() const override {
    static const char* const kNames[] = {"U", "UNDO", nullptr};
    return kNames;
  }
  // A command opens the outermost save level: the current cache catches up with the drawing.
  void sendCmdStarted(int level, int saveMask) override;
  // U and UNDO have taken changes back: the current cache reads its changed records again at
  // once, before any other command asks it.
  void commandEnded(const char* cmdName) override;
  // The product's drawing start-up ("mvl"): the application records drop the data that the
  // record of "MVLOBJ" lists.
  void sendDwgStartup(const char* app) override;
};

// The reactors while the object system runs (null otherwise).
MvlObjDocReactor* mvl_obj_docreactor();
MvlObjSysReactor* mvl_obj_sysreactor();

// The object system's start and stop (obj_startup.cpp): the value slot of the caches, the
// program reactor, the document reactor and the editor reactor (MvlObjEdReactor), one instance
// each; the caches of documents already open are made at the start and go at the stop.
void mvl_obj_reactors_start();
void mvl_obj_reactors_stop();
