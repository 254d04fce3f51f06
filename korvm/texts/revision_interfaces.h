// The interfaces through which the revision service, the revision commands and outside modules
// (the product-data-management client, the title-block module) reach revision lists: the row
// (KvNvRevItem), the list (KvNvRevList, whose first ten operations form KvNvRevisionList), the row
// iterator and the space iterator. Each object owns one record of revision_model.h /
// revision_lists.h and forwards to it. Outside modules call these classes through their virtual
// tables: the order of the virtual operations is part of the interface and must not change.
// The attribute (KvNvRevAttrib) is in revision_model.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvm/texts/revision_lists.h"
#include "korvm/texts/revision_model.h"

class KvDbLongTransaction;
class KvNvPDMDataSet;

// A walk over a row's attributes as they were when it was made.
class KvNvRevAttribIterator {
 public:
  explicit KvNvRevAttribIterator(const KvNvRevItemImp& row);
  virtual ~KvNvRevAttribIterator() = default;
  virtual void start() { m_at = 0; }
  virtual bool valid() const { return m_at < m_attributes.size(); }
  // The current attribute; null past the end.
  virtual const KvNvRevAttrib* current() const { return valid() ? &m_attributes[m_at] : nullptr; }
  virtual void next() {
    if (valid()) ++m_at;
  }

 private:
  std::vector<KvNvRevAttrib> m_attributes;
  size_t m_at = 0;
};

class KvNvRevItem {
 public:
  KvNvRevItem();
  // Copies the attributes only.
  KvNvRevItem(const KvNvRevItem& other);
  KvNvRevItem& operator=(const KvNvRevItem& other);
  virtual ~KvNvRevItem();

  virtual int putAttrib(const KvNvRevAttrib& attrib);
  virtual int removeAttrib(const char* tag);
  // 0 when found, else 1.
  virtual int getAttrib(const char* tag, KvNvRevAttrib& out) const;
  // The caller deletes it.
  virtual KvNvRevAttribIterator* newIterator() const;
  virtual int erase();
  virtual MvString getNr() const;
  virtual MvString getDate() const;
  virtual MvString getText1() const;
  virtual MvString getText2() const;
  virtual MvString getName() const;
  virtual MvString getBlk() const;
  virtual KvDbObjectId blockRefId() const;
  virtual bool hasBlockRef() const;
  virtual int writeToBlock() const;
  virtual int setNr(const char* text);
  // A calendar date YYYYMMDD.HHMM.
  virtual int setDate(const char* calendarDate);
  virtual int setText1(const char* text);
  virtual int setText2(const char* text);
  virtual int setName(const char* text);
  virtual int setBlk(const char* text);
  virtual int edit();
  virtual int setDateToday();
  virtual int setNameToUser();
  virtual int readReferenceRow(const char* blockName);
  virtual int writeReferenceRow(KvDbLongTransaction* transaction) const;
  virtual int setBlockRefId(KvDbObjectId id);
  virtual int initFromBlock(const char* blockName, const char* folder);
  virtual int setPosition(const double point[3]);
  virtual int findMemberBlock(bool lowest, const kds_name rowEntity, KvDbObjectId& out) const;

  KvNvRevItemImp& imp() { return *m_imp; }
  const KvNvRevItemImp& imp() const { return *m_imp; }

 private:
  std::unique_ptr<KvNvRevItemImp> m_imp;
};

// The list as the product-data-management client sees it. A list is counted: release at the
// count 0 destroys it; a caller either deletes it or releases its last reference.
class KvNvRevisionList {
 public:
  // The number of rows in the drawing.
  virtual long count() = 0;
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // A new data set with the row's tags and values; null outside the rows.
  virtual KvNvPDMDataSet* getItemData(long index) = 0;
  virtual bool addItemData(KvNvPDMDataSet* data) = 0;
  virtual bool setItemData(long index, KvNvPDMDataSet* data) = 0;
  // False when the list has no object.
  virtual bool getObjectId(KvDbObjectId& out) = 0;
  // 1.
  virtual int getTitleId(KvDbObjectId& out) = 0;
  virtual KvGePoint3d getPosition() = 0;
  virtual void queryTitleId(KvDbObjectId& out) = 0;
  virtual ~KvNvRevisionList() = default;
};

class KvNvRevListIterator;

class KvNvRevList : public KvNvRevisionList {
 public:
  // An empty list: no rows, null ids, the default row block.
  KvNvRevList();
  explicit KvNvRevList(std::unique_ptr<KvNvRevListImp> imp);
  KvNvRevList(const KvNvRevList&) = delete;
  KvNvRevList& operator=(const KvNvRevList&) = delete;

  long count() override;
  int32_t addRef() override;
  // At 0 the list deletes itself (and its record).
  int32_t release() override;
  KvNvPDMDataSet* getItemData(long index) override;
  bool addItemData(KvNvPDMDataSet* data) override;
  bool setItemData(long index, KvNvPDMDataSet* data) override;
  bool getObjectId(KvDbObjectId& out) override;
  int getTitleId(KvDbObjectId& out) override;
  KvGePoint3d getPosition() override;
  void queryTitleId(KvDbObjectId& out) override;
  ~KvNvRevList() override;

  virtual int appendItem(KvNvRevItem& row);
  virtual size_t entries() const;
  virtual bool hasObject() const;
  virtual KvGePoint3d position() const;
  virtual double angle() const;
  virtual int setAngle(double angle);
  virtual void requestDates();
  virtual int load();
  virtual int create(bool usePoint, const double point[3]);
  virtual int checkRowBlock() const;
  virtual int eraseObjects();
  virtual int dragPosition();
  virtual int transformBy(const KvGeMatrix3d& matrix);
  virtual int collectRows(kds_name ss, bool withHeader, std::vector<KvDbObjectId>* headers) const;
  virtual bool hasTitle() const;
  // Pairs of texts (block name, date), the caller's; null for none.
  virtual resbuf* getStoredDates(KvDbObjectId spaceId, KvDbObjectId titleId) const;
  virtual int getItem(long index, KvNvRevItem& row) const;
  // The caller deletes it; the list must outlive it.
  virtual KvNvRevListIterator* newIterator(int mode) const;
  virtual KvDbObjectId objectId() const;
  virtual KvDbObjectId titleId() const;
  virtual KvDbObjectId spaceId() const;
  virtual MvString rowBlockName() const;
  virtual MvString rowBlockFolder() const;
  virtual int rebuild();
  virtual void useDefaultRowBlock();
  virtual int setObjectId(KvDbObjectId id);
  virtual int setTitleId(KvDbObjectId id);
  virtual int setSpaceId(KvDbObjectId id);

  KvNvRevListImp& imp() { return *m_imp; }

 private:
  std::unique_ptr<KvNvRevListImp> m_imp;
};

// The row iterator and the space iterator have no virtual destructor (callers delete them as
// they are): final, so that no derived class can be deleted through them.
class KvNvRevListIterator final {
 public:
  KvNvRevListIterator(const KvNvRevListImp& list, int mode) : m_imp(list, mode) {}
  virtual bool next();
  virtual bool first();
  virtual int getItem(KvNvRevItem& row);
  virtual bool setLoaded(bool loaded);
  virtual int reload();

 private:
  KvNvRevListIteratorImp m_imp;
};

// The places of the current space that hold a list.
class KvNvRevSpaceIterator final {
 public:
  KvNvRevSpaceIterator() = default;
  virtual bool next();
  virtual bool start();
  // A new list of the current place (the caller's), 1; 0 and null when the place has none.
  virtual int getList(KvNvRevList*& out);
  virtual int getTitleId(KvDbObjectId& id) const;
  virtual long count() const;
  virtual int setMode(int mode);
  virtual bool done() const;
  virtual int skip(int n);

 private:
  KvNvRevSpaceIteratorImp m_imp;
};
