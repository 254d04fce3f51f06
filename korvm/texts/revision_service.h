// The revision service: the one object through which other modules (the title-block module, the
// product-data-management client) reach the revision lists. It is published in the host's
// service dictionary under "KvNvRevisionService" while the module is loaded, keeps one list per
// space and title block, switches the tracking of referenced drawings ("REVISI" of the
// configuration service "KNVCFGSVC"), registers the revision rows as objects "MVL"/"REV" and
// reacts to documents and to in-place edits of referenced drawings. The revision commands
// (knrev, knrevline, knrevupdate, knvrevupdate) are its operations.
//
// Outside modules call the classes below through their virtual tables: the order of the
// virtual operations is part of the interface and must not change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/kvrx.h"
#include "korvm/texts/revision_interfaces.h"
#include "win/kvwin_com.h"

struct KvNvObjCallbackData;

#define KVNV_REVISION_SERVICE_NAME "KvNvRevisionService"

// Where a new list goes: an insertion point and a title (a 32-bit word kept for the client).
class KvNvRevisionListDescriptor {
 public:
  virtual int32_t addRef() = 0;
  // Deletes itself at 0.
  virtual int32_t release() = 0;
  virtual KvGePoint3d position() = 0;
  virtual int setPosition(const KvGePoint3d& point) = 0;
  virtual int setTitleId(uint32_t title) = 0;
  virtual uint32_t titleId() = 0;
  virtual ~KvNvRevisionListDescriptor() = default;
};

// How a new list is placed: interactive (the user gives the point) or at the descriptor's point.
class KvNvRevisionListContext {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual bool isInteractive() = 0;
  virtual bool secondFlag() = 0;
  virtual void setInteractive(bool interactive) = 0;
  virtual void clearSecondFlag() = 0;
  virtual ~KvNvRevisionListContext() = default;
};

// The lists of the current space, as the client walks them.
class KvNvRevisionLists {
 public:
  // Neither counts: the service lives while the module is loaded.
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual void refresh() = 0;
  virtual long count() = 0;
  // The list of a place with one reference (the caller releases it); null with the last error of
  // the product-data-management service set (-5002 no list, -5000 no such place).
  virtual KvNvRevisionList* item(long index) = 0;
  virtual ~KvNvRevisionLists() = default;
};

class KvNvRevisionMgr : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(KvNvRevisionMgr);
  virtual KvNvRevisionListContext* currentContext() = 0;
  virtual bool isRevisionCommandEnabled() = 0;
  virtual void setRevisionCommandEnabled(bool enabled) = 0;
  // The object id of the new list, or of the list that already holds the place.
  virtual KvDbObjectId createList(KvNvRevisionListDescriptor* descriptor, KvNvRevisionListContext* context) = 0;
  virtual KvNvRevisionListContext* newContext() = 0;
  virtual KvNvRevisionListDescriptor* newDescriptor() = 0;
  // The list of a list object or row entity with one reference; null (and id null) when none.
  virtual KvNvRevisionList* listOfEntity(KvDbObjectId& id) = 0;
  virtual bool eraseListAt(const VARIANT& index) = 0;
  virtual bool eraseListOfObject(KvDbObjectId id) = 0;
  virtual bool getLists(KvNvRevisionLists** out) = 0;
};

class KvNvRevListManager : public KvNvRevisionMgr, public KvNvRevisionLists {
 public:
  KvNvRevListManager();
  ~KvNvRevListManager() override;
  KvNvRevListManager(const KvNvRevListManager&) = delete;
  KvNvRevListManager& operator=(const KvNvRevListManager&) = delete;

  KvNvRevisionListContext* currentContext() override;
  bool isRevisionCommandEnabled() override;
  void setRevisionCommandEnabled(bool enabled) override;
  KvDbObjectId createList(KvNvRevisionListDescriptor* descriptor, KvNvRevisionListContext* context) override;
  KvNvRevisionListContext* newContext() override;
  KvNvRevisionListDescriptor* newDescriptor() override;
  KvNvRevisionList* listOfEntity(KvDbObjectId& id) override;
  // True when the list's erasing did not answer 1, or there is no such list (the results as
  // outside clients read them).
  bool eraseListAt(const VARIANT& index) override;
  // Always false (as outside clients read it).
  bool eraseListOfObject(KvDbObjectId id) override;
  bool getLists(KvNvRevisionLists** out) override;

  // The lists' side.
  int32_t addRef() override { return m_counter; }
  int32_t release() override { return m_counter; }
  void refresh() override;
  long count() override;
  KvNvRevisionList* item(long index) override;

  // The service's own operations. The results of the commands: 1 done, -1 nothing to do, -5002
  // cancelled, 0 failed.
  virtual int runRevisionCommand();
  virtual int askAndUpdate();
  virtual int runRevisionLine();
  // The same operation as askAndUpdate, a second time.
  virtual int askAndUpdateAgain();
  virtual int eraseRowOfEntity(const kds_name entity);
  virtual bool isTrackingOn();
  virtual int toggleTracking();
  virtual int updateFromReferences(KvDbObjectId title);
  virtual int addRow(KvDbObjectId title, bool usePoint, const double point[3]);
  // The cached list of the space and title (the cache's), loaded when new; null for an invalid
  // space or a set title that is no longer valid.
  virtual KvNvRevList* listFor(KvDbObjectId space, KvDbObjectId title);
  // Drops the entries whose space or title is gone; the number of lists dropped.
  virtual int pruneCache();
  // (name date) pairs of texts, the caller's; null for none.
  virtual resbuf* currentReferenceDates(KvDbObjectId space, const kds_name title);
  virtual int startStop(int message);
  virtual int registerObjectType();
  virtual void objectCallback(KvNvObjCallbackData* data);
  virtual int eraseRevisionBlocks();
  virtual int trackingOn();
  virtual int trackingOff();

  // The body of knrevupdate: tracking on, then every title block's list updated in the object
  // model's order until one fails.
  int runUpdate();

  // Drops the cache entries of a drawing (and those whose space is gone).
  void dropDatabase(const KvDbDatabase* db);
  // The number of cached lists.
  size_t cachedLists() const;

 private:
  struct TitleEntry {
    KvDbObjectId title;
    std::unique_ptr<KvNvRevList> list;
  };
  struct SpaceEntry {
    KvDbObjectId space;
    std::vector<TitleEntry> titles;
  };
  void addToCache(KvNvRevList* list);
  void releaseLists();

  std::vector<SpaceEntry> m_cache;
  int32_t m_counter = 0;
  KvNvRevisionListContext* m_context = nullptr;
  std::vector<KvNvRevList*> m_lists;
  bool m_commandEnabled = true;
};

// The service while the module is loaded, else null.
KvNvRevListManager* kvnv_revision_service();

// The text of a message of a catalogue ("" when missing).
std::string kvnv_rev_message(const char* catalogue, int number);
// The drawing's title objects (owner "MVL", type "TIT"; the object model's cache, a scan and the
// current space), in the object model's order.
std::vector<KvDbObjectId> kvnv_rev_title_objects();
// The tracking switch: "REVISI" of the configuration service reads "1". False without the
// service.
bool kvnv_rev_tracking();
// The proposed number after a referenced drawing's last one: "" gives "1", a decimal n other
// than 0 gives n + 1, anything else stays.
MvString kvnv_rev_next_number(const MvString& number);
// The quiet-moment question of the current document is pending (a closed in-place edit wrote a
// row into a referenced drawing, or the drawing is new). Without a reactor for the document,
// nothing happens.
void kvnv_rev_set_pending();
