// Parameter lists of the product's standard-part tools, kept on drawing objects: a framework
// variant list stored as a host object in the extension dictionary of the object it belongs to,
// under "KnvParList" (no key) or "KnvParList@" + key.
//
// Two host classes hold a list. Every write makes a KnvNewParListFiler ("NEWSTDPARTPARLIST");
// drawings of earlier releases hold KnvParListFiler ("STDPARTPARLIST"), which becomes the new
// class when it is read. Filing:
//   KnvParListFiler     the list only (variant record over the archive adapters).
//   KnvNewParListFiler  the object's base fields; DXF: 100 "KnvNewParListFiler"; int version
//                       (the class's maintenance version, 0); the list. A newer version is
//                       refused (status 301): the host keeps the object as a proxy.
// A malformed list answers the filer's error status, so that the host keeps the object as a
// proxy with its data and the drawing still opens.
//
// Results of the three functions: 0 done, 1 a host open, create or insert failed, 2 no memory
// for a new entry, 3 no such object, dictionary or entry, an entry that holds no list, or a
// variant that is not a list.
#pragma once

#include "korvane/db/kvdb_object.h"
#include "mavren/mv_variant.h"

class KnvParListFiler : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KnvParListFiler);
  // Registers the class with the host (module load); "Class mismatch" stops the host when a
  // class of this name other than the one registered before is in "ClassDictionary".
  static void rxInit();
  // Removes the class (module unload); objects of it stay, drawings read later keep proxies.
  static void rxUninit();

  const MvVariant& list() const { return m_list; }
  // 3 (unchanged) for a variant that is not a list; else the list becomes a copy: 0.
  int setList(const MvVariant& list);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

 protected:
  MvVariant m_list{MvVariant::kList, MvVariant::kSystemFlag};
};

class KnvNewParListFiler : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KnvNewParListFiler);
  static void rxInit();
  static void rxUninit();

  const MvVariant& list() const { return m_list; }
  int setList(const MvVariant& list);

  static int writeParList(KvDbObjectId object, const MvVariant& list, const char* key);
  // The caller's copy leaves out the empty members of its sub-list "Parameter"; the stored
  // list keeps them. On any answer but 0 the caller's variant is unchanged.
  static int readParList(KvDbObjectId object, MvVariant& list, const char* key);
  static int eraseParList(KvDbObjectId object, const char* key);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

 private:
  MvVariant m_list{MvVariant::kList, MvVariant::kSystemFlag};
};
