// The revision-list interfaces: each operation forwards to the record the object owns.
#include "korvm/texts/revision_interfaces.h"

// Forwards the public revision classes to the records behind them. A row and a list each own their
// record through a unique pointer that is filled on construction, so the forwarding methods use it
// without a null check. Calls that take a row pass on the row's record, so results land in the
// caller's object. Lists are also counted by reference, with the count kept in the record, and a
// space iterator wraps the records it finds in new lists.
KvNvRevAttribIterator::KvNvRevAttribIterator(const KvNvRevItemImp& row) {
  // The attributes are copied, so a later change to the row neither shows in the iterator nor
  // disturbs it.
  for (const KvNvRevAttrib* a : row.attributes()) m_attributes.push_back(*a);
}

// ---- the row ----

KvNvRevItem::KvNvRevItem() : m_imp(std::make_unique<KvNvRevItemImp>()) {}
// Copies the record, not the pointer: two rows never share attributes through a copy.
KvNvRevItem::KvNvRevItem(const KvNvRevItem& other) : m_imp(std::make_unique<KvNvRevItemImp>(*other.m_imp)) {}
KvNvRevItem& KvNvRevItem::operator=(const KvNvRevItem& other) {
  // The content is assigned and the record object stays the same, so a reference obtained through
  // imp() still refers to this row.
  if (this != &other) *m_imp = *other.m_imp;
  return *this;
}
// Defined here, where the record's type is complete; the unique pointer needs that to delete it.
KvNvRevItem::~KvNvRevItem() = default;

int KvNvRevItem::putAttrib(const KvNvRevAttrib& attrib) { return m_imp->putAttrib(attrib); }
int KvNvRevItem::removeAttrib(const char* tag) { return m_imp->removeAttrib(tag); }
int KvNvRevItem::getAttrib(const char* tag, KvNvRevAttrib& out) const { return m_imp->getAttrib(tag, out); }
// The iterator is allocated for the caller, who must delete it. It works on copies and may outlive
// the row.
KvNvRevAttribIterator* KvNvRevItem::newIterator() const { return new KvNvRevAttribIterator(*m_imp); }
int KvNvRevItem::erase() { return m_imp->erase(); }
MvString KvNvRevItem::getNr() const { return m_imp->getNr(); }
MvString KvNvRevItem::getDate() const { return m_imp->getDate(); }
MvString KvNvRevItem::getText1() const { return m_imp->getText1(); }
MvString KvNvRevItem::getText2() const { return m_imp->getText2(); }
MvString KvNvRevItem::getName() const { return m_imp->getName(); }
MvString KvNvRevItem::getBlk() const { return m_imp->getBlk(); }
KvDbObjectId KvNvRevItem::blockRefId() const { return m_imp->blockRefId(); }
bool KvNvRevItem::hasBlockRef() const { return m_imp->hasBlockRef(); }
int KvNvRevItem::writeToBlock() const { return m_imp->writeToBlock(); }
int KvNvRevItem::setNr(const char* text) { return m_imp->setNr(text); }
int KvNvRevItem::setDate(const char* calendarDate) { return m_imp->setDate(calendarDate); }
int KvNvRevItem::setText1(const char* text) { return m_imp->setText1(text); }
int KvNvRevItem::setText2(const char* text) { return m_imp->setText2(text); }
int KvNvRevItem::setName(const char* text) { return m_imp->setName(text); }
int KvNvRevItem::setBlk(const char* text) { return m_imp->setBlk(text); }
int KvNvRevItem::edit() { return m_imp->edit(); }
int KvNvRevItem::setDateToday() { return m_imp->setDateToday(); }
int KvNvRevItem::setNameToUser() { return m_imp->setNameToUser(); }
int KvNvRevItem::readReferenceRow(const char* blockName) { return m_imp->readReferenceRow(blockName); }
int KvNvRevItem::writeReferenceRow(KvDbLongTransaction* transaction) const {
  return m_imp->writeReferenceRow(transaction);
}
int KvNvRevItem::setBlockRefId(KvDbObjectId id) { return m_imp->setBlockRefId(id); }
// Takes the block's name and the folder of its drawing file; the revision commands call it on a
// new row before they set any text.
int KvNvRevItem::initFromBlock(const char* blockName, const char* folder) {
  return m_imp->initFromBlock(blockName, folder);
}
int KvNvRevItem::setPosition(const double point[3]) { return m_imp->setPosition(point); }
int KvNvRevItem::findMemberBlock(bool lowest, const kds_name rowEntity, KvDbObjectId& out) const {
  return m_imp->findMemberBlock(lowest, rowEntity, out);
}

// ---- the list ----

KvNvRevList::KvNvRevList() : m_imp(std::make_unique<KvNvRevListImp>()) {}
// Takes over the given record. A null one is replaced by a new record, which keeps the rule that
// m_imp is set.
KvNvRevList::KvNvRevList(std::unique_ptr<KvNvRevListImp> imp)
    : m_imp(imp ? std::move(imp) : std::make_unique<KvNvRevListImp>()) {}
KvNvRevList::~KvNvRevList() = default;

long KvNvRevList::count() { return m_imp->count(); }
int32_t KvNvRevList::addRef() { return m_imp->addRef(); }
// The count is saved in a local because deleting the list destroys the record that holds it. With
// two references the first call gives 1 and the second gives 0 and deletes, so the list must have
// been made with new and must not be touched after a 0.
int32_t KvNvRevList::release() {
  const int32_t left = m_imp->dropRef();
  if (left == 0) delete this;
  return left;
}
KvNvPDMDataSet* KvNvRevList::getItemData(long index) { return m_imp->getItemData(index); }
bool KvNvRevList::addItemData(KvNvPDMDataSet* data) { return m_imp->addItemData(data); }
bool KvNvRevList::setItemData(long index, KvNvPDMDataSet* data) { return m_imp->setItemData(index, data); }
// The id is written in either case; the result tells whether the list has an object in the
// drawing.
bool KvNvRevList::getObjectId(KvDbObjectId& out) {
  out = m_imp->objectId();
  return m_imp->hasObject();
}
// Gives 1 even for a list without a title, so the caller must test the id itself.
int KvNvRevList::getTitleId(KvDbObjectId& out) {
  out = m_imp->titleId();
  return 1;
}
KvGePoint3d KvNvRevList::getPosition() { return position(); }
void KvNvRevList::queryTitleId(KvDbObjectId& out) { out = m_imp->titleId(); }

// Passes the record behind the row, so whatever appending changes in it shows in the caller's row.
int KvNvRevList::appendItem(KvNvRevItem& row) { return m_imp->appendItem(row.imp()); }
size_t KvNvRevList::entries() const { return m_imp->entries(); }
bool KvNvRevList::hasObject() const { return m_imp->hasObject(); }
KvGePoint3d KvNvRevList::position() const {
  // The record hands out a pointer to its own three coordinates; the point returned is a copy and
  // does not follow later moves.
  const double* p = m_imp->position();
  return KvGePoint3d(p[0], p[1], p[2]);
}
double KvNvRevList::angle() const { return m_imp->angle(); }
int KvNvRevList::setAngle(double angle) { return m_imp->setAngle(angle); }
void KvNvRevList::requestDates() { m_imp->requestDates(); }
int KvNvRevList::load() { return m_imp->load(); }
int KvNvRevList::create(bool usePoint, const double point[3]) { return m_imp->create(usePoint, point); }
int KvNvRevList::checkRowBlock() const { return m_imp->checkRowBlock(); }
int KvNvRevList::eraseObjects() { return m_imp->eraseObjects(); }
int KvNvRevList::dragPosition() { return m_imp->dragPosition(); }
int KvNvRevList::transformBy(const KvGeMatrix3d& matrix) { return m_imp->transformBy(matrix); }
// When this gives 1 the caller owns the selection set and must free it, as addRow does.
int KvNvRevList::collectRows(kds_name ss, bool withHeader, std::vector<KvDbObjectId>* headers) const {
  return m_imp->collectRows(ss, withHeader, headers);
}
bool KvNvRevList::hasTitle() const { return m_imp->hasTitle(); }
// The caller has to release the chain; the update holds it in a KvRbChain for that.
resbuf* KvNvRevList::getStoredDates(KvDbObjectId spaceId, KvDbObjectId titleId) const {
  return m_imp->getStoredDates(spaceId, titleId);
}
int KvNvRevList::getItem(long index, KvNvRevItem& row) const { return m_imp->getItem(index, row.imp()); }
// The iterator is built on the list's record and allocated for the caller, who must delete it.
KvNvRevListIterator* KvNvRevList::newIterator(int mode) const { return new KvNvRevListIterator(*m_imp, mode); }
KvDbObjectId KvNvRevList::objectId() const { return m_imp->objectId(); }
KvDbObjectId KvNvRevList::titleId() const { return m_imp->titleId(); }
KvDbObjectId KvNvRevList::spaceId() const { return m_imp->spaceId(); }
MvString KvNvRevList::rowBlockName() const { return m_imp->rowBlockName(); }
MvString KvNvRevList::rowBlockFolder() const { return m_imp->rowBlockFolder(); }
int KvNvRevList::rebuild() { return m_imp->rebuild(); }
// addRow calls this when collectRows gives -3, and before it prepares a row from the block.
void KvNvRevList::useDefaultRowBlock() { m_imp->useDefaultRowBlock(); }
int KvNvRevList::setObjectId(KvDbObjectId id) { return m_imp->setObjectId(id); }
int KvNvRevList::setTitleId(KvDbObjectId id) { return m_imp->setTitleId(id); }
int KvNvRevList::setSpaceId(KvDbObjectId id) { return m_imp->setSpaceId(id); }

// ---- the iterators ----

bool KvNvRevListIterator::next() { return m_imp.next(); }
bool KvNvRevListIterator::first() { return m_imp.first(); }
// Fills the record of the row passed in, replacing what the caller had there, and makes no new
// row.
int KvNvRevListIterator::getItem(KvNvRevItem& row) { return m_imp.getItem(row.imp()); }
bool KvNvRevListIterator::setLoaded(bool loaded) { return m_imp.setLoaded(loaded); }
int KvNvRevListIterator::reload() { return m_imp.reload(); }

bool KvNvRevSpaceIterator::next() { return m_imp.next(); }
bool KvNvRevSpaceIterator::start() { return m_imp.start(); }
// Gives the current list as a new object the caller has to dispose of, or 0 with a null pointer.
// Clearing the result first means a failed call leaves no old pointer behind.
int KvNvRevSpaceIterator::getList(KvNvRevList*& out) {
  out = nullptr;
  std::unique_ptr<KvNvRevListImp> list;
  // Both tests are needed: the list constructor would turn a null record into a new empty list,
  // and a failure would look like a list that was found.
  if (m_imp.getList(list) != 1 || !list) return 0;
  // The record moves into the new list, so the iterator's local pointer is empty afterwards and
  // nothing is deleted twice.
  out = new KvNvRevList(std::move(list));
  return 1;
}
int KvNvRevSpaceIterator::getTitleId(KvDbObjectId& id) const { return m_imp.getTitleId(id); }
long KvNvRevSpaceIterator::count() const { return m_imp.count(); }
int KvNvRevSpaceIterator::setMode(int mode) { return m_imp.setMode(mode); }
bool KvNvRevSpaceIterator::done() const { return m_imp.done(); }
int KvNvRevSpaceIterator::skip(int n) { return m_imp.skip(n); }
