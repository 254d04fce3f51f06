// Block and attribute helpers: block contents onto a layer of the layer scheme, instance
// attribute chains and attribute lists, drawing membership, foreign names as handles, imperial
// units and the parts-list tag map.
#include "korvm/base/block_attr_helpers.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "kvme/kvme_config.h"
#include "kvme/kvnv_cfg_service.h"
#include "mavren/mvl_heap.h"

namespace {

// A null pointer counts as a zero name, so callers need no null test of their own.
bool isZero(const int64_t* name) { return !name || (name[0] == 0 && name[1] == 0); }

// Answers the text of the first group with code 0, the entity type. A list without one gives "",
// never null, so the result can go straight into strcmp.
const char* typeOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 0) return rb->resval.str ? rb->resval.str : "";
  return "";
}

// Puts one entity of the block onto the layer's properties; SEQENDs stay as they are.
short applyLayer(resbuf* entityList, resbuf*, intptr_t user) {
  if (std::strcmp(typeOf(entityList), "SEQEND") == 0) return 1;
  // The layer properties are put into a copy, so the list handed in by the block iteration stays
  // unchanged.
  KvRbChain list(kvutCopyChain(entityList));
  if (!list) return 0;
  if (mvl_layl2e(reinterpret_cast<void*>(user), list.inout()) != 1) return 0;
  return mvl_entmod(list.get()) == RTNORM ? 1 : 0;
}

// A heap copy of a text (null stays null); false when memory runs out.
bool dup(char*& to, const char* from) {
  to = nullptr;
  if (!from) return true;
  to = mvl_strdup(from);
  return to != nullptr;
}

// Also works on a half-filled record, since newRecord leaves the texts not yet copied null. The
// texts go back through mvl_free, the record itself through std::free because it comes from
// calloc.
void freeRecord(MvlInstAtt* r) {
  for (char* t : {r->tag, r->text2, r->value, r->altValue, r->text5, r->text6, r->text8, r->text9, r->text10,
                  r->text11})
    mvl_free(t);
  std::free(r);
}

// The zeroed memory matters: unset texts are null for freeRecord, and next is null, which ends the
// chain.
MvlInstAtt* newRecord() { return static_cast<MvlInstAtt*>(std::calloc(1, sizeof(MvlInstAtt))); }

// The position in this table is the tag's default column: GUPI is 0, QTY is 2, NAME is 28.
// Inserting or moving an entry renumbers the ones after it, and the loop bound in tagMap must
// match the length.
constexpr const char* kDefaultTags[] = {
    "GUPI",  "ITEM",  "QTY",   "PLNAME", "PLPATH", "DESCR", "DESCR2", "STANDARD", "STANDARD2", "MATERIAL",
    "MATERIAL2", "USERID", "MASS", "PRICE", "DIM",    "USER1", "USER2",  "USER3",    "USER4",     "USER5",
    "USER6", "USER7", "USER8", "FILTER", "NOTE",   "VENDOR", "ASSY",  "DMID",     "NAME"};

// The sibling configuration service, when there is one of the right class.
KvNvCfg* configService() { return KvNvCfg::cast(kvrxGetService(KNVCFG_SERVICE_NAME)); }

// The tag map, built anew: the defaults, then the configured translation of the parts list in
// use, where a configured tag takes its column from any other tag.
std::map<std::string, std::string> tagMap() {
  std::map<std::string, std::string> map;
  for (int i = 0; i < 29; ++i) map[kDefaultTags[i]] = std::to_string(i);
  KvNvCfg* service = configService();
  KvMeConfigObject* root = service ? service->configRoot(0, 1) : nullptr;
  void* used = nullptr;
  // Without the service, its configuration root or a parts list in use, the defaults alone are the
  // answer.
  if (!root || !root->getValuePtr("info_pos@UsedKorvMBom", used) || !used) return map;
  std::string section = std::string("info_pos@xlate@korvm_bom@") + static_cast<const char*>(used);
  KvRbChain keys(service->sectionKeys(section.c_str()));
  for (const resbuf* k = keys.get(); k; k = k->next) {
    if (k->restype != RTSTR || !k->resval.str) continue;
    void* value = nullptr;
    if (!root->getValuePtr(section.c_str(), k->resval.str, value) || !value) continue;
    std::string tag = k->resval.str, number = static_cast<const char*>(value);
    // Keeps one tag per column. With QTY configured as "5", the default QTY at 2 goes, DESCR loses
    // column 5, and QTY is entered there; column 2 is then left without a tag. Columns are
    // compared as numbers, so "05" also displaces "5". When two configured tags claim the same
    // column, the later key wins.
    map.erase(tag);
    for (auto it = map.begin(); it != map.end();)
      it = std::atoi(it->second.c_str()) == std::atoi(number.c_str()) ? map.erase(it) : std::next(it);
    map[tag] = number;
  }
  return map;
}

}  // namespace

extern "C" {

int mvl_change_blk_entities(const MvlBlockChangeRequest* request) {
  if (!request || !request->layerNumber) return 0;
  auto blockiter = mvl_neighbour_services().blockiter;
  MvlEntityLayerData data;
  if (mvl_laynth(request->layerNumber, &data, 0) != 1) return 0;
  KvRbChain definition, insert;
  // A block name takes precedence; the reference is read only when no name is given.
  if (request->blockName) definition.reset(kvdbTblSearch("BLOCK", request->blockName, 0));
  else if (!isZero(request->insert)) insert.reset(kvdbEntGet(request->insert));
  int result = 0;
  // The address of data travels as the integer user value and is cast back in applyLayer, so data
  // may be released only after the iteration.
  if ((definition || insert) && blockiter &&
      blockiter(insert.get(), definition.get(), applyLayer, reinterpret_cast<intptr_t>(&data)) == 1) {
    result = 1;
    // The reference is updated once its block has changed. A failure here answers 0 although the
    // block's entities are already modified.
    if (insert && kvdbEntUpd(request->insert) != RTNORM) result = 0;
  }
  mvl_entdat_free(&data);
  return result;
}

// The return value is always 1; the finding is in flag. A MEASUREMENT of 0 means imperial, and a
// variable that cannot be read counts as not imperial.
int mvl_inch_is_set(int16_t* flag) {
  resbuf value{};
  bool imperial = kvedGetVar("MEASUREMENT", &value) == RTNORM && value.restype == RTSHORT && value.resval.i16 == 0;
  if (flag) *flag = imperial ? 1 : 0;
  return 1;
}

// Appends a deep copy of source and moves anchor to it. The anchor must be null or the chain's
// last record, because its next is overwritten; the caller keeps the head itself for
// mvl_inst_att_free. On failure the anchor and its chain stay as they were.
MvlInstAtt* mvl_inst_att_build(MvlInstAtt** anchor, const MvlInstAtt* source) {
  if (!anchor || !source) return nullptr;
  MvlInstAtt* r = newRecord();
  if (!r) return nullptr;
  bool ok = dup(r->tag, source->tag) && dup(r->text2, source->text2) && dup(r->value, source->value) &&
            dup(r->altValue, source->altValue) && dup(r->text5, source->text5) && dup(r->text6, source->text6) &&
            dup(r->text8, source->text8) && dup(r->text9, source->text9) && dup(r->text10, source->text10) &&
            dup(r->text11, source->text11);
  if (!ok) {
    freeRecord(r);
    return nullptr;
  }
  r->short1 = source->short1;
  r->short2 = source->short2;
  r->short3 = source->short3;
  if (*anchor) (*anchor)->next = r;
  *anchor = r;
  return r;
}

int mvl_inst_att_free(MvlInstAtt** head) {
  if (!head) return 1;
  for (MvlInstAtt* r = *head; r;) {
    MvlInstAtt* next = r->next;
    freeRecord(r);
    r = next;
  }
  *head = nullptr;
  return 1;
}

// The record's text2 becomes the entry's value, and its value, or altValue with a non-zero flag,
// becomes the format. If an entry fails midway, list holds those made so far and they are still
// the caller's to release.
int mvl_inst_att2al_att(const MvlInstAtt* chain, mvl_al_att** list, int flag) {
  if (!list) return 0;
  *list = nullptr;
  auto append = mvl_neighbour_services().alAttAppend;
  if (!chain || !append) return 0;
  mvl_al_att* cursor = nullptr;
  for (const MvlInstAtt* r = chain; r; r = r->next) {
    // Every entry of an attribute list has a tag: a record without one gives an empty tag.
    mvl_al_att* entry = append(&cursor, r->tag ? r->tag : "", r->text2, flag ? r->altValue : r->value);
    if (!entry) return 0;
    if (!*list) *list = entry;
  }
  return 1;
}

int mvl_al_att2inst_att(const mvl_al_att* list, MvlInstAtt** chain, int flag) {
  if (!chain) return 0;
  *chain = nullptr;
  if (!list) return 0;
  MvlInstAtt** tail = chain;
  for (const mvl_al_att* a = list; a; a = a->next) {
    MvlInstAtt* r = newRecord();
    if (!r) return 0;
    *tail = r;
    // The record is linked before its texts are copied, so after a failed copy the caller can
    // still release everything through chain.
    tail = &r->next;
    if (!dup(r->tag, a->tag) || !dup(r->text2, a->value) || !dup(flag ? r->altValue : r->value, a->format)) return 0;
  }
  return 1;
}

// The return value says whether the question could be answered, and result holds the answer. A
// null or zero name falls back to the id.
int mvl_ele_isInCurrDwg(MvlDwgMemberRequest* request) {
  KvDbDatabase* working = kvdbWorkingDatabase();
  if (!working || !request) return 0;
  KvDbObjectId id;
  if (request->name && !isZero(request->name)) {
    if (kvdbGetObjectId(id, request->name) != Kv::eOk) return 0;
  } else if (request->id) {
    id = *request->id;
  }
  if (id.isNull()) return 0;
  KvDbObject* obj = nullptr;
  // Erased objects are opened too, so they give result 0 instead of a failed call.
  if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead, true) != Kv::eOk) return 0;
  request->result = !obj->isErased() && obj->database() == working ? 1 : 0;
  obj->close();
  return 1;
}

// Names in the working drawing stay as they are. When one name fails, the call answers 0 with the
// earlier foreign names already replaced by handles.
int mvl_zi_convert_enames(MvlConvertEnamesRequest* request) {
  if (!request) return 0;
  for (resbuf* rb = request->chain; rb; rb = rb->next) {
    if (rb->restype != RTENAME) continue;
    MvlDwgMemberRequest member{nullptr, rb->resval.name, nullptr, 0};
    if (mvl_ele_isInCurrDwg(&member) != 1) return 0;
    if (member.result == 1) continue;
    MvlHandleRequest handle{{rb->resval.name[0], rb->resval.name[1]}, nullptr, nullptr};
    if (mvl_ele_GetHandle(&handle) != 1) return 0;
    mvl_free(handle.className);
    rb->restype = RTSTR;
    // The chain takes over the handle text, so only the class name is freed above.
    rb->resval.str = handle.handle;
  }
  return 1;
}

// Since tagMap leaves one tag per column, the first match is the only one. With the defaults,
// column 2 gives "QTY".
char* mvl_attr2korvmtag(int column) {
  for (const auto& [tag, number] : tagMap())
    if (std::atoi(number.c_str()) == column) return mvl_strdup(tag.c_str());
  return nullptr;
}

int mvl_korvmtag2attr(const char* tag) {
  if (!tag) return -1;
  // The map is built on each call, so a changed configuration takes effect at the next one.
  auto map = tagMap();
  auto it = map.find(tag);
  return it == map.end() ? -1 : std::atoi(it->second.c_str());
}

}  // extern "C"
