// Block scale, layer groups and stored entity layers, with their script functions.
#include "korvm/blocks/block_layers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/layer_purge.h"
#include "korvm/blocks/text_conversion.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"

namespace {

// Computes block scales, moves the entities inside blocks to another layer group, and shifts
// entities onto the scheme's layers in a way that can be undone. The scale comes from the
// dimension module's answer combined with the request's factors. For the undo, klein stores each
// moved entity's former layer in its extended data, and mvl_blk_layers_restore reads that name,
// erases it and applies the scheme's data for it. Both collect the entity ids first and gather the
// layers left behind in an MvlLayerPurge, which is run only after all entities have succeeded.
// Functions report 1 or true for success, which includes having nothing to do.
const mvl_blkscale_req kTemplate = {0, 0, {0, 0, 0}, nullptr, 0, 3.5, 1.0, 1.0};

// The dimension module's answer for the codes (ended by -1); false when it gives none.
bool askDimension(const char* style, const int16_t* codes, const mvl_blkscale_req& r, double& answer) {
  // The point is passed only when pt_given is set; otherwise the module gets null and not the
  // zeros in pt. The answer is written only on success.
  MvlPmscdimRequest request{style, codes, r.pt_given ? r.pt : nullptr, 0.0};
  if (mvl_pmscdim(&request) != 1) return false;
  answer = request.result;
  return true;
}

// The layer data of the layer module for a layer it knows; released with the object.
struct LayerData {
  MvlEntityLayerData data;
  ~LayerData() { mvl_entdat_free(&data); }
  // The scheme's data of the layer: false when the layer module does not know it.
  bool of(const char* layer) { return mvl_laydef(layer) == 1 && mvl_laynth(layer, &data, 0) == 1 && data.layer; }
};

// Whether the entity has the data's layer, linetype, colour and lineweight (those the data
// gives).
bool matches(const KvDbEntity& e, const MvlEntityLayerData& d) {
  // A null linetype, a negative colour and lineweight -1000 mean "not given" and match everything.
  // With all three absent only the layer name decides.
  return kvhostNameEq(e.layer(), d.layer) && (!d.linetype || kvhostNameEq(e.linetype(), d.linetype)) &&
         (d.color < 0 || e.colorIndex() == d.color) && (d.lineweight == -1000 || e.lineWeight() == d.lineweight);
}

// Uses the same "not given" values as matches, so the two must change together. It stops at the
// first refused property, and those set before it stay set.
bool apply(KvDbEntity& e, const MvlEntityLayerData& d) {
  if (e.setLayer(d.layer) != Kv::eOk) return false;
  if (d.linetype && e.setLinetype(d.linetype) != Kv::eOk) return false;
  if (d.color >= 0 && e.setColorIndex(static_cast<int16_t>(d.color)) != Kv::eOk) return false;
  return d.lineweight == -1000 || e.setLineWeight(static_cast<int16_t>(d.lineweight)) == Kv::eOk;
}

// Writing, reading and erasing all build their request here, so they address the same extended
// data by the same name and suffix.
MvlXdataRequest storedLayerRequest(const kds_name e) {
  MvlXdataRequest r{};
  r.entity[0] = e[0];
  r.entity[1] = e[1];
  std::strcpy(r.name, MVL_BLLY_NAME);
  std::strcpy(r.suffix, MVL_BLLY_SUFFIX);
  return r;
}

bool writeStoredLayer(const kds_name e, const char* layer) {
  MvlXdataRequest r = storedLayerRequest(e);
  r.flags = MVL_XD_WRITE_THROUGH;
  // Replacing instead of adding keeps a single former layer per entity, since readStoredLayer
  // takes just the first string it finds.
  r.mode = MVL_XD_REPLACE;
  r.values = kvutBuildList(1000, layer, RTNONE);
  if (!r.values) return false;
  const int written = mvl_vwxdata_wrap(&r, 0, 0);
  // Takes over the list the call leaves in the request, so it is released whether or not the write
  // succeeded.
  KvRbChain answered(r.list);
  return written == 1;
}

// The stored layer's name, "" without one; false when the data cannot be read.
bool readStoredLayer(const kds_name e, std::string& layer) {
  MvlXdataRequest r = storedLayerRequest(e);
  int count = 0;
  // Failure is kept apart from "no stored layer": the latter returns true with an empty name,
  // which restoreEntity treats as nothing to do.
  if (!mvl_rxdata(&r, 0, &count)) return false;
  KvRbChain values(r.values);
  KvRbChain list(r.list);
  layer.clear();
  for (const resbuf* rb = values.get(); rb; rb = rb->next)
    if (rb->restype == 1000 && rb->resval.str) {
      layer = rb->resval.str;
      break;
    }
  return true;
}

bool eraseStoredLayer(const kds_name e) {
  MvlXdataRequest r = storedLayerRequest(e);
  const int erased = mvl_erase_xdata(&r);
  KvRbChain list(r.list);
  return erased == 1;
}

bool nameOf(KvDbObjectId id, kds_name e) { return kvdbGetKdsName(e, id) == Kv::eOk; }

// The entity and, for a block reference, its attributes and sequence end.
std::vector<KvDbObjectId> withSubentities(KvDbObjectId id) {
  std::vector<KvDbObjectId> ids{id};
  // Opening as a block reference doubles as the type test: for other entities it fails and the
  // list holds just the entity itself.
  KvDbObjectPointer<KvDbBlockReference> insert(id, KvDb::kForRead);
  if (!insert) return ids;
  KvDbObjectIterator* it = insert->attributeIterator();
  for (it->start(); !it->done(); it->step()) ids.push_back(it->objectId());
  delete it;
  KvDbSequenceEnd* seqEnd = nullptr;
  // The sequence end comes back open and must be closed here; only its id is kept.
  if (insert->openSequenceEnd(seqEnd, KvDb::kForRead) == Kv::eOk && seqEnd) {
    ids.push_back(seqEnd->objectId());
    seqEnd->close();
  }
  return ids;
}

// "c:mvlklein" on one entity: onto the scheme's layer, its former one stored. false on a failure.
bool shrinkEntity(KvDbObjectId id, int& count, MvlLayerPurge& purge) {
  std::string former;
  LayerData data;
  {
    // The inner scope closes the entity before writeStoredLayer reaches it by name. The former
    // layer is copied to a string because it is still needed after apply has replaced it and the
    // entity is closed.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (!e) return false;
    former = e->layer();
    // A layer the scheme does not know is no failure: the entity stays as it is, uncounted and
    // without a stored layer.
    if (!data.of(former.c_str())) return true;
    if (!apply(*e.get(), data.data)) return false;
  }
  kds_name name = {0, 0};
  if (!nameOf(id, name) || !writeStoredLayer(name, former.c_str())) return false;
  ++count;
  return purge.add(former.c_str());
}

// mvl_blk_layers_restore on one entity. false on a failure.
bool restoreEntity(KvDbObjectId id, MvlLayerPurge& purge) {
  kds_name name = {0, 0};
  std::string stored;
  if (!nameOf(id, name) || !readStoredLayer(name, stored)) return false;
  if (stored.empty()) return true;
  if (!eraseStoredLayer(name)) return false;
  LayerData data;
  // Here an unknown layer is a failure, unlike in shrinkEntity, because the stored name has to
  // lead back to a layer of the scheme.
  if (!data.of(stored.c_str())) return false;
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
  if (!e) return false;
  // An entity that already looks as required is not written, and its layer is not offered for
  // purging.
  if (matches(*e.get(), data.data)) return true;
  const std::string previous = e->layer();
  return apply(*e.get(), data.data) && purge.add(previous.c_str());
}

// The entities of a block definition (with their attributes and sequence ends).
bool blockEntities(KvDbObjectId blockId, std::vector<KvDbObjectId>& ids) {
  // Ids are appended without clearing the vector, so the caller passes an empty one to get this
  // block alone.
  KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
  if (!block) return false;
  for (KvDbObjectId id : block->entityIds()) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (!e) continue;  // erased
    for (KvDbObjectId sub : withSubentities(id)) ids.push_back(sub);
  }
  return true;
}

bool blockNamed(KvDbDatabase& db, const char* name, KvDbObjectId& id) {
  KvDbBlockTable* table = nullptr;
  if (db.getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return false;
  const bool found = table->getAt(name, id) == Kv::eOk;
  table->close();
  return found;
}

// The walk of mvl_blk_chlaygrp; active holds the blocks being walked.
int changeGroup(const mvl_chlaygrp_req& r, const kds_name insert, std::set<std::string>& active) {
  // An entity that is not an INSERT, or whose data cannot be read, counts as done and gives 1;
  // only trouble inside the walk gives 0.
  KvRbChain list(mvl_entget(insert));
  const resbuf* type = list ? mvl_entassoc(0, list.get()) : nullptr;
  const resbuf* blockName = list ? mvl_entassoc(2, list.get()) : nullptr;
  if (!type || !type->resval.str || std::strcmp(type->resval.str, "INSERT") != 0 || !blockName ||
      !blockName->resval.str)
    return 1;
  KvRbChain block(kvdbTblSearch("BLOCK", blockName->resval.str, 0));
  const resbuf* flags = block ? mvl_entassoc(70, block.get()) : nullptr;
  const resbuf* first = block ? mvl_entassoc(-2, block.get()) : nullptr;
  // Bit 4 of group 70 marks an external reference, whose entities are left alone: flags 6 are
  // skipped (6 & 4 = 4), flags 2 are walked. An entity name of two zeros means the block is empty.
  if (!block || (flags && (flags->resval.i16 & 4)) || !first || (!first->resval.name[0] && !first->resval.name[1]))
    return 1;
  // A damaged drawing's block may hold a reference of itself: it is not entered again.
  const std::string key = kvhostNameUpper(blockName->resval.str);
  // The upper-cased name makes spellings that differ only in case one key. From here on each way
  // out of the loop must be a break, so that the key is erased at the end.
  if (!active.insert(key).second) return 1;
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  int result = 1;
  for (;;) {
    KvRbChain entity(mvl_entget(at));
    const resbuf* t = entity ? mvl_entassoc(0, entity.get()) : nullptr;
    resbuf* layer = entity ? mvl_entassoc(8, entity.get()) : nullptr;
    if (!t || !t->resval.str || !layer || !layer->resval.str) {
      result = 0;
      break;
    }
    // A nested reference has its block's contents changed first and then its own layer below. A
    // failure at depth ends the walk at each level above.
    if (r.subblocks == 1 && std::strcmp(t->resval.str, "INSERT") == 0 && changeGroup(r, at, active) != 1) {
      result = 0;
      break;
    }
    // Layer "0" is kept unless layer0 is 1, since entities on it take on the layer of the block
    // reference.
    if (std::strcmp(layer->resval.str, "0") != 0 || r.layer0 == 1) {
      MvlLayerNameData data{};
      int32_t colour[4] = {0, 0, 0, 0};
      // A name that cannot be analysed, or for which the kernel gives no new one, keeps its layer,
      // and the walk goes on.
      if (mvl_laynamanalyse(layer->resval.str, &data, colour) &&
          mvl_layer_kernel(r.laygrp ? r.laygrp : "", colour, -1000, &data)) {
        data.rest[sizeof data.rest - 1] = '\0';
        // The new name is allocated before the old one is freed, so a failed allocation leaves the
        // list intact for its release. The list owns the new string afterwards.
        char* renamed = mvl_strdup(data.rest);
        if (!renamed) {
          result = 0;
          break;
        }
        mvl_free(layer->resval.str);
        layer->resval.str = renamed;
        if (mvl_entmod(entity.get()) != RTNORM) {
          result = 0;
          break;
        }
      }
    }
    // A user break ends the walk between two entities with 0; changes already written stay in the
    // drawing.
    if (kvedUsrBrk()) {
      result = 0;
      break;
    }
    if (kvdbEntNext(at, at) != RTNORM) {
      // The step after the last entity also fails, so the error number tells the regular end of
      // the block from a real error.
      result = mvl_errno() == KVDB_ERRNO_END_OF_BLOCK ? 1 : 0;
      break;
    }
  }
  // Only blocks on the current path are held. If A contains B and also C, which contains B, then B
  // is walked twice, but a B inside B is not entered.
  active.erase(key);
  return result;
}

// A T/nil option; nil and absent are 0.
int16_t flagOf(int16_t value) { return value ? 1 : 0; }

int klein() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbBlockTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk || !table) return 0;
  std::vector<KvDbObjectId> blocks = table->recordIds();
  table->close();
  MvlLayerPurge purge(*db);
  int count = 0;
  for (KvDbObjectId block : blocks) {
    std::vector<KvDbObjectId> ids;
    {
      // Probes the record first because blockEntities reports one it cannot open as a failure,
      // which would end the whole run.
      KvDbObjectPointer<KvDbBlockTableRecord> record(block, KvDb::kForRead);
      if (!record) continue;  // erased
    }
    if (!blockEntities(block, ids)) return 0;
    for (KvDbObjectId id : ids)
      if (!shrinkEntity(id, count, purge)) return 0;
  }
  kvutPrintf("%i entities changed\n", count);
  if (count == 0) return 1;
  // The current layer cannot be purged, so layer 0 is made current before the former layers are
  // removed.
  if (!purge.makeZeroCurrent()) return 0;
  int purged = 0, kept = 0;
  if (!purge.purge(purged, kept)) return 0;
  kvutPrintf("%i layers have been purged\n", purged);
  kvutPrintf("%i layers could not be purged\n", kept);
  return 1;
}

}  // namespace

int mvl_blk_klein(void) { return klein(); }

extern "C" {

const mvl_blkscale_req* mvl_blkscale_template(void) { return &kTemplate; }

int mvl_getblockscale(mvl_blkscale_req* request) {
  if (!request) return 0;
  double answer = 0;
  if (request->issymbol) {
    static const int16_t kCodes[] = {40, 140, -1};
    // The height is a divisor, so 0 is refused before the module is asked. An answer of 7 with
    // oriheight 3.5 and coef 1 gives scale 2.
    if (request->oriheight == 0 || !askDimension(request->style, kCodes, *request, answer)) return 0;
    request->scale = answer / request->oriheight * request->coef;
    return 1;
  }
  static const int16_t kCodes[] = {40, -1};
  // The request's style is not used for ordinary blocks; the module gets null instead.
  if (!askDimension(nullptr, kCodes, *request, answer)) return 0;
  const auto* fiso = static_cast<const double*>(mvl_cfgget(nullptr, "mvl@drawing@mvl_fiso"));
  if (!fiso) return 0;
  // An inch definition multiplies by 25.4 millimetres: answer 2 with configuration value 1 and
  // coef 1 gives 50.8, otherwise 2.
  request->scale = (request->def_in_inch ? 25.4 : 1.0) * answer * *fiso * request->coef;
  return 1;
}

int mvl_blkscale_lisp_c(resbuf* argument, mvl_blkscale_req* request) {
  if (!request) return 0;
  if (!argument || argument->restype == RTNIL) return 1;
  // Options are parsed into a copy, so a refused list leaves the caller's request unchanged. The
  // style text is not duplicated here, so the argument list must outlive the request.
  mvl_blkscale_req r = *request;
  // Any ordinary number could be a real coordinate, so NaN marks a point that was not given.
  const double unset = std::numeric_limits<double>::quiet_NaN();
  double pt[3] = {unset, unset, unset};
  const char* failKey = nullptr;
  const short s = mvl_init_getassocargs(
      &failKey, &argument, "ISSYMBOL", kKeyOptFlag, &r.issymbol, "PT", RT3DPOINT + kArgOptionalOrNil, pt, "STYLE",
      RTSTR + kArgOptionalOrNil, &r.style, "DEF_IN_INCH", kKeyOptFlag, &r.def_in_inch, "ORIHEIGHT",
      RTREAL + kArgOptionalOrNil, &r.oriheight, "COEF", RTREAL + kArgOptionalOrNil, &r.coef, nullptr);
  if (s != 1 && s != 2 && s != 3) return 0;
  // The point counts only when one was given.
  if (!std::isnan(pt[0])) {
    r.pt_given = 1;
    std::memcpy(r.pt, pt, sizeof pt);
  }
  r.issymbol = flagOf(r.issymbol);
  *request = r;
  return 1;
}

int mvl_getblockscale_at(const mvl_blkscale_req* request, const double* point, const char* pointVariable,
                         double* scale) {
  // Works on a copy, so the computed scale reaches the caller only through the scale argument. The
  // point is taken from the argument, then from the request, and last from the system variable; if
  // none gives one, the scale is computed without a point.
  mvl_blkscale_req r = request ? *request : kTemplate;
  if (point) {
    std::memcpy(r.pt, point, sizeof r.pt);
    r.pt_given = 1;
  } else if (!r.pt_given && pointVariable) {
    resbuf value{};
    if (kvedGetVar(pointVariable, &value) == RTNORM && (value.restype == RTPOINT || value.restype == RT3DPOINT)) {
      std::memcpy(r.pt, value.resval.point, sizeof r.pt);
      if (value.restype == RTPOINT) r.pt[2] = 0;
      r.pt_given = 1;
    }
  }
  if (mvl_getblockscale(&r) != 1) return 0;
  if (scale) *scale = r.scale;
  return 1;
}

int mvl_blk_chlaygrp(const mvl_chlaygrp_req* request) {
  if (!request) return 0;
  // Exceptions must not leave a function with C linkage that C callers may use, so they become the
  // failure code 0.
  try {
    std::set<std::string> active;
    return changeGroup(*request, request->ename, active);
  } catch (...) {
    return 0;
  }
}

int mvl_blk_layers_restore(const char* blockName) {
  if (!blockName) return 0;
  try {
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbObjectId block;
    if (!db || !blockNamed(*db, blockName, block)) return 0;
    std::vector<KvDbObjectId> ids;
    if (!blockEntities(block, ids)) return 0;
    MvlLayerPurge purge(*db);
    // The first failure returns before the purge, so the layers left behind by entities already
    // restored remain.
    for (KvDbObjectId id : ids)
      if (!restoreEntity(id, purge)) return 0;
    // Nothing was moved off a layer, so there is nothing to purge and the call has succeeded.
    if (purge.empty()) return 1;
    int purged = 0, kept = 0;
    return purge.purgeKeepingCurrent(purged, kept) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
