// Parameter lists on drawing objects: the two host classes that hold them and the functions
// that write, read and erase them.
#include "korvm/mv/mv_korv/mv_korv_parlist.h"

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"
#include "korvm/mv/mv_korv/mv_korv_archive.h"

namespace {

constexpr const char* kEntryName = "KnvParList";
// Subclass marker in DXF: dxfOutFields writes it under group 100 and dxfInFields looks for it, so
// both sides must use this one string.
constexpr const char* kSubclass = "KnvNewParListFiler";

// What registerClass hands to the host for one class. The constructor uses the non-throwing new,
// so it answers null when memory runs out.
struct ClassSpec {
  const char* name;
  const char* dxfName;
  const char* appName;
  KvRxPseudoConstructor ctor;
};

const ClassSpec kOldClass{"KnvParListFiler", "STDPARTPARLIST",
                          "\"KnvParListFiler|Product Description: Kinetra 2000|Company: Quarrion\"",
                          []() -> KvRxObject* { return new (std::nothrow) KnvParListFiler; }};
const ClassSpec kNewClass{"KnvNewParListFiler", "NEWSTDPARTPARLIST",
                          "\"KnvParList|Product Description: Kinetra 2000|Company: Quarrion\"",
                          []() -> KvRxObject* { return new (std::nothrow) KnvNewParListFiler; }};

// Class descriptors, filled by registerClass, or by descOf on the first lookup that finds the
// class.
KvRxClass* g_oldClass = nullptr;
KvRxClass* g_newClass = nullptr;

// kMaintVersion serves twice: it goes into the class registration, and it is the version number
// the new class files in front of its list and the highest one it accepts on reading.
constexpr int kDwgVersion = 15, kMaintVersion = 0, kProxyFlags = 1023;

// Calling this again is harmless while the class dictionary still holds the cached descriptor. A
// cached descriptor with no dictionary entry means the class was removed, and it is then made
// anew.
void registerClass(KvRxClass*& cached, const ClassSpec& spec) {
  KvRxObject* known = kvrxClassDictionary()->at(spec.name);
  if (cached && known) {
    if (known != cached) kvrx_abort("Class mismatch");
    return;
  }
  // The parent is named: its descriptor is made first, so that the host knows it.
  cached = kvrxNewClass(spec.name, KvDbObject::desc()->name(), spec.ctor, spec.dxfName, spec.appName, kDwgVersion, kMaintVersion,
                        kProxyFlags);
  kvrxBuildClassHierarchy();
}

// Looks the class up by name until it is found. A failed lookup leaves the cache null, so the next
// call asks the dictionary again and a class registered later is still picked up.
KvRxClass* descOf(KvRxClass*& cached, const char* name) {
  if (!cached) cached = dynamic_cast<KvRxClass*>(kvrxClassDictionary()->at(name));
  return cached;
}

void unregisterClass(KvRxClass* cached) {
  // The class is deleted only if its name still leads to this very descriptor; a class that
  // someone else registered under the name stays.
  if (cached && kvrxClassByName(cached->name()) == cached) kvrxDeleteClass(cached);
  kvrxBuildClassHierarchy();
}

// A null key and an empty key both mean the plain entry "KnvParList"; the key "A" gives
// "KnvParList@A". Writing, reading and erasing all build the name here, so they meet at the same
// entry.
std::string entryKey(const char* key) {
  return key && *key ? std::string(kEntryName) + "@" + key : std::string(kEntryName);
}

// The type is tested before the assignment, so a refused variant leaves the stored list as it was.
int storeList(MvVariant& into, const MvVariant& list) {
  if (list.type() != MvVariant::kList) return 3;
  into = list;
  return 0;
}

// The list through an archive adapter; a malformed list answers the filer's error status.
template <class Archive, class Filer>
Kv::ErrorStatus fileList(Filer* filer, MvVariant& list, bool storing) {
  Archive ar(filer, storing);
  try {
    if (storing) {
      ar.write(list, "");
    } else {
      // Read into a local first: if the read throws halfway, the object's own list has not been
      // touched.
      MvVariant read;
      ar.read(read);
      // A well-formed variant of another type counts as malformed too; the handler below turns
      // this into the filer's status.
      if (read.type() != MvVariant::kList) throw MvSysErr(1);
      list = std::move(read);
    }
  } catch (const MvSysErr&) {
    // An error the filer already carries, such as the one the DXF adapter sets before it throws,
    // is kept. Only a filer that still says eOk gets one here, or the host would take the failed
    // read for a success.
    if (filer->filerStatus() == Kv::eOk) {
      if constexpr (std::is_same_v<Filer, KvDbDxfFiler>) filer->setError(Kv::eBadDxfSequence, "Bad DXF Sequence");
      else filer->setFilerStatus(Kv::eBadDxfSequence);
    }
    return filer->filerStatus();
  }
  // After a write this passes on what the host filer noted, since the adapter does not throw for a
  // failed write.
  return filer->filerStatus();
}

// Takes out of the copy every empty member of its sub-list "Parameter".
void dropEmptyParameters(MvVariant& list) {
  // The paths are collected first and removed after the loop, so that the list does not change
  // under its iterator.
  std::vector<std::string> empty;
  if (auto it = list.newCIterator("Parameter")) {
    while (it->next())
      if (it->value() && it->value()->isEmpty()) empty.push_back(std::string("Parameter@") + it->name());
  }
  // Each path names a member inside the sub-list, for instance "Parameter@Width"; the rest of the
  // list is left alone.
  for (const std::string& path : empty) list.removeAt(path.c_str());
}

}  // namespace

// ---------------------------------------------------------------- classes

KvRxClass* KnvParListFiler::desc() { return descOf(g_oldClass, kOldClass.name); }
// An object whose class cannot be found in the dictionary presents itself as a plain KvDbObject
// instead of answering null.
KvRxClass* KnvParListFiler::isA() const { return desc() ? desc() : KvDbObject::desc(); }
void KnvParListFiler::rxInit() { registerClass(g_oldClass, kOldClass); }
void KnvParListFiler::rxUninit() { unregisterClass(g_oldClass); }

KvRxClass* KnvNewParListFiler::desc() { return descOf(g_newClass, kNewClass.name); }
KvRxClass* KnvNewParListFiler::isA() const { return desc() ? desc() : KvDbObject::desc(); }
void KnvNewParListFiler::rxInit() { registerClass(g_newClass, kNewClass); }
void KnvNewParListFiler::rxUninit() { unregisterClass(g_newClass); }

// Answers 1, with the list unchanged, when the object is not open for write.
int KnvParListFiler::setList(const MvVariant& list) {
  if (assertWriteEnabled() != Kv::eOk) return 1;
  return storeList(m_list, list);
}
int KnvNewParListFiler::setList(const MvVariant& list) {
  if (assertWriteEnabled() != Kv::eOk) return 1;
  return storeList(m_list, list);
}

// ---------------------------------------------------------------- filing

// The old class files the list alone. The object-level groups a drawing file presents before
// an object's own data are the host's: they are passed over first. A drawing file carries no
// groups of a class without subclass marker, only its binary stream: then there is nothing
// here to read (eNotApplicable) and the stream holds the list.
Kv::ErrorStatus KnvParListFiler::dwgInFields(KvDbDwgFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  // The base class's fields are not read, because dwgOutFields of this class does not write them.
  // The two must stay mirror images, or the list would be read from the wrong place in the stream.
  return fileList<MvKorvDwgFiler>(filer, m_list, false);
}
Kv::ErrorStatus KnvParListFiler::dwgOutFields(KvDbDwgFiler* filer) const {
  // The cast only serves the shared function: with storing set, fileList passes the list to the
  // archive's write and assigns nothing to it.
  return fileList<MvKorvDwgFiler>(filer, const_cast<MvVariant&>(m_list), true);
}
Kv::ErrorStatus KnvParListFiler::dxfInFields(KvDbDxfFiler* filer) {
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(filer)) return es;
  if (filer->atEOF()) return Kv::eNotApplicable;
  return fileList<MvKorvDxfFiler>(filer, m_list, false);
}
Kv::ErrorStatus KnvParListFiler::dxfOutFields(KvDbDxfFiler* filer) const {
  return fileList<MvKorvDxfFiler>(filer, const_cast<MvVariant&>(m_list), true);
}

// Objects are filed without being opened (saves, copies, the undo journal): the output asks
// for no open state.
Kv::ErrorStatus KnvNewParListFiler::dwgInFields(KvDbDwgFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dwgInFields(filer)) return es;
  int32_t version = 0;
  if (Kv::ErrorStatus es = filer->readInt32(&version)) return es;
  // This has to be tested before the list is read, since a newer version may lay it out
  // differently. With the present 0, a filed 1 already makes a proxy.
  if (version > kMaintVersion) return Kv::eMakeMeProxy;
  return fileList<MvKorvDwgFiler>(filer, m_list, false);
}
Kv::ErrorStatus KnvNewParListFiler::dwgOutFields(KvDbDwgFiler* filer) const {
  if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(filer)) return es;
  filer->writeInt32(kMaintVersion);
  return fileList<MvKorvDwgFiler>(filer, const_cast<MvVariant&>(m_list), true);
}
Kv::ErrorStatus KnvNewParListFiler::dxfInFields(KvDbDxfFiler* filer) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  if (Kv::ErrorStatus es = KvDbObject::dxfInFields(filer)) return es;
  filer->atSubclassData(kSubclass);
  int version = 0;
  try {
    // The adapter takes an int from a group 90, the code under which dxfOutFields files the
    // version.
    MvKorvDxfFiler(filer, false).read(version);
  } catch (const MvSysErr&) {
    return filer->filerStatus();
  }
  if (version > kMaintVersion) return Kv::eMakeMeProxy;
  return fileList<MvKorvDxfFiler>(filer, m_list, false);
}
Kv::ErrorStatus KnvNewParListFiler::dxfOutFields(KvDbDxfFiler* filer) const {
  if (Kv::ErrorStatus es = KvDbObject::dxfOutFields(filer)) return es;
  // Marker, version, list: dxfInFields expects exactly this order.
  filer->writeString(100, kSubclass);
  filer->writeInt32(90, kMaintVersion);
  return fileList<MvKorvDxfFiler>(filer, const_cast<MvVariant&>(m_list), true);
}

// ---------------------------------------------------------------- the functions

int KnvNewParListFiler::writeParList(KvDbObjectId object, const MvVariant& list, const char* key) {
  if (object.isNull()) return 3;
  KvDbObjectId dictId;
  {
    KvDbObjectPointer<KvDbObject> obj(object, KvDb::kForWrite, true);
    if (!obj) return 1;
    // The extension dictionary is made on the first write only. The inner scope then ends, which
    // lets go of the object before its dictionary is opened.
    if (obj->extensionDictionary().isNull() && obj->createExtensionDictionary() != Kv::eOk) return 1;
    dictId = obj->extensionDictionary();
  }
  KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
  if (!dict) return 1;
  const std::string name = entryKey(key);
  KvDbObjectId entryId;
  if (dict->getAt(name.c_str(), entryId) == Kv::eOk) {
    KvDbObjectPointer<KvDbObject> entry(entryId, KvDb::kForWrite);
    if (!entry) return 1;
    // An existing entry takes the list in place and keeps its class, the old one included; only
    // readParList converts.
    if (auto* e = KnvNewParListFiler::cast(entry.get())) return e->setList(list);
    if (auto* e = KnvParListFiler::cast(entry.get())) return e->setList(list);
    return 3;  // an entry of another class under the name is not ours to overwrite
  }
  // An existing entry had its setList make this test; a new one needs it here, before anything is
  // allocated.
  if (list.type() != MvVariant::kList) return 3;
  std::unique_ptr<KnvNewParListFiler> entry(new (std::nothrow) KnvNewParListFiler);
  if (!entry) return 2;
  entry->setList(list);
  KvDbObjectId id;
  if (dict->setAt(name.c_str(), entry.get(), id) != Kv::eOk) return 1;
  // Once setAt has succeeded the database holds the entry, so it is released and closed rather
  // than deleted. On a failed setAt the unique_ptr still deletes it.
  entry.release()->close();
  return 0;
}

int KnvNewParListFiler::readParList(KvDbObjectId object, MvVariant& list, const char* key) {
  if (object.isNull()) return 3;
  KvDbObjectId dictId;
  {
    KvDbObjectPointer<KvDbObject> obj(object, KvDb::kForRead, true);
    if (!obj) return 1;
    dictId = obj->extensionDictionary();
  }
  if (dictId.isNull()) return 3;
  // Opened for write although this is a read: an entry of the old class is replaced in the
  // dictionary below.
  KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
  if (!dict) return 1;
  const std::string name = entryKey(key);
  KvDbObjectId entryId;
  if (dict->getAt(name.c_str(), entryId) != Kv::eOk) return 3;
  MvVariant copy;
  bool convert = false;
  {
    KvDbObjectPointer<KvDbObject> entry(entryId, KvDb::kForRead);
    if (!entry) return 1;
    if (auto* e = KnvNewParListFiler::cast(entry.get())) {
      copy = e->list();
    } else if (auto* old = KnvParListFiler::cast(entry.get())) {
      copy = old->list();
      convert = true;
    } else {
      return 3;  // an entry of another class under the name holds no list of ours
    }
  }
  if (convert) {
    std::unique_ptr<KnvNewParListFiler> entry(new (std::nothrow) KnvNewParListFiler);
    if (!entry) return 2;
    entry->setList(copy);
    KvDbObjectId id;
    // Setting the same name again puts the new object in place of the old one. The old entry was
    // closed at the end of the scope above, and the list lives on in the copy.
    if (dict->setAt(name.c_str(), entry.get(), id) != Kv::eOk) return 1;
    entry.release()->close();
  }
  // Done after the conversion, so that the converted entry was stored with its empty parameters.
  dropEmptyParameters(copy);
  list = std::move(copy);
  return 0;
}

int KnvNewParListFiler::eraseParList(KvDbObjectId object, const char* key) {
  if (object.isNull()) return 3;
  KvDbObjectId dictId;
  {
    KvDbObjectPointer<KvDbObject> obj(object, KvDb::kForWrite, true);
    if (!obj) return 1;
    dictId = obj->extensionDictionary();
  }
  if (dictId.isNull()) return 3;
  KvDbObjectPointer<KvDbDictionary> dict(dictId, KvDb::kForWrite);
  if (!dict) return 1;
  KvDbObjectId removed;
  if (dict->remove(entryKey(key).c_str(), removed) != Kv::eOk) return 3;
  KvDbObjectPointer<KvDbObject> entry(removed, KvDb::kForWrite);
  // The name is already gone from the dictionary, so the answer is 0 even if the removed object
  // cannot be opened to be erased.
  if (entry) entry->erase();
  return 0;
}
