// Revision lists in memory: the attribute record (KvNvRevAttrib), the tag hash of a row's
// attribute dictionary, the row (KvNvRevItemImp) and the list (KvNvRevListImp) records, pairs of
// handle and object id, the revision data "MAVREN_MVLREV_15" as groups of two texts, and the
// dates of the rows.
//
// A list is shown by block references: the container block named by the list's row block name
// lays it out, its header block is that name followed by "0", its row blocks that name followed
// by another character. Rows carry their values in the references' attributes; the known tags
// ("MVL-REV-NR", "MVL-REV-DAT", ...) have fixed roles, widths and prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/db/resbuf.h"
#include "korvm/base/block_attr_helpers.h"
#include "mavren/mv_string.h"

class KvNvPDMDataSet;

// The known tags.
inline constexpr char KVNV_REV_NR[] = "MVL-REV-NR";
inline constexpr char KVNV_REV_DAT[] = "MVL-REV-DAT";
inline constexpr char KVNV_REV_TEXT1[] = "MVL-REV-TEXT1";
inline constexpr char KVNV_REV_TEXT2[] = "MVL-REV-TEXT2";
inline constexpr char KVNV_REV_NAME[] = "MVL-REV-NAME";
inline constexpr char KVNV_REV_BLK[] = "MVL-REV-BLK";
inline constexpr char KVNV_REV_DWG[] = "MVL-REV-DWG";
inline constexpr char KVNV_REV_CDAT[] = "MVL-REV-CDAT";
inline constexpr char KVNV_REV_BLKPATH[] = "MVL-REV-BLKPATH";
// The revision data: application "MAVREN_MVLREV_15".
inline constexpr char KVNV_REV_XDATA_NAME[] = "MVLREV";
inline constexpr char KVNV_REV_XDATA_SUFFIX[] = "15";

// One attribute of a row. Copies copy the whole record. Outside modules call its virtual
// operations in this order; it has no virtual destructor (final: nothing derives from it).
class KvNvRevAttrib final {
 public:
  KvNvRevAttrib();
  KvNvRevAttrib(const KvNvRevAttrib& other);
  KvNvRevAttrib& operator=(const KvNvRevAttrib& other);
  ~KvNvRevAttrib();

  virtual MvString getTag() const;
  virtual MvString getValue() const;
  virtual MvString getPrompt() const;
  virtual MvString getWidth() const;
  virtual MvString getFormat() const;
  virtual MvString getLanguage() const;
  virtual MvString getPlainText() const;
  virtual bool isEditable() const;
  virtual bool isReadOnly() const;
  // "TAG{width}": the tag before "{" and the width up to "}" (or the end); without "{" the whole
  // text is the tag and the width stays. Each part at most 255 characters. 1.
  virtual int setSpec(const char* spec);
  // The text translated (markers, message references); value and its language. 0, with nothing
  // changed, when the translation fails.
  virtual int setValue(const char* text);
  virtual int setPrompt(const char* text);
  virtual int setWidth(const char* text);
  virtual int setFormat(const char* text);
  virtual int setLanguage(const char* text);
  virtual int setPlainText(const char* text);
  virtual int setValueText(const char* text);
  virtual int setEditable(bool editable);
  virtual int setReadOnly(bool readOnly);

 private:
  struct Record;
  std::unique_ptr<Record> m_record;
};

// The key policy of a row's attribute dictionary: the eight fixed tags (written exactly) hash to
// their index, others through a case-insensitive string hash; keys compare without case.
struct KvNvRevHashValue {
  static uint32_t hash(const char* tag);
  static int compare(const char* a, const char* b);  // -1, 0 or 1
};

// A row: attributes by tag (a hash dictionary in bucket order, so that the fixed tags come
// first in their order), the row's block reference and insertion point (world).
class KvNvRevItemImp {
 public:
  KvNvRevItemImp();
  // Copies the attributes only.
  KvNvRevItemImp(const KvNvRevItemImp& other);
  KvNvRevItemImp& operator=(const KvNvRevItemImp& other);
  virtual ~KvNvRevItemImp();

  // Stores a copy under the attribute's tag, replacing one of the same tag.
  int putAttrib(const KvNvRevAttrib& attrib);
  int removeAttrib(const char* tag);
  // 0 when found (the attribute copied into out), 1 when not.
  int getAttrib(const char* tag, KvNvRevAttrib& out) const;
  // The attributes in the dictionary's order.
  std::vector<const KvNvRevAttrib*> attributes() const;
  size_t attributeCount() const { return m_count; }
  void removeAll();

  KvDbObjectId blockRefId() const { return m_blockRef; }
  bool hasBlockRef() const { return !m_blockRef.isNull(); }
  int setBlockRefId(KvDbObjectId id) {
    m_blockRef = id;
    return 1;
  }
  // Stores the insertion point; 0, nothing stored, without a block reference.
  int setPosition(const double point[3]);
  const double* position() const { return m_point; }

  // The operations of a row (revision_rows.cpp).
  // The values of the known tags, "" when absent.
  MvString getNr() const;
  MvString getDate() const;
  MvString getText1() const;
  MvString getText2() const;
  MvString getName() const;
  MvString getBlk() const;
  // Typed setters: a stored attribute takes the text; a new one is made with the tag's default
  // width, not editable. 0 when a new one cannot take the text (setName stores it anyway).
  int setNr(const char* text);
  int setText1(const char* text);
  int setText2(const char* text);
  int setName(const char* text);
  int setBlk(const char* text);
  // A calendar date YYYYMMDD.HHMM: the formatted date as value and plain text, the calendar date
  // as format. 0, nothing changed, when it cannot be formatted.
  int setDate(const char* calendarDate);
  // From CDATE; 0 when it cannot be read.
  int setDateToday();
  // From the configured user name ("" without the configuration service).
  int setNameToUser();
  // The attribute set of the row block (the first block named blockName plus one character
  // other than "0", loaded from the folder's drawing file when the drawing lacks blockName), or
  // the six default attributes for an empty name. 1; 0 when the definitions cannot be read.
  int initFromBlock(const char* blockName, const char* folder);
  // The row read from the row object of the entity: its block reference, position and
  // attributes, the object's recorded insertion point. 1, 0 on a failure.
  int readFromObject(const kds_name rowEntity);
  // The member block reference of the row object of the entity with the lowest (or highest)
  // last digit of its block name. 1, 0 when there is none or a member is no block reference.
  int findMemberBlock(bool lowest, const kds_name rowEntity, KvDbObjectId& out) const;
  // The row's attributes as an attribute list (tag, value, format when the online translation
  // is on), the caller's. 1, 0 when memory runs out.
  int attributeList(mvl_al_att** out) const;
  // The values into the block reference: -1 without one, else the exchange's result.
  int writeToBlock() const;
  // The attribute dialog: -1 nothing changed, -5002 cancelled, 0 failed, else 1 (or the
  // exchange's result with a block reference).
  int edit();
  // Erases the row's block references from the drawing, keeping the header. 1, 0.
  int erase();
  // The row data a referenced drawing carries for the block. 1, -1 none, 0 failure.
  int readReferenceRow(const char* blockName);
  // Writes the row into the referenced drawing being edited in place when the editing closes
  // (writeRowData into the attached reference's drawing and the transaction's origin block, the
  // new reference added to the transaction's work set): only a transaction of that kind (type 1)
  // is handled, any other gives -1; 0 when the transaction's reference cannot be read or the
  // writing fails, -1 when it is no attached reference with its drawing.
  int writeReferenceRow(KvDbLongTransaction* transaction) const;
  // The row data into a drawing: the one reference of its block "MVLRV" (its block
  // referenceName + "|MVLRV" when the drawing has one; made when missing, the references it had
  // erased) appended to the origin block, with the data of the row, the path and the CDATE text;
  // its id into *made. 1, 0 on a failure.
  int writeRowData(KvDbDatabase* target, KvDbObjectId originBlock, const char* path, const char* cdate,
                   KvDbObjectId* made, const char* referenceName = nullptr) const;

 protected:
  KvNvRevAttrib* find(const char* tag);
  const KvNvRevAttrib* find(const char* tag) const;

 private:
  void grow();
  std::vector<std::vector<KvNvRevAttrib>> m_buckets;
  size_t m_count = 0;
  KvDbObjectId m_blockRef;
  double m_point[3] = {0, 0, 0};
};

// A database handle with its object id; arrays of them are kept sorted by handle, each object
// once.
struct KvNvHandleObjectId {
  uint64_t handle = 0;
  KvDbObjectId id;
};
// Inserts the pair at its place in the sorted array unless its handle is there already; true
// when inserted.
bool kvnv_handle_pairs_insert(std::vector<KvNvHandleObjectId>& pairs, const KvNvHandleObjectId& pair);
// The index of the handle in the sorted array, or -1.
long kvnv_handle_pairs_find(const std::vector<KvNvHandleObjectId>& pairs, uint64_t handle);

// The list's record: its rows in memory, the drawing's ids, position and the row block.
class KvNvRevListImp {
 public:
  // Null ids, the origin, no flags, the default revision list's row block.
  KvNvRevListImp();
  virtual ~KvNvRevListImp();

  size_t entries() const { return m_rows.size(); }
  const std::vector<std::unique_ptr<KvNvRevItemImp>>& rows() const { return m_rows; }
  void clearRows() { m_rows.clear(); }
  void addRow(const KvNvRevItemImp& row) { m_rows.push_back(std::make_unique<KvNvRevItemImp>(row)); }

  bool hasObject() const { return !m_objectId.isNull(); }
  bool hasTitle() const { return !m_titleId.isNull(); }
  KvDbObjectId objectId() const { return m_objectId; }
  KvDbObjectId titleId() const { return m_titleId; }
  KvDbObjectId spaceId() const { return m_spaceId; }
  int setObjectId(KvDbObjectId id) {
    m_objectId = id;
    return 1;
  }
  int setTitleId(KvDbObjectId id) {
    m_titleId = id;
    return 1;
  }
  int setSpaceId(KvDbObjectId id) {
    m_spaceId = id;
    return 1;
  }
  const double* position() const { return m_position; }
  void setPositionPoint(const double point[3]);
  double angle() const { return m_angle; }
  int setAngle(double angle) {
    m_angle = angle;
    return 1;
  }
  void requestDates() { m_collectDates = true; }
  bool collectDates() const { return m_collectDates; }
  void clearCollectDates() { m_collectDates = false; }
  const MvString& rowBlockName() const { return m_rowBlockName; }
  const MvString& rowBlockFolder() const { return m_rowBlockFolder; }
  void setRowBlock(const char* name, const char* folder);
  // Name and folder from the title-block module's default revision list (empty without it).
  void useDefaultRowBlock();
  int32_t addRef() { return ++m_refCount; }
  int32_t refCount() const { return m_refCount; }
  int32_t dropRef() { return m_refCount > 0 ? --m_refCount : 0; }

  // The operations of a list in the drawing (revision_lists.cpp). Results: 1 done, -1 the list
  // has no object (or nothing to work on), -3 no rows found, -5002 the user cancelled, 0 failed.
  // The list's rows' block references (the header too with withHeader) in handle order into a
  // new recorded selection set ss (freed again unless the result is 1); header references of the
  // list into headers when given.
  int collectRows(kds_name ss, bool withHeader, std::vector<KvDbObjectId>* headers) const;
  // The number of row objects of the list in the drawing.
  long count() const;
  // Row number index (from 0) read from the drawing. 1, 0 outside 0 to count - 1.
  int getItem(long index, KvNvRevItemImp& row) const;
  // Appends the row after the last one; before the list is in the drawing the row is kept in
  // memory alone. The row's block reference id is set.
  int appendItem(KvNvRevItemImp& row);
  // Inserts the header and the rows in memory as one object, at point (world) with usePoint,
  // else at a point the user gives.
  int create(bool usePoint, const double point[3]);
  // Reads the rows, position, row block and object id from the drawing.
  int load();
  // Reads every row, erases the rows and appends them again.
  int rebuild();
  int eraseObjects();
  // Asks for a new position, dragging the rows; the position (world) on a point.
  int dragPosition();
  // Transforms the members of the list's object (the header's row object).
  int transformBy(const KvGeMatrix3d& matrix);
  // The row block is defined and marked referenced: 1, 0 not, -1 no block table.
  int checkRowBlock() const;
  // The referenced drawings' dates stored on the last row of the list of that space and title:
  // pairs of texts (block name, date), the caller's; null when there are none.
  resbuf* getStoredDates(KvDbObjectId spaceId, KvDbObjectId titleId) const;
  // Row data as data sets of the product-data-management service.
  KvNvPDMDataSet* getItemData(long index) const;
  bool addItemData(KvNvPDMDataSet* data);
  bool setItemData(long index, KvNvPDMDataSet* data);
  // The rotation of a row reference; 1, 0 (angle 0) for no name or no block reference.
  static int getInsAngFromLastBlock(const kds_name entity, double* angle);

 private:
  std::vector<std::unique_ptr<KvNvRevItemImp>> m_rows;
  KvDbObjectId m_objectId, m_titleId, m_spaceId;
  double m_position[3] = {0, 0, 0};
  double m_angle = 0;
  bool m_collectDates = false;
  MvString m_rowBlockName, m_rowBlockFolder;
  int32_t m_refCount = 0;
};

// The block name of a block reference; empty when it is none or its block cannot be opened.
std::string kvnv_rev_reference_block(KvDbObjectId id);
// The row object ("MVL" "REV") an entity belongs to; false when there is none.
bool kvnv_rev_row_object(const kds_name entity, kds_name out);
// The members of an object as a chain of entity names; false when they cannot be read.
bool kvnv_rev_object_members(const kds_name object, KvRbChain& list);

// A path split into its file name without extension and its drive and directory (with the
// separator), both lower case.
void kvnv_rev_split_row_block(const char* path, MvString& name, MvString& folder);
// Whether a block name is the header (name + "0") or a row block (name + another character) of
// the row block name: 1 header, 2 row block, 0 neither (case ignored).
int kvnv_rev_block_role(const char* blockName, const char* rowBlockName);

// The groups of the revision data: each 1002 "{", 1000 first, 1000 second, 1002 "}". The reader
// walks from the start and stops at the first incomplete group, keeping those before it; a
// leading 1001 application group is skipped.
using KvNvRevGroups = std::vector<std::pair<MvString, MvString>>;
KvNvRevGroups kvnv_rev_read_groups(const resbuf* data);
// The groups as a chain of 1002/1000 groups (the caller's), null for none or when memory runs
// out.
resbuf* kvnv_rev_build_groups(const KvNvRevGroups& groups);

// A date value from a calendar-date text YYYYMMDD.HHMM through the date template (the utility
// module's, "DD.MM.YYYY" without it). False when the text cannot be formatted.
bool kvnv_rev_format_date(const char* calendarDate, MvString& out);
// CDATE printed decimal with 4 places. False when it cannot be read.
bool kvnv_rev_cdate_text(MvString& out);
