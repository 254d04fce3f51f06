// The revision service (see revision_service.h): its list cache, descriptors and contexts, the
// tracking switch, the object type of the revision rows, its reactors and its start and stop.
// The commands and the updates from referenced drawings are in revision_commands.cpp.
#include "korvm/texts/revision_service.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/long_transactions.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/selection_sets.h"
#include "korvm/input/snap_services.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/pdm/pdm_error.h"
#include "kvme/kvme_services.h"
#include "kvme/kvnv_cfg_service.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

// Connects the revision lists of a drawing to the host: module events, document reactors and
// object messages all end in the one KvNvRevListManager held in g_service. The module start
// creates it, publishes it and attaches the reactors; the unload takes these down before the
// service is deleted. Closing an in-place edit can write a row into the referenced drawing and
// mark the current document pending, and its next quiet moment then offers to update the lists of
// the title blocks. Lists live in two separate stores: m_cache owns one per space and title, while
// m_lists holds counted ones gathered by refresh().
KVRX_DEFINE_MEMBERS(KvNvRevisionMgr, KvRxService)

namespace {

constexpr char kTrackingKey[] = "REVISI";
constexpr int kTrackingOffMessage = 40;
constexpr int kNoTrackingSwitchMessage = 44;
constexpr uint32_t kTypeName = 21046;

bool isNull(const kds_name n) { return !n[0] && !n[1]; }
bool nameOf(KvDbObjectId id, kds_name out) { return !id.isNull() && kvdbGetKdsName(out, id) == Kv::eOk; }
bool idOf(const kds_name name, KvDbObjectId& id) { return !isNull(name) && kvdbGetObjectId(id, name) == Kv::eOk; }
// An id whose drawing is still open. (Objects of the object model may be erased entities.)
bool alive(KvDbObjectId id) { return id.isValid(); }

KvNvCfg* configService() { return dynamic_cast<KvNvCfg*>(kvrxGetService(KNVCFG_SERVICE_NAME)); }


// ---- descriptors and contexts ----

// The client's reference count: the object goes with its last release.
template <class Interface>
class Counted : public Interface {
 public:
  int32_t addRef() override { return ++m_count; }
  // The count is copied to a local first, because no member may be touched after the delete. The
  // answer never goes below 0.
  int32_t release() override {
    const int32_t left = --m_count;
    if (left <= 0) delete this;
    return left < 0 ? 0 : left;
  }

 private:
  // Starts at 0, not 1: whoever creates the object must call addRef() before handing it out, as
  // newContext() and newDescriptor() do.
  int32_t m_count = 0;
};

class DescriptorImp final : public Counted<KvNvRevisionListDescriptor> {
 public:
  KvGePoint3d position() override { return m_point; }
  int setPosition(const KvGePoint3d& point) override {
    m_point = point;
    return 1;
  }
  int setTitleId(uint32_t title) override {
    m_title = title;
    return 1;
  }
  uint32_t titleId() override { return m_title; }

 private:
  KvGePoint3d m_point;
  uint32_t m_title = 0;
};

class ContextImp final : public Counted<KvNvRevisionListContext> {
 public:
  bool isInteractive() override { return m_interactive; }
  bool secondFlag() override { return m_second; }
  void setInteractive(bool interactive) override { m_interactive = interactive; }
  void clearSecondFlag() override { m_second = false; }

 private:
  // A fresh context is interactive, so a client that wants the descriptor's point used must call
  // setInteractive(false) first.
  bool m_interactive = true;
  bool m_second = false;
};

// Holds a counted object for the length of a call.
template <class T>
struct Held {
  T* object;
  // Null is allowed and does nothing. An object that arrives with a count of 0 is deleted when the
  // holder goes, so callers must own a reference of their own.
  explicit Held(T* o) : object(o) {
    if (object) object->addRef();
  }
  ~Held() {
    if (object) object->release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// ---- the reactors ----

// Offers the update from the referenced drawings at the document's next quiet moment.
class KvNvRevContextReactor : public KvEdInputContextReactor {
 public:
  void beginQuiescentState() override;
  // Starts true, so a newly attached document gets its question once without any edit having asked
  // for it.
  bool pending = true;
};

// The current document's context reactor (the dispatcher keeps the cell on the current
// document's value).
KvNvRevContextReactor* g_context = nullptr;
KvNvRevListManager* g_service = nullptr;

// Gives every attached document its own context reactor, kept in slot 0 of the base class. On
// detach the reactor leaves the input point manager before it is deleted, so that the host keeps
// no pointer to it, and the cached lists of that document's database go as well.
class KvNvRevMDIReactor : public KvNvSnapCompanions {
 protected:
  void attach(KvApDocument* doc) override {
    auto* reactor = new KvNvRevContextReactor();
    keep(0, reactor, doc);
    if (KvEdInputPointManager* mgr = kvedInputPointManager(doc)) mgr->addInputContextReactor(reactor);
  }
  void detach(KvApDocument* doc) override {
    auto* reactor = static_cast<KvNvRevContextReactor*>(take(0, doc));
    if (reactor) {
      if (KvEdInputPointManager* mgr = kvedInputPointManager(doc)) mgr->removeInputContextReactor(reactor);
      delete reactor;
    }
    if (g_service && doc) g_service->dropDatabase(doc->database());
  }
};

class KvNvRevLTReactor : public KvApLongTransactionReactor {
 public:
  void beginCheckIn(KvDbLongTransaction& lt) override;
};

KvNvRevMDIReactor* g_mdiReactor = nullptr;
KvNvRevLTReactor* g_ltReactor = nullptr;

// The names of the running commands are compared in upper case and by substring, so REFCLOSE is
// also found when other command names stand beside it. An unreadable variable counts as "not
// closing".
bool closingReferenceEdit() {
  MvString names;
  if (!KvNvSysVar("CMDNAMES").getString(names)) return false;
  MvString upper = names;
  upper.makeUpper();
  return upper.str().find("REFCLOSE") != std::string::npos;
}

// Runs as the objects of an in-place edit are about to go back into the referenced drawing. It
// reads that drawing's revision row, lets the user edit a proposed next one and writes it through
// the same long transaction. Anything but a REFCLOSE of a named transaction of type 1 is left
// alone, and no exception gets out to the host.
void KvNvRevLTReactor::beginCheckIn(KvDbLongTransaction& lt) {
  try {
    const char* name = lt.getLongTransactionName();
    if (!closingReferenceEdit() || lt.type() != 1 || !name || !*name) return;
    KvNvRevItem row;
    row.initFromBlock("", "");
    row.setNr("");
    row.setDateToday();
    row.setText1("(mvlmsg mvlxref 36)");
    row.setText2("-");
    row.setNameToUser();
    row.setBlk(name);
    const int read = row.readReferenceRow(name);
    // A result of 0 never opens the dialog, and -1 opens it only while tracking is on. Any other
    // result opens it whatever the switch says.
    const bool offer = (read != 0 && read != -1) || (read == -1 && kvnv_rev_tracking());
    if (!offer) return;
    // The number just read is the last one used, so the proposal is its successor: "3" becomes
    // "4", an empty one becomes "1". Date, user and block are set again because the new row must
    // not carry whatever the read left in them.
    row.setNr(kvnv_rev_next_number(row.getNr()).c_str());
    row.setDateToday();
    row.setNameToUser();
    row.setBlk(name);
    const int edited = row.edit();
    if (edited == RTCAN || edited == 0) return;
    // Only a row that was really written makes the current document ask for an update at its next
    // quiet moment.
    if (row.writeReferenceRow(&lt) == 1) kvnv_rev_set_pending();
  } catch (...) {
  }
}

// Whether the id is that of a row object (owner "MVL", type "REV").
bool isRowObject(KvDbObjectId id) {
  // Asks the object model for its objects of the type and looks for the id among them, so the cost
  // grows with their number. A failed request answers false, just like an id that is not found.
  KvRbChain sort(kvutBuildList(RTSTR, "REV", 0));
  if (id.isNull() || !sort) return false;
  MvlObjSsgetxReq request;
  request.owner = "MVL";
  request.sort = sort.get();
  request.group = 9;
  if (mvl_objssgetx(&request) != 1) return false;
  KvRbChain list(request.list);
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    KvDbObjectId object;
    if (rb->restype == RTENAME && idOf(rb->resval.name, object) && object == id) return true;
  }
  return false;
}

// Takes a document's write lock for the length of the update; every path gives it back.
struct DocumentLock {
  KvApDocument* doc;
  bool locked = false;
  explicit DocumentLock(KvApDocument* d) : doc(d) {
    KvApDocManager* dm = kvDocManagerPtr();
    // A missing document manager, a null document and a refused lock all leave locked false. The
    // caller has to test it, and the destructor then gives nothing back.
    locked = dm && doc && dm->lockDocument(doc, kKvDocLockWrite) == RTNORM;
  }
  ~DocumentLock() {
    if (locked) kvDocManagerPtr()->unlockDocument(doc);
  }
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
};

// Asks the user once and then updates the list of each title block inside a single transaction. It
// asks nothing when tracking is off or the drawing has no external references.
void KvNvRevContextReactor::beginQuiescentState() {
  try {
    if (!pending) return;
    // Cleared before anything else, so that a further quiet moment, even one during the question,
    // does not ask again. A "no", a missing reference or a failed lock also uses up the question;
    // only kvnv_rev_set_pending() brings it back.
    pending = false;

    KvNvRevListManager* service = g_service;
    KvMeService* kvme = KvMeService::service();
    KvMeDoc* current = kvme ? kvme->currentDoc() : nullptr;
    if (!service || !kvnv_rev_tracking() || !current || current->externalReferences().empty()) return;
    service->pruneCache();
    if (!mvl_dclyesno(nullptr, 1, "%s?", kvnv_rev_message("mvlblk", 58).c_str())) return;
    KvApDocument* doc = current->kvDocument();
    // Declared before the save and the transaction, so the lock is given back only after both have
    // been closed.
    DocumentLock lock(doc);
    if (!lock.locked) return;
    if (mvl_save(1025) != 1) return;
    const std::vector<KvDbObjectId> titles = kvnv_rev_title_objects();
    KvTransactionManager* transactions = doc->transactionManager();
    // The titles share one transaction: if the second of three answers 0, the first one's changes
    // are undone too and the third is not tried. Results other than 0, such as -1 for nothing to
    // do, let the loop go on.
    transactions->startTransaction();
    bool aborted = false;
    for (const KvDbObjectId& title : titles)
      if (service->updateFromReferences(title) == 0) {
        transactions->abortTransaction();
        aborted = true;
        break;
      }
    if (!aborted) transactions->endTransaction();
    mvl_unsave(1);
  } catch (...) {
  }
}

// The object callback of the row type.
void rowCallback(KvNvObjCallbackData* data) {
  if (g_service) g_service->objectCallback(data);
}

// Entry point for the module's events. The service is created on the first start event and reused
// if another follows. Without a service, an event is answered with its number less 2, the same
// answer startStop() gives to events it does not handle. An exception is reported and answered
// with 0.
int32_t revisionComponent(int32_t event) {
  try {
    if (event == kMvlModuleStart && !g_service) g_service = new KvNvRevListManager();
    if (!g_service) return event - 2;
    const int result = g_service->startStop(event);
    // Deleted only after startStop() has taken down the reactors and the dictionary entry, which
    // would otherwise outlive the object they lead to.
    if (event == kMvlModuleUnload) {
      delete g_service;
      g_service = nullptr;
    }
    return result;
  } catch (...) {
    mvl_report_exception();
    return 0;
  }
}

MvlModuleCallback s_component(revisionComponent);

}  // namespace

// ---- module-wide helpers ----

std::string kvnv_rev_message(const char* catalogue, int number) {
  const char* text = nullptr;
  mvl_msg(catalogue, static_cast<int16_t>(number), &text);
  return text ? text : "";
}

// An empty result can mean a failed request as well as a drawing without title objects; the caller
// cannot tell them apart.
std::vector<KvDbObjectId> kvnv_rev_title_objects() {
  std::vector<KvDbObjectId> titles;
  KvRbChain sort(kvutBuildList(RTSTR, "TIT", 0));
  if (!sort) return titles;
  MvlObjSsgetxReq request;
  request.owner = "MVL";
  request.sort = sort.get();
  request.group = 11;
  if (mvl_objssgetx(&request) != 1) return titles;
  KvRbChain list(request.list);
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    KvDbObjectId id;
    if (rb->restype == RTENAME && idOf(rb->resval.name, id)) titles.push_back(id);
  }
  return titles;
}

KvNvRevListManager* kvnv_revision_service() { return g_service; }

// Reads the configuration at each call, so a change of the switch takes effect at once. Only the
// exact text "1" counts as on.
bool kvnv_rev_tracking() {
  KvNvCfg* cfg = configService();
  return cfg && cfg->readText(kTrackingKey) == "1";
}

// Works on plain digits only: "9" gives "10" and "007" gives "8", losing its zeros, while "A",
// "-5" and "0" come back as they are.
MvString kvnv_rev_next_number(const MvString& number) {
  if (number.isEmpty()) return MvString("1");
  const std::string text = number.str();
  if (text.find_first_not_of("0123456789") != std::string::npos) return number;
  // strtoll sets errno on overflow but does not clear it on success, so an old error must be
  // removed first.
  errno = 0;
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  // LLONG_MAX itself is refused as well, since n + 1 would overflow.
  if (errno != 0 || n == 0 || n >= LLONG_MAX) return number;
  return MvString(std::to_string(n + 1).c_str());
}

void kvnv_rev_set_pending() {
  if (g_context) g_context->pending = true;
}

// ---- the service ----

KvNvRevListManager::KvNvRevListManager() = default;

// Only the counted lists need releasing here; those in m_cache go with their unique_ptr.
KvNvRevListManager::~KvNvRevListManager() { releaseLists(); }

// Gives back the one reference refresh() took on each list. A client that holds its own reference
// keeps its list.
void KvNvRevListManager::releaseLists() {
  for (KvNvRevList* list : m_lists) list->release();
  m_lists.clear();
}

KvNvRevisionListContext* KvNvRevListManager::currentContext() {
  if (m_context) m_context->addRef();
  return m_context;
}

bool KvNvRevListManager::isRevisionCommandEnabled() { return m_commandEnabled; }

// Disabling also switches tracking off, with all that entails: the revision blocks are erased, "0"
// is written and a message is shown. Enabling does not switch it on again.
void KvNvRevListManager::setRevisionCommandEnabled(bool enabled) {
  m_commandEnabled = enabled;
  if (!enabled) trackingOff();
}

// The caller receives the object with one reference and must release it.
KvNvRevisionListContext* KvNvRevListManager::newContext() {
  auto* context = new ContextImp();
  context->addRef();
  return context;
}

KvNvRevisionListDescriptor* KvNvRevListManager::newDescriptor() {
  auto* descriptor = new DescriptorImp();
  descriptor->addRef();
  return descriptor;
}

// Creates the list first and checks for a duplicate afterwards, because the place is known only
// from the extents of the header once it is drawn. If the place already has a list, the new object
// is deleted and the id of the existing one returned. A null id means failure.
KvDbObjectId KvNvRevListManager::createList(KvNvRevisionListDescriptor* descriptor,
                                            KvNvRevisionListContext* context) {
  try {
    Held<KvNvRevisionListDescriptor> heldDescriptor(descriptor);
    Held<KvNvRevisionListContext> heldContext(context);
    // The descriptor's point counts if the context is not interactive, or if there is a descriptor
    // and no context. An interactive context ignores the descriptor's position, and with neither
    // argument the point is left to create() as well.
    bool usePoint = false;
    KvGePoint3d at;
    if (context) {
      if (!context->isInteractive()) {
        usePoint = true;
        if (descriptor) at = descriptor->position();
      }
    } else if (descriptor) {
      usePoint = true;
      at = descriptor->position();
    }
    const double point[3] = {at.x, at.y, at.z};
    auto list = std::make_unique<KvNvRevList>();
    list->setSpaceId(kvnv_rev_current_space());
    if (list->create(usePoint, point) != 1) return KvDbObjectId();
    // The place of the new header: the frame at both corners of its extents.
    const KvDbObjectId newObject = list->objectId();
    KvDbObjectId header;
    kds_name objectName;
    KvRbChain members;
    if (!nameOf(newObject, objectName) || !kvnv_rev_object_members(objectName, members)) return KvDbObjectId();
    // The header is the first member whose block name ends in "0". The test for an empty name has
    // to come first, as back() on an empty string is undefined.
    for (const resbuf* m = members.get(); m && header.isNull(); m = m->next) {
      KvDbObjectId id;
      const std::string block = m->restype == RTENAME && idOf(m->resval.name, id) ? kvnv_rev_reference_block(id) : "";
      if (!block.empty() && block.back() == '0') header = id;
    }
    KvDbExtents ext;
    {
      // A header that was not found leaves the id null, so the open fails and this path ends the
      // call too. The inner scope closes the reference before the object may be deleted further
      // down.
      KvDbObjectPointer<KvDbBlockReference> ref(header, KvDb::kForRead);
      if (!ref || ref->getGeomExtents(ext) != Kv::eOk) return KvDbObjectId();
    }
    const double lo[3] = {ext.minPoint().x, ext.minPoint().y, ext.minPoint().z};
    const double hi[3] = {ext.maxPoint().x, ext.maxPoint().y, ext.maxPoint().z};
    double ulo[3], uhi[3];
    kds_name low = {0, 0}, high = {0, 0};
    // Extents come in world coordinates, but the frame lookup is given points in the user
    // coordinate system. If a conversion fails, both frames stay null and the header counts as
    // unframed.
    if (mvl_wcs2ucs(ulo, lo) && mvl_wcs2ucs(uhi, hi)) {
      kvnv_rev_frame_at(ulo, low);
      kvnv_rev_frame_at(uhi, high);
    }
    // Both corners must lie in the same frame. A header that crosses a border or stands outside
    // any frame is treated as having no title.
    const bool framed = !isNull(low) && low[0] == high[0] && low[1] == high[1];
    kds_name frame = {0, 0};
    if (framed) {
      frame[0] = low[0];
      frame[1] = low[1];
    }
    // Another list of the place: the new header goes again and that list's id is the answer.
    KvDbObjectId title;
    if (framed) {
      MvlObjRefReq tit;
      tit.ent[0] = frame[0];
      tit.ent[1] = frame[1];
      tit.owner = "MVL";
      tit.sort = "TIT";
      if (mvl_objref(&tit) == 1) idOf(tit.result, title);
    }
    // A temporary list with the same space and title serves only to collect the headers at this
    // place. The selection set it fills is not needed and is freed at once.
    KvNvRevList place;
    place.setSpaceId(list->spaceId());
    place.setTitleId(title);
    kds_name ss = {0, 0};
    std::vector<KvDbObjectId> headers;
    if (place.collectRows(ss, true, &headers) == 1) mvl_ssfree(ss);
    for (const KvDbObjectId& h : headers) {
      kds_name name, object;
      KvDbObjectId objectId;
      // The new header can be among those collected, so its own object is skipped; without that
      // test the list would be taken for its own duplicate.
      if (!nameOf(h, name) || !kvnv_rev_row_object(name, object) || !idOf(object, objectId) || objectId == newObject)
        continue;
      kds_name made;
      if (nameOf(newObject, made)) mvl_objdelete(made);
      return objectId;
    }
    // The title must be set before the list enters the cache, which files it under space and
    // title.
    list->setTitleId(title);
    // Read before release() empties the pointer.
    const KvDbObjectId id = list->objectId();
    addToCache(list.release());
    return id;
  } catch (...) {
    return KvDbObjectId();
  }
}

// Accepts either a row object or an entity that belongs to a row, finds the list object behind it
// and walks the places until a list with that object turns up. The id stays as passed on success
// and becomes null on failure. The caller owns one reference to the result.
KvNvRevisionList* KvNvRevListManager::listOfEntity(KvDbObjectId& id) {
  try {
    KvDbObjectId listObject;
    kds_name name;
    // The object test comes first because a row object may be an erased entity, which the
    // isErased() test of the other branch would turn away.
    if (isRowObject(id)) listObject = id;
    else if (alive(id) && !id.isErased() && nameOf(id, name)) {
      kds_name object;
      if (kvnv_rev_row_object(name, object)) idOf(object, listObject);
    }
    if (listObject.isNull()) {
      id = KvDbObjectId();
      return nullptr;
    }
    KvNvRevSpaceIterator places;
    places.setMode(1);
    for (bool at = places.start(); at; at = places.next()) {
      KvNvRevList* list = nullptr;
      if (places.getList(list) != 1 || !list) continue;
      if (list->objectId() == listObject) {
        list->addRef();
        return list;
      }
      // getList() hands over ownership, so a list that does not match must be deleted before the
      // next step.
      delete list;
    }
    id = KvDbObjectId();
    return nullptr;
  } catch (...) {
    id = KvDbObjectId();
    return nullptr;
  }
}

// Takes a zero-based index as a 32-bit or 16-bit integer. Any other variant type leaves it at -1,
// which is answered like a place that does not exist.
bool KvNvRevListManager::eraseListAt(const VARIANT& index) {
  try {
    long at = -1;
    if (index.vt == VT_I4) at = index.lVal;
    else if (index.vt == VT_I2) at = index.iVal;
    KvNvRevSpaceIterator places;
    places.setMode(1);
    KvNvRevList* list = nullptr;
    if (at < 0 || places.skip(static_cast<int>(at)) != 1 || places.getList(list) != 1 || !list) return true;
    std::unique_ptr<KvNvRevList> owned(list);
    return list->eraseObjects() != 1;
  } catch (...) {
    return true;
  }
}

// The walk goes on after a match, so every place whose list has this object is erased.
bool KvNvRevListManager::eraseListOfObject(KvDbObjectId id) {
  try {
    KvNvRevSpaceIterator places;
    places.setMode(1);
    for (bool at = places.start(); at; at = places.next()) {
      KvNvRevList* list = nullptr;
      if (places.getList(list) != 1 || !list) continue;
      std::unique_ptr<KvNvRevList> owned(list);
      if (list->objectId() == id) list->eraseObjects();
    }
  } catch (...) {
  }
  return false;
}

// The client receives the service itself as the collection, without a counted reference, after
// m_lists has been rebuilt.
bool KvNvRevListManager::getLists(KvNvRevisionLists** out) {
  refresh();
  if (out) *out = this;
  return true;
}

// Releases the old lists before gathering new ones, each held with one reference. After an
// exception, the lists found up to then remain.
void KvNvRevListManager::refresh() {
  try {
    releaseLists();
    KvNvRevSpaceIterator places;
    places.setMode(1);
    for (bool at = places.start(); at; at = places.next()) {
      KvNvRevList* list = nullptr;
      if (places.getList(list) != 1 || !list) continue;
      list->addRef();
      m_lists.push_back(list);
    }
  } catch (...) {
  }
}

long KvNvRevListManager::count() {
  KvNvRevSpaceIterator places;
  return places.count();
}

// Walks the places anew instead of reading m_lists, so the index refers to the drawing as it is
// now, not as it was at the last refresh().
KvNvRevisionList* KvNvRevListManager::item(long index) {
  try {
    KvNvRevSpaceIterator places;
    // An iterator that is at its end before the first step has no places at all, which is reported
    // apart from an index that leads nowhere.
    if (places.done()) {
      KvNvPDMError::setLastError(-5002);
      return nullptr;
    }
    places.setMode(1);
    KvNvRevList* list = nullptr;
    if (index < 0 || places.skip(static_cast<int>(index)) != 1 || places.getList(list) != 1 || !list) {
      KvNvPDMError::setLastError(-5000);
      return nullptr;
    }
    list->addRef();
    return list;
  } catch (...) {
    return nullptr;
  }
}

bool KvNvRevListManager::isTrackingOn() { return kvnv_rev_tracking(); }

// Without the configuration service the switch reads as off, so this goes to trackingOn(), which
// then shows the message that it cannot switch.
int KvNvRevListManager::toggleTracking() {
  if (isTrackingOn()) trackingOff();
  else trackingOn();
  return 1;
}

namespace {

// Shared by both directions. The revision blocks are erased whichever way the switch goes, and
// even when the service that holds it is missing.
int switchTracking(KvNvRevListManager& service, const char* value, int messageNumber) {
  service.eraseRevisionBlocks();
  KvNvCfg* cfg = configService();
  if (cfg) cfg->writeText(kTrackingKey, value);
  else mvlDynLinkNoteMissingService(KNVCFG_SERVICE_NAME, "the tracking switch");
  // Without the service that holds the switch, tracking stays off whatever was asked: the
  // command says that it cannot switch, not that it switched.
  // Appended, not "\n" + ...: GCC 12 at -O3 sees an impossible size in the copy of that insertion
  // at the front (a false -Wstringop-overflow).
  const int message = cfg ? messageNumber : kNoTrackingSwitchMessage;
  mvl_prompt(std::string("\n").append(kvnv_rev_message("mvlxref", message)).c_str());
  return 1;
}

}  // namespace

int KvNvRevListManager::trackingOn() { return switchTracking(*this, "1", 41); }
int KvNvRevListManager::trackingOff() { return switchTracking(*this, "0", kTrackingOffMessage); }

int KvNvRevListManager::eraseRevisionBlocks() {
  // The leading asterisk is a wildcard: any block name ending in one of these texts is matched,
  // throughout the drawing. A pattern that selects nothing is skipped, and each selection set is
  // freed in its own pass.
  for (const char* pattern : {"*MVLREVISION", "*MVLRV"}) {
    KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", 2, pattern, RTNONE));
    kds_name ss = {0, 0};
    if (!filter || kvedSSGet("_X", nullptr, nullptr, filter.get(), ss) != RTNORM) continue;
    resbuf value{};
    value.restype = RTPICKS;
    value.resval.name[0] = ss[0];
    value.resval.name[1] = ss[1];
    mvl_erase(&value);
    kvedSSFree(ss);
  }
  return 1;
}

// Takes ownership at once, so the list is freed even if a later step throws. There is one entry
// per space and one list per title in it; a null title is a key like any other. Replacing a list
// destroys the old one, so a pointer obtained earlier from listFor() for that place must not be
// used afterwards.
void KvNvRevListManager::addToCache(KvNvRevList* list) {
  std::unique_ptr<KvNvRevList> owned(list);
  const KvDbObjectId space = list->spaceId();
  for (SpaceEntry& entry : m_cache) {
    if (entry.space != space) continue;
    // A new list of a place takes the place of the one cached for it.
    for (TitleEntry& t : entry.titles)
      if (t.title == list->titleId()) {
        t.list = std::move(owned);
        return;
      }
    entry.titles.push_back({list->titleId(), std::move(owned)});
    return;
  }
  m_cache.push_back({space, {}});
  m_cache.back().titles.push_back({list->titleId(), std::move(owned)});
}

// The result belongs to the cache and must be neither released nor deleted by the caller. It is
// valid until its entry is replaced, pruned or dropped with its drawing, or the module is
// unloaded.
KvNvRevList* KvNvRevListManager::listFor(KvDbObjectId space, KvDbObjectId title) {
  // A null title is accepted and stands for the list outside any title block; only a title that is
  // set must still be valid.
  if (!alive(space) || (!title.isNull() && !alive(title))) return nullptr;
  for (SpaceEntry& entry : m_cache) {
    if (entry.space != space) continue;
    for (TitleEntry& t : entry.titles)
      if (t.title == title) return t.list.get();
  }
  auto list = std::make_unique<KvNvRevList>();
  list->setSpaceId(space);
  list->setTitleId(title);
  list->load();
  KvNvRevList* made = list.get();
  addToCache(list.release());
  return made;
}

// Lists are dropped first and spaces second, so that the lists of a vanished space are counted: a
// lost space with three lists adds 3. A list without a title goes only with its space, and a space
// that has lost all its titles keeps an empty entry.
int KvNvRevListManager::pruneCache() {
  int removed = 0;
  for (SpaceEntry& entry : m_cache) {
    const bool spaceAlive = alive(entry.space);
    std::erase_if(entry.titles, [&](const TitleEntry& t) {
      const bool gone = !spaceAlive || (!t.title.isNull() && !alive(t.title));
      removed += gone ? 1 : 0;
      return gone;
    });
  }
  std::erase_if(m_cache, [](const SpaceEntry& e) { return !alive(e.space); });
  return removed;
}

void KvNvRevListManager::dropDatabase(const KvDbDatabase* db) {
  // Validity is tested first, so database() is asked only of ids whose drawing is still open.
  std::erase_if(m_cache, [db](const SpaceEntry& e) { return !alive(e.space) || e.space.database() == db; });
}

size_t KvNvRevListManager::cachedLists() const {
  size_t n = 0;
  for (const SpaceEntry& e : m_cache) n += e.titles.size();
  return n;
}

// Each reference adds two text nodes, block name then date, so two references give a chain of
// four. The caller must free it. A title that is set but has no object id or no frame gives null.
resbuf* KvNvRevListManager::currentReferenceDates(KvDbObjectId space, const kds_name title) {
  kds_name frame = {0, 0};
  KvDbObjectId titleId;
  if (title && !isNull(title) && (!idOf(title, titleId) || !kvnv_rev_title_frame(titleId, frame))) return nullptr;
  KvRbChain out;
  KvRbAppender append(out);
  for (const auto& [block, date] : kvnv_rev_reference_dates(space, frame))
    if (!append.append(kvutBuildList(RTSTR, block.c_str(), RTSTR, date.c_str(), 0))) return nullptr;
  return out.release();
}

int KvNvRevListManager::registerObjectType() {
  // Static, because the record passes on a bare pointer to the text, which must outlive this call.
  static std::string displayName;
  displayName = mvl_res_text(kTypeName);
  KvNvObjTypeRecord::C record;
  record.owner = "MVL";
  record.type = "REV";
  // One callback serves all four actions; objectCallback() tells them apart by the message text.
  record.es = record.ds = record.dg = record.er = &rowCallback;
  record.displayName = displayName.c_str();
  return mvl_objregister(&record);
}

// Carries out what the object model asks of a row: ES edits its attributes, DS runs the revision
// line command, DG runs the update and ER erases the row. The names are compared without regard to
// case. ES and ER do nothing without an entity, and other messages are ignored.
void KvNvRevListManager::objectCallback(KvNvObjCallbackData* data) {
  if (!data) return;
  try {
    // The entity the message is about: the pick, else the first member or selected entity.
    kds_name entity = {data->pickedEntity[0], data->pickedEntity[1]};
    // The order gives the precedence: the selection set is consulted only if neither the pick nor
    // the member set has supplied an entity.
    for (const kds_name* set : {&data->memberSet, &data->selectionSet})
      if (isNull(entity) && !isNull(*set)) kvedSSName(*set, 0, entity);
    const char* action = data->message ? data->message : "";
    if (strcasecmp(action, "ES") == 0 && !isNull(entity)) {
      const char* title = nullptr;
      mvl_msg("mvlxref", 51, &title);
      MvlAttEditRequest request{};
      request.entity[0] = entity[0];
      request.entity[1] = entity[1];
      request.header = title;
      // Only changed attributes come back, so the exchange below leaves the others as they are.
      request.changedOnly = 1;
      if (mvl_attedit1(&request) == 1 && request.result) {
        // Works on a copy, so the shared template keeps its default values.
        mvl_alexchg_req exchange = *mvl_alexchg_template();
        exchange.ename[0] = entity[0];
        exchange.ename[1] = entity[1];
        exchange.atts = request.result;
        mvl_alexchg(&exchange, nullptr);
      }
      // Outside the condition on purpose: it also runs when the edit failed, with whatever result
      // the request then holds.
      mvl_al_att_free(&request.result);
    } else if (strcasecmp(action, "DS") == 0) {
      runRevisionLine();
    } else if (strcasecmp(action, "DG") == 0) {
      runUpdate();
    } else if (strcasecmp(action, "ER") == 0 && !isNull(entity)) {
      eraseRowOfEntity(entity);
    }
  } catch (...) {
  }
  // The reply released stops the message: the rows have no further handling.
  KvRbChain reply(data->reply);
  // The old reply is freed as its holder leaves scope, so the sender must not be left with a
  // pointer to it. This stands after the catch and therefore also happens when an action threw.
  data->reply = nullptr;
}

// Handles the start and unload events. The start answers with the result of registering the object
// type, the unload with 1.
int KvNvRevListManager::startStop(int message) {
  MvDisp* disp = mvl_disp_get();
  if (message == kMvlModuleStart) {
    if (!g_mdiReactor) g_mdiReactor = new KvNvRevMDIReactor();
    if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->registerService(KVNV_REVISION_SERVICE_NAME, this);
    // The cell passed here is what keeps g_context on the current document. If the start fails,
    // the reactor is discarded, no document gets a context reactor and kvnv_rev_set_pending() has
    // no effect.
    if (disp && !g_mdiReactor->start("KvNvRevMDIReactor", {reinterpret_cast<void**>(&g_context)})) {
      delete g_mdiReactor;
      g_mdiReactor = nullptr;
    }
    if (disp && !g_ltReactor) {
      g_ltReactor = new KvNvRevLTReactor();
      disp->addHostReactor(g_ltReactor, "KvNvRevLTReactor", 3, 0.5);
    }
    return registerObjectType();
  }
  if (message == kMvlModuleUnload) {
    if (g_mdiReactor) {
      // Stopped before it is deleted, so that nothing calls into a reactor that is gone.
      g_mdiReactor->stop();
      delete g_mdiReactor;
      g_mdiReactor = nullptr;
    }
    if (g_ltReactor) {
      if (disp) disp->removeHostReactor(g_ltReactor);
      delete g_ltReactor;
      g_ltReactor = nullptr;
    }
    // The entry is removed only if it still is this very object, so a service published by someone
    // else under the name survives. The cast is needed because the class has two bases and the
    // comparison must use the dictionary's base type.
    if (KvRxDynamicLinker* linker = kvrxDynamicLinker();
        linker && kvrxGetService(KVNV_REVISION_SERVICE_NAME) == static_cast<KvRxObject*>(this))
      linker->unregisterService(KVNV_REVISION_SERVICE_NAME);
    // The cached lists go during the unload event itself; the counted ones in m_lists wait for the
    // destructor.
    m_cache.clear();
    return 1;
  }
  return message - 2;
}
