// The operations of a revision row (see revision_model.h): typed values, dates and the user's
// name, the attribute set of the row block, reading from and writing to the row's block
// reference, the attribute dialog, erasing, and the row data of a referenced drawing.
#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_texts.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/small_services.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/attributes.h"
#include "korvm/blocks/block_files.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/symbol_scale.h"
#include "korvm/texts/revision_model.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// The typed attributes: tag, width when a setter makes it, prompt of the default set.
struct KnownTag {
  const char* tag;
  // Kept as text because the setters splice it into the attribute spec between braces. The
  // reference prompts leave it null, and widthOf does not search them.
  const char* width;
  // Handed to setPrompt as it stands; nothing here evaluates the expression.
  const char* prompt;
};
// The order is also the order in which initFromBlock puts the attributes of a row without a block
// name. That path uses tag and prompt only; the widths serve the setters.
constexpr KnownTag kDefaultSet[] = {
    {KVNV_REV_NR, "2", "(mvlmsg mvldwg 98)"},     {KVNV_REV_DAT, "6", "(mvlmsg mvldwg 95)"},
    {KVNV_REV_TEXT1, "43", "(mvlmsg mvldwg 94)"}, {KVNV_REV_TEXT2, "43", "(mvlmsg mvldwg 92)"},
    {KVNV_REV_NAME, "7", "(mvlmsg mvldwg 97)"},   {KVNV_REV_BLK, "6", "(mvlmsg mvldwg 93)"},
};
// The prompts of the row data read from a referenced drawing.
constexpr KnownTag kReferencePrompts[] = {
    {KVNV_REV_NR, nullptr, "(mvlmsg mvldwg 98)"},   {KVNV_REV_NAME, nullptr, "(mvlmsg mvldwg 97)"},
    {KVNV_REV_BLK, nullptr, "(mvlmsg mvldwg 96)"},  {KVNV_REV_DAT, nullptr, "(mvlmsg mvldwg 95)"},
    {KVNV_REV_TEXT1, nullptr, "(mvlmsg mvldwg 94)"}, {KVNV_REV_DWG, nullptr, "(mvlmsg mvldwg 93)"},
    {KVNV_REV_TEXT2, nullptr, "(mvlmsg mvldwg 92)"}, {KVNV_REV_CDAT, nullptr, "(mvlmsg mvldwg 91)"},
};

// The match is case-sensitive and covers the default set only. An unknown tag gives "", which
// would turn a spec into the tag followed by "{}".
const char* widthOf(const char* tag) {
  for (const KnownTag& k : kDefaultSet)
    if (std::strcmp(k.tag, tag) == 0) return k.width;
  return "";
}

// The last character of a block name read as a number (a non-digit reads as 0).
int lastDigit(const char* name) {
  // A null or empty name counts as length 0 and so gives 0, as a name ending in 0 does. "AB12"
  // gives 2, since only one character is read.
  const size_t n = name ? std::strlen(name) : 0;
  return n && name[n - 1] >= '0' && name[n - 1] <= '9' ? name[n - 1] - '0' : 0;
}

// False for a null node or one that is not an entity name. The member loops give up the whole list
// on it instead of skipping the node.
bool idOf(const resbuf* name, KvDbObjectId& id) {
  return name && name->restype == RTENAME && kvdbGetObjectId(id, name->resval.name) == Kv::eOk;
}

}  // namespace

// The empty string is the failure value: the reference or its block record did not open, or the
// block has no name. The name is copied out before both objects close.
std::string kvnv_rev_reference_block(KvDbObjectId id) {
  KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
  if (!ref) return "";
  KvDbObjectPointer<KvDbBlockTableRecord> block(ref->blockTableRecord(), KvDb::kForRead);
  return block && block->getName() ? block->getName() : "";
}

// A request that succeeds but returns a null name pair also counts as no row object. On false, out
// is left untouched.
bool kvnv_rev_row_object(const kds_name entity, kds_name out) {
  MvlObjRefReq ref;
  ref.ent[0] = entity[0];
  ref.ent[1] = entity[1];
  ref.owner = "MVL";
  ref.sort = "REV";
  if (mvl_objref(&ref) != 1 || (!ref.result[0] && !ref.result[1])) return false;
  out[0] = ref.result[0];
  out[1] = ref.result[1];
  return true;
}

// True with an empty list is a valid answer, and callers must test for it separately: erase
// deletes such an object, while findMemberBlock reports failure.
bool kvnv_rev_object_members(const kds_name object, KvRbChain& list) {
  MvlObjEntsReq request;
  request.object[0] = object[0];
  request.object[1] = object[1];
  if (mvl_objgetents(&request) != 1) return false;
  list.reset(request.list);
  return true;
}

// The getters return an empty string both for a missing attribute and for one with an empty value.
// A caller who must tell them apart needs getAttrib, which returns 0 when the tag is present.
MvString KvNvRevItemImp::getNr() const {
  const KvNvRevAttrib* a = find(KVNV_REV_NR);
  return a ? a->getValue() : MvString();
}
MvString KvNvRevItemImp::getDate() const {
  const KvNvRevAttrib* a = find(KVNV_REV_DAT);
  return a ? a->getValue() : MvString();
}
MvString KvNvRevItemImp::getText1() const {
  const KvNvRevAttrib* a = find(KVNV_REV_TEXT1);
  return a ? a->getValue() : MvString();
}
MvString KvNvRevItemImp::getText2() const {
  const KvNvRevAttrib* a = find(KVNV_REV_TEXT2);
  return a ? a->getValue() : MvString();
}
MvString KvNvRevItemImp::getName() const {
  const KvNvRevAttrib* a = find(KVNV_REV_NAME);
  return a ? a->getValue() : MvString();
}
MvString KvNvRevItemImp::getBlk() const {
  const KvNvRevAttrib* a = find(KVNV_REV_BLK);
  return a ? a->getValue() : MvString();
}

namespace {

// A typed setter: the stored attribute takes the text, or a new one with the default width.
int setTyped(KvNvRevItemImp& row, const char* tag, const char* text, bool storeAnyway) {
  // The attribute is worked on as a local copy, so each successful path has to end in putAttrib or
  // the change is lost.
  KvNvRevAttrib a;
  if (row.getAttrib(tag, a) == 0) {
    a.setValueText(text);
    row.putAttrib(a);
    return 1;
  }
  // The width follows the tag in braces: for KVNV_REV_TEXT1 the spec is that tag followed by
  // "{43}".
  a.setSpec((std::string(tag) + "{" + widthOf(tag) + "}").c_str());
  // A new attribute whose text is not accepted is dropped and 0 returned, unless storeAnyway is
  // set. Only setName sets it, so a row gets its name attribute in that case too.
  if (!a.setValueText(text) && !storeAnyway) return 0;
  // edit passes over attributes that are not editable, so one made by a setter does not appear in
  // the dialog.
  a.setEditable(false);
  row.putAttrib(a);
  return 1;
}

}  // namespace

int KvNvRevItemImp::setNr(const char* text) { return setTyped(*this, KVNV_REV_NR, text, false); }
int KvNvRevItemImp::setText1(const char* text) { return setTyped(*this, KVNV_REV_TEXT1, text, false); }
int KvNvRevItemImp::setText2(const char* text) { return setTyped(*this, KVNV_REV_TEXT2, text, false); }
int KvNvRevItemImp::setName(const char* text) { return setTyped(*this, KVNV_REV_NAME, text, true); }
int KvNvRevItemImp::setBlk(const char* text) { return setTyped(*this, KVNV_REV_BLK, text, false); }

// The date is formatted before the row is touched, so a date that cannot be formatted returns 0
// and leaves the row as it was.
int KvNvRevItemImp::setDate(const char* calendarDate) {
  MvString formatted;
  if (!kvnv_rev_format_date(calendarDate, formatted)) return 0;
  KvNvRevAttrib a;
  if (getAttrib(KVNV_REV_DAT, a) != 0) {
    a.setSpec((std::string(KVNV_REV_DAT) + "{" + widthOf(KVNV_REV_DAT) + "}").c_str());
    a.setEditable(false);
  }
  a.setValue(formatted);
  // The unformatted date is kept beside the displayed one. attributeList hands it on as the format
  // when mvl_trans_online_enabled is nonzero.
  a.setFormat(calendarDate);
  a.setPlainText(formatted);
  putAttrib(a);
  return 1;
}

int KvNvRevItemImp::setDateToday() {
  MvString today;
  return kvnv_rev_cdate_text(today) ? setDate(today) : 0;
}

int KvNvRevItemImp::setNameToUser() {
  // Stays empty when there is no configuration service or no such key; setName is called all the
  // same.
  std::string name;
  if (mvlCfgSvc())
    if (MvlCfgObject* key = mvl_cfggetat(nullptr, "mvl@User@UserName")) key->getString(name);
  return setName(name.c_str());
}

// Without a block name the row gets the default set, with prompts but no values. With one, tags,
// prompts and default values come from the definition of a row block, whose name is blockName plus
// one character other than 0.
int KvNvRevItemImp::initFromBlock(const char* blockName, const char* folder) {
  if (!blockName || !*blockName) {
    for (const KnownTag& k : kDefaultSet) {
      KvNvRevAttrib a;
      a.setSpec(k.tag);
      a.setPrompt(k.prompt);
      putAttrib(a);
    }
    return 1;
  }
  if (!kvdbWorkingDatabase()) return 0;
  // The search is for blockName itself, not for a row block. If it is absent, mvl_attchk_lower
  // gets the folder and name before the table is scanned; its result is not used, as the scan
  // decides.
  KvRbChain exists(kvdbTblSearch("BLOCK", blockName, 0));
  if (!exists) mvl_attchk_lower(folder ? folder : "", blockName);
  // The first row block of the name in table order.
  const size_t n = std::strlen(blockName);
  std::string rowBlock;
  // The argument 1 starts at the first record and 0 moves on to the next.
  for (KvRbChain record(kvdbTblNext("BLOCK", 1)); record; record.reset(kvdbTblNext("BLOCK", 0))) {
    const resbuf* name = mvl_entassoc(2, record.get());
    const char* text = name && name->resval.str ? name->resval.str : "";
    // For blockName "REV", n is 3 and a match has length 4: "rev1" and "REVA" pass, "REV0", "REV"
    // and "REV12" do not. The length test comes before text[n] is read, so that index is within
    // the name.
    if (*text == '*' || std::strlen(text) != n + 1 || strncasecmp(text, blockName, n) != 0 || text[n] == '0') continue;
    rowBlock = text;
    break;
  }
  // No row block still counts as success, and no attributes are added.
  if (rowBlock.empty()) return 1;
  mvl_al_att* defaults = nullptr;
  mvl_al_att* prompts = nullptr;
  // The same block is read twice, the first list supplying the values and the second the tags and
  // prompts. They are walked in step, so the pairing relies on both having the same order.
  const bool read = mvl_al_tal(rowBlock.c_str(), &defaults, 1, 2) && mvl_al_tal(rowBlock.c_str(), &prompts, 3, 2);
  for (const mvl_al_att *d = defaults, *p = prompts; read && d && p; d = d->next, p = p->next) {
    KvNvRevAttrib a;
    a.setSpec(p->tag);
    a.setPrompt(p->value ? p->value : "");
    a.setValueText(d->value ? d->value : "");
    putAttrib(a);
  }
  // Both lists start as null and are freed on each outcome, including a second read that failed
  // after the first had filled its list.
  mvl_al_att_free(&defaults);
  mvl_al_att_free(&prompts);
  return read ? 1 : 0;
}

// Chooses a member by the last digit of its block name. With digits 0, 1, 1, lowest gives the
// first member and highest gives the third, because equal digits replace the choice there. One
// unreadable member fails the search, and out may already have been set by then, so use it only
// when 1 is returned.
int KvNvRevItemImp::findMemberBlock(bool lowest, const kds_name rowEntity, KvDbObjectId& out) const {
  kds_name object;
  KvRbChain list;
  if (!kvnv_rev_row_object(rowEntity, object) || !kvnv_rev_object_members(object, list) || !list) return 0;
  // Below each possible digit, so the first member is taken whatever its digit.
  int best = -1;
  for (const resbuf* m = list.get(); m; m = m->next) {
    KvDbObjectId id;
    if (!idOf(m, id)) return 0;
    const std::string name = kvnv_rev_reference_block(id);
    if (name.empty()) return 0;
    const int digit = lastDigit(name.c_str());
    if (best < 0 || (lowest ? digit < best : digit >= best)) {
      best = digit;
      out = id;
    }
  }
  return best >= 0 ? 1 : 0;
}

int KvNvRevItemImp::readFromObject(const kds_name rowEntity) {
  KvDbObjectId refId;
  // The highest digit is asked for, which prefers a row reference to the header, whose block name
  // ends in 0.
  if (!findMemberBlock(false, rowEntity, refId)) return 0;
  // From here on writeToBlock, edit and erase act on this reference.
  setBlockRefId(refId);
  // The ids are gathered while the reference is open and the attributes opened after it has
  // closed, so the two are not open together.
  std::vector<KvDbObjectId> attributes;
  {
    KvDbObjectPointer<KvDbBlockReference> ref(refId, KvDb::kForRead);
    if (!ref) return 0;
    const KvGePoint3d p = ref->position();
    const double point[3] = {p.x, p.y, p.z};
    setPosition(point);
    KvDbObjectIterator* it = ref->attributeIterator();
    for (; it && !it->done(); it->step()) attributes.push_back(it->objectId());
    // The iterator belongs to the caller and must be deleted here.
    delete it;
  }
  for (const KvDbObjectId& id : attributes) {
    KvDbObjectPointer<KvDbAttribute> attribute(id, KvDb::kForWrite);
    if (!attribute) return 0;
    KvNvRevAttrib a;
    a.setSpec(attribute->tag());
    // An empty text leaves the value unset instead of storing an empty one.
    if (attribute->textString() && *attribute->textString()) a.setValue(attribute->textString());
    if (attribute->isInvisible()) a.setEditable(false);
    // A read-only attribute still goes to the dialog in edit, but as a locked one.
    if (attribute->attributeFlags() & 8) a.setReadOnly(true);  // preset
    putAttrib(a);
  }
  kds_name object;
  double recorded[3];
  // A point recorded on the row object replaces the reference's own position, which stands only
  // when none can be read.
  if (kvnv_rev_row_object(rowEntity, object) && mvl_objgetinspt(object, recorded, nullptr, nullptr, MVL_INSPT_POINT) == 1) setPosition(recorded);
  return 1;
}

// On success the caller owns the list and must release it with mvl_al_att_free. A row without
// attributes gives 1 and a null list, and a failed build frees what was made so far.
int KvNvRevItemImp::attributeList(mvl_al_att** out) const {
  if (!out) return 0;
  *out = nullptr;
  const bool online = mvl_trans_online_enabled() != 0;
  mvl_al_att* cursor = nullptr;
  for (const KvNvRevAttrib* a : attributes()) {
    const MvString tag = a->getTag(), value = a->getValue(), format = online ? a->getFormat() : MvString();
    if (!mvl_al_att_build(&cursor, tag.c_str(), value.c_str(), format.c_str(), nullptr)) {
      mvl_al_att_free(out);
      return 0;
    }
    // The cursor moves on with each build, so the head is kept from the first one.
    if (!*out) *out = cursor;
  }
  return 1;
}

// Returns -1 when the row has no reference, 0 when the name or list cannot be made, otherwise the
// result of mvl_alexchg.
int KvNvRevItemImp::writeToBlock() const {
  if (!hasBlockRef()) return -1;
  // A copy is filled in, so the shared template keeps its values.
  mvl_alexchg_req request = *mvl_alexchg_template();
  if (kvdbGetKdsName(request.ename, blockRefId()) != Kv::eOk) return 0;
  mvl_al_att* list = nullptr;
  if (!attributeList(&list)) return 0;
  request.atts = list;
  const int result = mvl_alexchg(&request, nullptr);
  // The request only points at the list, so it may be freed only after the exchange.
  mvl_al_att_free(&list);
  return result;
}

// Returns the dialog's answer when it is 0 or RTCAN, and -1 when it brings back no result list.
// Otherwise the row takes the new values, and so does its reference if it has one.
int KvNvRevItemImp::edit() {
  // The editable attributes as (tag value prompt) lists; the read-only ones locked.
  KvRbChain input(kvutBuildList(RTLB, 0));
  if (!input) return 0;
  resbuf* tail = input.get();
  std::vector<MvString> locked;
  for (const KvNvRevAttrib* a : attributes()) {
    if (!a->isEditable()) continue;
    const MvString tag = a->getTag(), value = a->getValue(), prompt = a->getPrompt();
    // Each list is hung behind the last node, giving ((tag value prompt) (tag value prompt)) for
    // two attributes. The nodes hang from the head held by input, so the early returns release
    // them too.
    tail->next = kvutBuildList(RTLB, RTSTR, tag.c_str(), RTSTR, value.c_str(), RTSTR, prompt.c_str(), RTLE, 0);
    if (!tail->next) return 0;
    while (tail->next) tail = tail->next;
    if (a->isReadOnly()) locked.push_back(tag);
  }
  tail->next = kvutBuildList(RTLE, 0);
  if (!tail->next) return 0;
  // These are pointers into the strings of locked, so they are collected only once that vector has
  // stopped growing, and it must outlive the dialog call. A null pointer ends the array.
  std::vector<const char*> lockedTags;
  for (const MvString& t : locked) lockedTags.push_back(t.c_str());
  lockedTags.push_back(nullptr);
  const char* title = nullptr;
  mvl_msg("mvlxref", 51, &title);
  MvlAttEditRequest request{};
  request.inputList = input.get();
  request.header = title;
  request.lockedTags = lockedTags.data();
  // Asks for the changed attributes only; what comes back is also exactly what the exchange below
  // writes.
  request.changedOnly = 1;
  const int answered = mvl_attedit1(&request);
  if (answered == RTCAN || answered == 0) return answered;
  if (!request.result) return -1;
  for (const mvl_al_att* r = request.result; r; r = r->next) {
    // find gives the stored attribute itself, so it is changed in place without putAttrib. Tags
    // the row does not hold are skipped.
    KvNvRevAttrib* a = r->tag ? find(r->tag) : nullptr;
    if (a) a->setValue(r->value ? r->value : "");
  }
  int result = answered;
  // Without a reference only the row in memory changes and the dialog's answer is returned; with
  // one, the exchange decides the result.
  if (hasBlockRef()) {
    mvl_alexchg_req exchange = *mvl_alexchg_template();
    if (kvdbGetKdsName(exchange.ename, blockRefId()) != Kv::eOk) result = 0;
    else {
      exchange.atts = request.result;
      result = mvl_alexchg(&exchange, nullptr);
    }
  }
  mvl_al_att_free(&request.result);
  return result;
}

// Removes the row's references but keeps a header, the member whose block name ends in 0. With a
// header the object is edited down to it; without one the whole object is deleted.
int KvNvRevItemImp::erase() {
  kds_name reference, object;
  if (!hasBlockRef() || kvdbGetKdsName(reference, blockRefId()) != Kv::eOk || !kvnv_rev_row_object(reference, object)) return 0;
  KvRbChain list;
  if (!kvnv_rev_object_members(object, list)) return 0;
  if (!list) return mvl_objdelete(object) == 1 ? 1 : 0;
  kds_name header = {0, 0};
  for (const resbuf* m = list.get(); m; m = m->next) {
    KvDbObjectId id;
    if (!idOf(m, id)) return 0;
    const std::string name = kvnv_rev_reference_block(id);
    if (name.empty()) return 0;
    // The character itself is compared, not lastDigit, which reads a letter as 0 too: "REVA" must
    // be erased here, not kept as the header.
    if (name.back() == '0') {
      header[0] = m->resval.name[0];
      header[1] = m->resval.name[1];
    } else {
      KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForWrite);
      if (!ref || ref->erase() != Kv::eOk) return 0;
    }
  }
  // A null name pair means that no header was met in the loop.
  if (!header[0] && !header[1]) return mvl_objdelete(object) == 1 ? 1 : 0;
  kds_name set = {0, 0};
  if (!mvl_ssadd(set, header, RTENAME)) return 0;
  MvlObjEditReq edit;
  edit.object[0] = object[0];
  edit.object[1] = object[1];
  edit.ss[0] = set[0];
  edit.ss[1] = set[1];
  const int edited = mvl_objedit(&edit);
  mvl_ssfree(set);
  return edited == 1 ? 1 : 0;
}

// Returns 1 when the row was filled, 0 on failure and -1 when the referenced drawing carries no
// row data.
int KvNvRevItemImp::readReferenceRow(const char* blockName) {
  if (!blockName || !*blockName) return 0;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  KvDbObjectId blockId;
  {
    // Here and below, each block closes its object before the next step opens another.
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt(blockName, blockId) != Kv::eOk) return 0;
  }
  // The blocks of an attached reference's drawing stand in the drawing as its dependent blocks
  // "name|block"; a dependent block's own name is the part before "|".
  std::string name = blockName;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
    if (!block) return 0;
    if (!block->isFromExternalReference()) {
      if (name.find('|') == std::string::npos) return 0;
      // "PLAN|REV1" becomes "PLAN", and the data block is then looked up as "PLAN|MVLRV". The name
      // of the reference's own block is used whole.
      name.erase(name.find('|'));
    }
  }
  KvDbObjectId dataBlock;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt((name + "|MVLRV").c_str(), dataBlock) != Kv::eOk) return -1;
  }
  KvDbObjectId last;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(dataBlock, KvDb::kForRead);
    if (!block) return 0;
    const std::vector<KvDbObjectId> refs = block->blockReferenceIds();
    if (refs.empty()) return -1;
    // The last reference is taken as the current one; writeRowData erases the earlier ones before
    // it adds its own.
    last = refs.back();
  }
  KvRbChain data;
  {
    KvDbObjectPointer<KvDbEntity> ref(last, KvDb::kForRead);
    if (!ref) return 0;
    char appid[32];
    if (!mvl_xdata_appidname(KVNV_REV_XDATA_NAME, KVNV_REV_XDATA_SUFFIX, 0, appid)) return 0;
    data.reset(ref->xData(appid));
  }
  for (const auto& [spec, value] : kvnv_rev_read_groups(data.get())) {
    KvNvRevAttrib a;
    a.setSpec(spec);
    a.setValue(value);
    const MvString tag = a.getTag();
    // A tag outside the table, such as KVNV_REV_BLKPATH, is stored without a prompt being set.
    for (const KnownTag& k : kReferencePrompts)
      if (tag == k.tag) a.setPrompt(k.prompt);
    // writeRowData takes these two from its arguments and not from the row, so edit does not offer
    // them.
    if (tag == KVNV_REV_CDAT || tag == KVNV_REV_BLKPATH) a.setEditable(false);
    putAttrib(a);
  }
  return 1;
}

// Returns -1 when there is nothing to write to: no transaction, one of a type other than 1, or a
// block without a reference database. Other failures give 0.
int KvNvRevItemImp::writeReferenceRow(KvDbLongTransaction* transaction) const {
  if (!transaction || transaction->type() != 1) return -1;
  const char* name = transaction->getLongTransactionName();
  MvString cdate;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!name || !*name || !kvnv_rev_cdate_text(cdate) || !db) return 0;
  KvDbObjectId blockId;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table || table->getAt(name, blockId) != Kv::eOk) return 0;
  }
  KvDbDatabase* referenced = nullptr;
  std::string path;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
    if (!block) return 0;
    referenced = block->isFromExternalReference() ? block->xrefDatabase() : nullptr;
    if (!referenced) return -1;
    path = block->pathName() ? block->pathName() : "";
  }
  KvDbObjectId made;
  if (writeRowData(referenced, transaction->originBlock(), path.c_str(), cdate, &made, name) != 1) return 0;
  // The new reference is part of the work the editing writes back into the referenced drawing.
  return transaction->addToWorkSet(made) == Kv::eOk ? 1 : 0;
}

// Replaces the row data in the target: it makes sure the data block exists, erases its present
// references, then adds one new reference carrying the row as xdata. That reference is what
// readReferenceRow looks for.
int KvNvRevItemImp::writeRowData(KvDbDatabase* target, KvDbObjectId originBlock, const char* path,
                                 const char* cdate, KvDbObjectId* made, const char* referenceName) const {
  if (!target || !path || !cdate) return 0;
  const std::string dataBlockName = "MVLRV";
  KvDbObjectId dataBlock;
  {
    KvDbObjectPointer<KvDbBlockTable> table(target->blockTableId(), KvDb::kForWrite);
    if (!table) return 0;
    // With referenceName "PLAN", "PLAN|MVLRV" is tried first and then plain "MVLRV"; a new block
    // is made only when neither exists.
    const bool dependent = referenceName && *referenceName &&
                           table->getAt((std::string(referenceName) + "|" + dataBlockName).c_str(), dataBlock) == Kv::eOk;
    if (!dependent && table->getAt(dataBlockName.c_str(), dataBlock) != Kv::eOk) {
      auto* record = new KvDbBlockTableRecord;
      record->setName(dataBlockName.c_str());
      if (table->add(dataBlock, record) != Kv::eOk) {
        // Until add succeeds the record belongs to this code and is deleted; afterwards the
        // database owns it and it is only closed.
        delete record;
        return 0;
      }
      record->close();
    }
  }
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(dataBlock, KvDb::kForRead);
    if (!block) return 0;
    for (const KvDbObjectId& id : block->blockReferenceIds()) {
      KvDbObjectPointer<KvDbEntity> old(id, KvDb::kForWrite);
      if (old && !old->isErased() && old->erase() != Kv::eOk) return 0;
    }
  }
  char appid[32];
  if (!mvl_xdata_appidname(KVNV_REV_XDATA_NAME, KVNV_REV_XDATA_SUFFIX, 0, appid)) return 0;
  {
    KvDbObjectPointer<KvDbRegAppTable> apps(target->regAppTableId(), KvDb::kForWrite);
    if (!apps) return 0;
    // The name is registered in the target before the reference gets xdata headed by it, and only
    // once.
    if (!apps->has(appid)) {
      auto* app = new KvDbRegAppTableRecord;
      app->setName(appid);
      if (apps->add(app) != Kv::eOk) {
        delete app;
        return 0;
      }
      app->close();
    }
  }
  // Attributes the row lacks are written as empty values, since the getters return an empty string
  // for them.
  const KvNvRevGroups groups = {{KVNV_REV_BLK, getBlk()},     {KVNV_REV_TEXT1, getText1()},
                                {KVNV_REV_TEXT2, getText2()}, {KVNV_REV_NAME, getName()},
                                {KVNV_REV_NR, getNr()},       {KVNV_REV_DAT, getDate()},
                                {KVNV_REV_BLKPATH, path},     {KVNV_REV_CDAT, cdate}};
  // The application name in group 1001 has to head the chain, so the row's groups are appended
  // behind it.
  KvRbChain data(kvutBuildList(1001, appid, 0));
  KvRbAppender out(data);
  if (!data || !out.append(kvnv_rev_build_groups(groups))) return 0;
  auto* ref = new KvDbBlockReference(KvGePoint3d(0, 0, 0), dataBlock);
  ref->setDatabaseDefaults(target);
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> origin(originBlock, KvDb::kForWrite);
    if (!origin || origin->appendKvDbEntity(id, ref) != Kv::eOk) {
      // The reference is still ours when appending fails. Once appended it belongs to the database
      // and must not be deleted.
      delete ref;
      return 0;
    }
  }
  const bool written = ref->setXData(data.get()) == Kv::eOk;
  // Closed before the result is tested, so that a failed setXData does not leave the reference
  // open.
  ref->close();
  if (!written) return 0;
  if (made) *made = id;
  return 1;
}
