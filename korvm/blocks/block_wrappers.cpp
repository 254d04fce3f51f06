// The wrappers of ROTATE, BLOCK, WBLOCK and INSERT: the product's prompts, its name and file
// checks before any command runs, every name or file handed to the host as one typed answer.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_transactions.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack_script.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/block_files.h"
#include "korvm/blocks/command_wrappers.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_repair.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_output.h"

namespace {

// Carries out rotate, block, write-block and insert for callers that pass a request record. Apart
// from the rotation, the entry points fill gaps in the record by prompting, check names and files,
// and only then act. Blocks are built by editing the drawing database directly, while files and
// insertions go through host commands inside a save level. Answers travel up unchanged as 1 for
// done, 0 for failure and -5002 for cancelled or refused; what the user chose is written back into
// the record, and exceptions end as 0.
constexpr double kPi = 3.14159265358979323846;
constexpr int kCancel = -5002;

void say(const std::string& text) { mvl_prompt(text.c_str()); }

// A catalogue text formatted with a name: checked against it first.
void sayWithName(int16_t number, const char* fallback, const char* name) {
  say(mvl_format_checked(mvl_comd_text(number, fallback), {name}));
}

int16_t shortVar(const char* name, int16_t fallback) {
  int16_t v = fallback;
  return mvl_getvar_short(name, &v) ? v : fallback;
}

void setShortVar(const char* name, int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  kvedSetVar(name, &rb);
}

// The EXPERT of the outermost save level (the one the user had), else the current one.
int16_t savedExpert() {
  // A save level may have changed EXPERT by now, so the stacked value is tried before the current
  // one.
  KvRbChain saved(mvl_viewstackvar1("mvlexper"));
  if (saved && saved->restype == RTSHORT) return saved->resval.i16;
  return shortVar("EXPERT", 0);
}

// Copies a text into a record's buffer; false when it does not fit.
bool copyText(char* out, size_t size, const char* text) {
  // A null text leaves the buffer as it is and counts as success. The length must stay below size
  // to leave room for the terminator: a 513-byte buffer takes 512 characters.
  if (!text) return true;
  if (std::strlen(text) >= size) return false;
  std::strcpy(out, text);
  return true;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(" \t");
  // For two blanks, "ab" and a tab, the first kept position is 2 and the last 3, so 3 - 2 + 1 = 2
  // characters remain. A text of blanks and tabs alone gives an empty string.
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool isListRequest(const std::string& name) { return name == "?" || name == "_?"; }

// A block name the product takes: a valid symbol name of at most 31 characters, no wildcards.
bool validBlockName(const std::string& name) {
  return !name.empty() && name.size() <= 31 && kvdbSNValid(name.c_str(), 0) == RTNORM &&
         name.find_first_of("*?#@[]~,`") == std::string::npos;
}

KvDbObjectId findBlock(const std::string& name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || name.empty()) return KvDbObjectId();
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  KvDbObjectId id;
  if (!table || table->getAt(name.c_str(), id) != Kv::eOk) return KvDbObjectId();
  KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForRead);
  // A layout's record sits in the same table but is reported as not found, so the callers cannot
  // redefine or insert it as a block.
  return rec && !rec->isLayout() ? id : KvDbObjectId();
}

// A drawing file of the name: ".dwg" when it has no extension. 1 exists, -1 missing, 0 failure.
int drawingFileExists(const char* name, char* found) {
  MvlFileExistReq r{};
  r.name = name;
  r.defExt = "dwg";
  const int st = mvl_filexist(&r, found);
  // Results 1 and 2 both count as found. A missing file is kept apart from a failed check, because
  // the callers go on after the first and stop after the second.
  return st == 1 || st == 2 ? 1 : st == -1 ? -1 : 0;
}

// The yes/no question after the name's message: 1 yes, -5002 no or cancel, 0 failure.
int askRedefine(const std::string& name) {
  sayWithName(64, "\nBlock \"%s\" already exists.", name.c_str());
  const int answer = mvl_yesno(mvl_comd_text(65, "\nRedefine it?"), 0);
  // A refusal and a cancel are folded into one answer, so the callers leave the existing block
  // alone in both cases.
  return answer == 1 ? 1 : answer == -1 || answer == kCancel ? kCancel : 0;
}

// The BLOCK list: a pattern asked, then the host's list. Cancel at the pattern keeps `kept`.
int listBlocks(int kept) {
  char pattern[512] = "";
  mvl_initget(0, nullptr);
  const int st = mvl_getstring(pattern, mvl_comd_text(66, "\nEnter block(s) to list <*>: "), nullptr, nullptr, 0, 0, 0);
  // The caller decides what a cancel here means: mvl_block passes 1 and ends normally, mvl_insert
  // passes -5002 and reports a cancel.
  if (st == kCancel) return kept;
  if (st != RTSTR && st != RTNONE) return 0;
  return kvedCommand(RTSTR, "_.block", RTSTR, "_?", RTSTR, pattern, RTNONE) == RTNORM ? 1 : 0;
}

// The block name prompt of BLOCK: until "?" or a valid name; an existing block with the
// question open asks it. 1, 0, -5002.
int askBlockName(char* name, int16_t* redefine) {
  std::string answer;
  for (;;) {
    char text[512] = "";
    mvl_initget(0, nullptr);
    std::string prompt = std::string(mvl_comd_text(60, "\nEnter block name or [?]")) + ": ";
    const int st = mvl_getstring(text, prompt.c_str(), nullptr, nullptr, 0, 0, 0);
    if (st == kCancel) return kCancel;
    if (st != RTSTR && st != RTNONE) return 0;
    answer = trimmed(text);
    if (isListRequest(answer) || validBlockName(answer)) break;
    sayWithName(61, "\n\"%s\" is not a valid block name.", answer.c_str());
  }
  std::strcpy(name, answer.c_str());
  // No question is needed for the list request, for a name that is still free, or when the caller
  // has already settled redefinition with 0 or 1.
  if (isListRequest(answer) || *redefine != -1 || findBlock(answer).isNull()) return 1;
  const int st = askRedefine(answer);
  // Storing the consent keeps mvl_block from asking the same question again once the entities are
  // selected.
  if (st == 1) *redefine = 1;
  return st;
}

// The base point prompt: Enter says a point is needed and asks again. 1, 0, -5002.
int askBasePoint(int16_t prompt, const char* fallback, double* point) {
  for (;;) {
    MvlGetPointDesc desc;
    desc.prompt = mvl_comd_text(prompt, fallback);
    mvl_initget(0, nullptr);
    const int16_t st = mvl_getpoint(&desc);
    if (st == kCancel) return kCancel;
    if (st == 5000) {
      say(mvl_comd_text(63, "\nA point is needed."));
      continue;
    }
    if (st != 5100 && st != 5009) return 0;
    // The caller's point is written only after a successful answer; a cancel or a failure leaves
    // it as it was.
    std::memcpy(point, desc.resultPoint, sizeof desc.resultPoint);
    return 1;
  }
}

// The selection of BLOCK and WBLOCK: asked (flag) or the given set, as a new registered set
// in *out. 1 (out may be empty when nothing was selected), 0, -5002.
int takeSelection(bool ask, const kds_name given, kds_name out) {
  out[0] = out[1] = 0;
  if (ask) {
    MvlSsgetRequest select;
    select.pickStyle = shortVar("PICKSTYLE", 0);
    const int st = mvl_ssget(&select);
    if (st == MVL_SSGET_CANCELLED) return kCancel;
    // Any other result than a selection or a cancel counts as nothing selected: the answer is 1
    // and the set stays zero.
    if (st != MVL_SSGET_SELECTED) return 1;
    out[0] = select.result[0];
    out[1] = select.result[1];
    return 1;
  }
  if (!given[0] && !given[1]) return 1;
  // The members go into a new set, because the result ends up in an OwnedSet that frees it; the
  // caller's own set must outlive the command.
  return mvl_ssadd(out, given, 1) == 1 ? 1 : 0;
}

int32_t setLength(const kds_name ss) {
  int32_t n = 0;
  // A missing set and a failed length query both read as 0, so callers treat them like an empty
  // selection.
  if ((!ss[0] && !ss[1]) || kvedSSLength(ss, &n) != RTNORM) return 0;
  return n;
}

std::vector<KvDbObjectId> setIds(const kds_name ss) {
  std::vector<KvDbObjectId> ids;
  const int32_t n = setLength(ss);
  for (int32_t i = 0; i < n; ++i) {
    kds_name name = {0, 0};
    KvDbObjectId id;
    // A member without a usable object id is left out, so the result can be shorter than the set.
    if (kvedSSName(ss, i, name) == RTNORM && kvdbGetObjectId(id, name) == Kv::eOk) ids.push_back(id);
  }
  return ids;
}

// Frees a set this wrapper made when the scope ends.
struct OwnedSet {
  // Zero in both halves means there is no set to free. The set name has one owner at a time, since
  // a copy of this object would free the same set again.
  kds_name ss = {0, 0};
  ~OwnedSet() {
    if (ss[0] || ss[1]) mvl_ssfree(ss);
  }
};

// True when an entity shows the block, directly or through the blocks it shows.
bool showsBlock(const std::vector<KvDbObjectId>& entities, KvDbObjectId block, std::set<KvDbObjectId>& seen) {
  for (const KvDbObjectId& e : entities) {
    KvDbObjectPointer<KvDbBlockReference> ref(e, KvDb::kForRead);
    if (!ref) continue;
    const KvDbObjectId shown = ref->blockTableRecord();
    if (shown == block) return true;
    // A block is opened once, however many references show it. This also ends the recursion when
    // blocks refer to each other: if A shows B and B shows A, the second visit to A is skipped.
    if (!seen.insert(shown).second) continue;
    std::vector<KvDbObjectId> inner;
    {
      // The inner scope closes the record before the recursion, so the blocks on the way down are
      // not held open together.
      KvDbObjectPointer<KvDbBlockTableRecord> rec(shown, KvDb::kForRead);
      if (!rec) continue;
      inner = rec->entityIds();
    }
    if (showsBlock(inner, block, seen)) return true;
  }
  return false;
}

// The layers of the entities that are frozen or locked, thawed and unlocked while they move,
// and frozen and locked again afterwards.
class LayersOpen {
 public:
  explicit LayersOpen(const std::vector<KvDbObjectId>& ids) {
    // The set holds a layer once even when many entities lie on it; a second entry would note the
    // already opened state and restore that.
    std::set<KvDbObjectId> layers;
    for (const KvDbObjectId& id : ids) {
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (e) layers.insert(e->layerId());
    }
    for (const KvDbObjectId& layer : layers) {
      KvDbObjectPointer<KvDbLayerTableRecord> rec(layer, KvDb::kForRead);
      if (!rec || (!rec->isFrozen() && !rec->isLocked())) continue;
      // The state is noted before it is changed, since the destructor writes back exactly these
      // two values. Layers that are neither frozen nor locked are not touched.
      m_layers.push_back({layer, rec->isFrozen(), rec->isLocked()});
      if (rec->upgradeOpen() != Kv::eOk) continue;
      rec->setIsFrozen(false);
      rec->setIsLocked(false);
    }
  }
  ~LayersOpen() {
    for (const Layer& l : m_layers) {
      KvDbObjectPointer<KvDbLayerTableRecord> rec(l.id, KvDb::kForWrite);
      if (!rec) continue;
      rec->setIsFrozen(l.frozen);
      rec->setIsLocked(l.locked);
    }
  }
  LayersOpen(const LayersOpen&) = delete;
  LayersOpen& operator=(const LayersOpen&) = delete;

 private:
  struct Layer {
    KvDbObjectId id;
    bool frozen, locked;
  };
  std::vector<Layer> m_layers;
};

void flushGraphics() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return;
  KvTransactionManager* tm = doc->transactionManager();
  tm->queueForGraphicsFlush();
  tm->flushGraphics();
}

// Transforms the entities and moves them into the block at once. False on any failure.
bool moveIntoBlock(const std::vector<KvDbObjectId>& ids, KvDbObjectId block, const KvGeMatrix3d& xf) {
  // The layers stay open until the function returns, on the failing paths too, so they cover both
  // the transformation and the change of owner.
  LayersOpen open(ids);
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (!e || e->transformBy(xf) != Kv::eOk) return false;
  }
  flushGraphics();
  KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForWrite);
  // The entities themselves are handed over, not copies: they leave their former owner and keep
  // their identity.
  return rec && rec->assumeOwnershipOf(ids) == Kv::eOk;
}

KvDbObjectId newBlock(const std::string& name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return KvDbObjectId();
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
  if (!table) return KvDbObjectId();
  auto* rec = new KvDbBlockTableRecord;
  rec->setName(name.c_str());
  KvDbObjectId id;
  if (table->add(id, rec) != Kv::eOk) {
    // Until the table has accepted the record it belongs to this function and is deleted here.
    // After a successful add the database owns it, and it must be closed, not deleted.
    delete rec;
    return KvDbObjectId();
  }
  rec->setOrigin(KvGePoint3d::kOrigin);
  rec->close();
  return id;
}

bool eraseContents(KvDbObjectId block) {
  // The ids are copied out first, so the block record is closed again before its entities are
  // opened for writing and erased.
  std::vector<KvDbObjectId> ids;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    if (!rec) return false;
    ids = rec->entityIds();
  }
  std::vector<KvDbObjectId> present;
  // Erased or non-resident entries are dropped beforehand; one that could not be opened in the
  // loop further down would make the whole call fail.
  for (const KvDbObjectId& id : ids)
    if (id.isResident() && !id.isErased()) present.push_back(id);
  LayersOpen open(present);
  for (const KvDbObjectId& id : present) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (!e || e->erase() != Kv::eOk) return false;
  }
  return true;
}

KvGePoint3d toWorld(const double* ucs, bool vector = false) {
  double w[3] = {0, 0, 0};
  // A vector is turned but not shifted. With a user system at (5,0,0) and unturned axes, the point
  // (1,0,0) becomes (6,0,0) while the vector (1,0,0) stays (1,0,0).
  kvdbUcs2Wcs(ucs, w, vector ? 1 : 0);
  return KvGePoint3d(w[0], w[1], w[2]);
}

// Inside one save level with the drawing aids off; closed by the destructor.
class SaveLevel {
 public:
  // The constructor can fail without throwing, so users must test open() before they run commands.
  // The destructor undoes the two steps in reverse order, and does nothing when the level was not
  // opened.
  SaveLevel() : m_open(mvl_save(1) == 1) {
    if (m_open) mvl_se();
  }
  ~SaveLevel() {
    if (!m_open) return;
    mvl_ru();
    mvl_unsave(1);
  }
  SaveLevel(const SaveLevel&) = delete;
  SaveLevel& operator=(const SaveLevel&) = delete;
  bool open() const { return m_open; }

 private:
  bool m_open;
};

}  // namespace

// Gives the matrix that brings the base point to the origin, so that entities can be stored
// relative to it. Without turn it is a plain shift: base (10,5,0) takes (12,5,0) to (2,0,0). With
// turn the directions x and y also become the block's own axes; they must not be parallel, as
// their cross product supplies the third axis.
KvGeMatrix3d mvl_block_transform(const KvGePoint3d& baseWorld, const KvGeVector3d& x, const KvGeVector3d& y,
                                 bool turn) {
  if (!turn) return KvGeMatrix3d::translation(KvGePoint3d::kOrigin - baseWorld);
  const KvGeVector3d ux = x.normal();
  const KvGeVector3d uz = x.crossProduct(y).normal();
  // The second axis is computed anew, so the system is right-angled even if x and y are not. With
  // base (10,5,0), x (0,1,0) and y (-1,0,0), the point (10,7,0) lies 2 along x and ends at
  // (2,0,0).
  const KvGeVector3d uy = uz.crossProduct(ux);
  KvGeMatrix3d system;
  system.setCoordSystem(baseWorld, ux, uy, uz);
  return system.inverse();
}

extern "C" int mvl_rotcmd(const MvlRotcmdRequest* request) {
  if (!request) return 0;
  try {
    // Read before the change, so that the caller's setting can be put back after the command.
    const int16_t echo = shortVar("CMDECHO", 0);
    // What ROTATE still asks is the user's: the base point when none is given, and the angle.
    setShortVar("CMDECHO", 1);
    // The empty string ends the object selection. After it the command takes the base point from
    // the request or, in the shorter form, is left with both questions open for the user.
    const int st = request->basePoint
                       ? kvedCommand(RTSTR, "_.ROTATE", RTPICKS, request->set, RTSTR, "", RT3DPOINT,
                                     request->basePoint, RTNONE)
                       : kvedCommand(RTSTR, "_.ROTATE", RTPICKS, request->set, RTSTR, "", RTNONE);
    setShortVar("CMDECHO", echo);
    return st == RTNORM ? 1 : st == RTCAN ? kCancel : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_block(MvlBlockRequest* request) {
  if (!request) return 0;
  try {
    // Redefinition has three states: -1 still to be asked, 0 refused, 1 agreed. An EXPERT above 1
    // turns the open question into consent, but does not override a caller's 0.
    if (savedExpert() > 1 && request->redefine == -1) request->redefine = 1;
    // The record comes from outside, so its text is terminated before strlen and the string
    // functions read it.
    request->block[sizeof request->block - 1] = '\0';
    if ((request->flags & MVL_WRAP_ASK_BLOCK) || !request->block[0]) {
      const int st = askBlockName(request->block, &request->redefine);
      if (st != 1) return st;
    } else if (std::strlen(request->block) > 31) {
      sayWithName(61, "\n\"%s\" is not a valid block name.", request->block);
      return 0;
    }
    const std::string name = trimmed(request->block);
    if (isListRequest(name)) return listBlocks(1);
    if (!validBlockName(name)) {
      sayWithName(61, "\n\"%s\" is not a valid block name.", name.c_str());
      return 0;
    }
    if (request->flags & MVL_WRAP_ASK_BASE) {
      const int st = askBasePoint(62, "\nSpecify insertion base point: ", request->base);
      if (st != 1) return st;
    }
    OwnedSet set;
    if (const int st = takeSelection(request->flags & MVL_WRAP_ASK_SET, request->set, set.ss); st != 1) return st;
    const std::vector<KvDbObjectId> ids = setIds(set.ss);
    // An empty selection ends the command as done, before a block is created or an existing one is
    // emptied.
    if (ids.empty()) return 1;
    KvDbObjectId block = findBlock(name);
    const KvGePoint3d base = toWorld(request->base);
    KvGeMatrix3d xf;
    if (block.isNull()) {
      block = newBlock(name);
      if (block.isNull()) return 0;
      double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
      // The axes of the user coordinate system are converted as directions; as points they would
      // be shifted by its origin as well.
      const KvGePoint3d wx = toWorld(x, true), wy = toWorld(y, true);
      xf = mvl_block_transform(base, KvGeVector3d(wx.x, wx.y, wx.z), KvGeVector3d(wy.x, wy.y, wy.z), true);
    } else {
      // A caller that ruled out redefinition gets 1, with the existing block and the selected
      // entities unchanged.
      if (request->redefine == 0) return 1;
      if (request->redefine == -1) {
        const int st = askRedefine(name);
        if (st != 1) return st;
      }
      // This check has to come before the old contents are erased. If a selected entity shows the
      // block, even through other blocks, moving it in would make the block contain itself.
      std::set<KvDbObjectId> seen;
      if (showsBlock(ids, block, seen)) {
        sayWithName(61, "\n\"%s\" is not a valid block name.", name.c_str());
        return 0;
      }
      if (!eraseContents(block)) return 0;
      // For an existing block the entities are only shifted by the base point; the given axes are
      // ignored because turn is false.
      xf = mvl_block_transform(base, KvGeVector3d(1, 0, 0), KvGeVector3d(0, 1, 0), false);
    }
    return moveIntoBlock(ids, block, xf) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

namespace {

// The base name of a file (without folder and extension); "" when the path does not split.
std::string baseNameOf(const std::string& file) {
  char* parts[4] = {nullptr, nullptr, nullptr, nullptr};
  std::string base;
  if (mvl_os_splitpathex(file.c_str(), "", parts) == MVL_PATH_OK && parts[2]) base = parts[2];
  // The parts are heap texts owned by this function, and they are released whether or not the
  // split succeeded; the name has been copied into base by then.
  for (char* part : parts) mvl_free(part);
  return base;
}

// The path check of file names: a text that splits into folder and a file name.
bool splitsIntoFolderAndFile(const std::string& text) { return !text.empty() && !baseNameOf(text).empty(); }

// The file name of WBLOCK asked: the host's file dialog when dialogs are on and no script runs,
// else the command line ("~" there opens the dialog). 1, 0, -5002.
int askWblockFile(char* file) {
  // The value of CMDACTIVE is a sum of bits, and bit 4 marks a running script. With 5, which is 4
  // + 1, the prompt is used even though FILEDIA is 1.
  const bool dialogs = shortVar("FILEDIA", 1) == 1 && !(shortVar("CMDACTIVE", 0) & 4);
  bool useDialog = dialogs;
  for (;;) {
    std::string chosen;
    if (useDialog) {
      resbuf result{};
      const int st = kvedGetFileD(mvl_comd_text(100, "Drawing file to write"), "", "dwg", 1, &result);
      if (st == RTCAN) return kCancel;
      if (st != RTNORM || result.restype != RTSTR || !result.resval.str) return 0;
      chosen = result.resval.str;
      // The host allocated the text for the caller, so it is freed here once chosen holds a copy.
      std::free(result.resval.str);
    } else {
      char text[512] = "";
      mvl_initget(0, nullptr);
      std::string prompt = std::string(mvl_comd_text(101, "\nEnter file name")) + ": ";
      const int st = mvl_getstring(text, prompt.c_str(), nullptr, nullptr, 0, 1, 0);
      if (st == kCancel) return kCancel;
      if (st != RTSTR && st != RTNONE) return 0;
      chosen = trimmed(text);
      if (chosen == "~") {
        // The loop runs again with the dialog in place of the prompt, whatever FILEDIA says.
        useDialog = true;
        continue;
      }
    }
    // The length is tested before the copy at the end of the loop; 511 characters are the longest
    // name accepted. A bad name ends the command as cancelled and is not asked for again.
    if (chosen.size() >= 512 || !splitsIntoFolderAndFile(chosen)) {
      mvl_dclinfo(nullptr, "%s", mvl_comd_text(102, "The file name is not valid."));
      return kCancel;
    }
    std::strcpy(file, chosen.c_str());
    return 1;
  }
}


// The file with ".dwg" when it has no extension.
std::string drawingName(const char* file) {
  std::string name = file;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot counts as an extension only inside the last path part and not at its start: "a.b/plan"
  // becomes "a.b/plan.dwg", while "plan.dxf" stays. Without a slash, slash + 1 wraps round to 0,
  // so ".x" is treated like "dir/.x" and gets the ending too.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) name += ".dwg";
  return name;
}

}  // namespace

extern "C" int mvl_wblock(MvlWblockRequest* request) {
  if (!request) return 0;
  try {
    request->file[sizeof request->file - 1] = '\0';
    request->block[sizeof request->block - 1] = '\0';
    const int16_t expert = savedExpert();
    if (request->flags & MVL_WRAP_ASK_FILE) {
      const int st = askWblockFile(request->file);
      if (st != 1) return st;
    } else if (!request->file[0] || std::strlen(request->file) > 511) {
      return 0;
    } else {
      // A name from the caller passes the path check the prompt makes.
      if (!splitsIntoFolderAndFile(request->file)) {
        mvl_dclinfo(nullptr, "%s", mvl_comd_text(102, "The file name is not valid."));
        return 0;
      }
    }
    // From here on the checks, the question and the host command use this completed name, so they
    // speak of the same file.
    const std::string file = drawingName(request->file);
    // Whether it may be replaced.
    char found[513] = "";
    int exists = drawingFileExists(file.c_str(), found);
    if (exists == 0) return 0;
    if (exists == 1) {
      // As with blocks, 0 refuses replacement and -1 leaves it open. The open case is asked for an
      // EXPERT below 2 and taken as consent from 2 on.
      if (request->overwrite == 0) return kCancel;
      if (request->overwrite == -1 && expert < 2) {
        const int answer = mvl_yesno(mvl_comd_text(103, "\nThe file already exists. Replace it?"), 0);
        if (answer == kCancel || answer == -1) return kCancel;
        if (answer != 1) return 0;
      }
      // The record tells the caller afterwards whether a file was there to be replaced (1) or not
      // (0).
      request->overwrite = 1;
    } else {
      request->overwrite = 0;
    }
    // What goes into it.
    std::string block = trimmed(request->block);
    // An empty block name after this step stands for writing selected objects, whether the user
    // pressed Enter or the caller left the field blank.
    if ((request->flags & MVL_WRAP_ASK_BLOCK) || block.empty()) {
      if (request->flags & MVL_WRAP_ASK_BLOCK) {
        char text[512] = "";
        mvl_initget(0, nullptr);
        const int st = mvl_getstring(text, mvl_comd_text(104, "\nEnter name of existing block or [= (block=output file)/* "
                                                              "(whole drawing)] <define new drawing>: "),
                                     nullptr, nullptr, 0, 0, 0);
        if (st == kCancel) return kCancel;
        if (st != RTSTR && st != RTNONE) return 0;
        block = trimmed(text);
      }
    } else if (block.size() > 30) {
      return 0;
    }
    // "=" means the block that bears the file's own base name: for "out/door.dwg" a block "door"
    // must exist. The sign itself is still what the host command receives.
    if (block == "=") {
      const std::string named = baseNameOf(file);
      if (findBlock(named).isNull()) {
        sayWithName(105, "\nBlock \"%s\" not found.", named.c_str());
        return 0;
      }
    } else if (!block.empty() && block != "*") {
      if (!validBlockName(block)) {
        sayWithName(61, "\n\"%s\" is not a valid block name.", block.c_str());
        return 0;
      }
      if (findBlock(block).isNull()) {
        sayWithName(105, "\nBlock \"%s\" not found.", block.c_str());
        return 0;
      }
    }
    OwnedSet set;
    if (block.empty()) {
      if (request->flags & MVL_WRAP_ASK_BASE) {
        const int st = askBasePoint(62, "\nSpecify insertion base point: ", request->base);
        if (st != 1) return st;
      }
      if (const int st = takeSelection(request->flags & MVL_WRAP_ASK_SET, request->set, set.ss); st != 1) return st;
      // With nothing selected the command ends as done and no file is written.
      if (setLength(set.ss) == 0) return 1;
    }
    // The file is looked at again just before the write-out: it may have come or gone.
    bool confirm = false;
    if (expert < 2) {
      exists = drawingFileExists(file.c_str(), found);
      if (exists == 0) return 0;
      // The host puts its own replacement question when the file exists and EXPERT is 0 or 1, so
      // an answer is prepared for that case alone.
      confirm = exists == 1 && shortVar("EXPERT", 0) <= 1;
    }
    // Kept outside the block so that the save level is closed before the result is examined and a
    // message box may appear.
    int st = RTNORM;
    {
      SaveLevel level;
      if (!level.open()) return 0;
      // When there is no question the answer must be absent from the command list altogether: an
      // empty string in its place would act as Enter at the next prompt.
      const char* yes = confirm ? "_Y" : nullptr;
      if (block.empty()) {
        // The objects: an empty block name, the base point, the set and the end of the selection.
        st = yes ? kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, yes, RTSTR, "", RT3DPOINT, request->base,
                               RTPICKS, set.ss, RTSTR, "", RTNONE)
                 : kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, "", RT3DPOINT, request->base, RTPICKS,
                               set.ss, RTSTR, "", RTNONE);
      } else {
        st = yes ? kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, yes, RTSTR, block.c_str(), RTNONE)
                 : kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, block.c_str(), RTNONE);
      }
    }
    if (st == RTCAN) {
      // The write-out ended before it made the file (a refused replacement, a cancel).
      const std::string message = mvl_format_checked(
          mvl_comd_text(106, "The drawing %s was not written: the write-out ended before it was made."), {file});
      mvl_dcleasydialog("#100", "exclaim", "%s", 1, 1, "#12", message.c_str());
      return kCancel;
    }
    return st == RTNORM ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

namespace {

// The host's file dialog for a drawing to insert; "" when none was chosen (*status says why).
std::string chooseInsertFile(int* status) {
  resbuf result{};
  const int st = kvedGetFileD(mvl_comd_text(67, "Drawing file to insert"), "", "dwg", 0, &result);
  *status = st == RTNORM ? 1 : st == RTCAN ? kCancel : 0;
  // A dialog that succeeds without a usable text leaves the status at 1 and returns an empty path,
  // which checkInsertName then refuses with its message.
  if (st != RTNORM || result.restype != RTSTR || !result.resval.str) return std::string();
  std::string path = result.resval.str;
  std::free(result.resval.str);
  return path;
}

// Checks a designation of INSERT (asked or given) and completes its dialog forms. 1 with
// *name the designation, -5002 refused (after the message).
int checkInsertName(std::string text, std::string* name) {
  int st = 1;
  if (text == "~") {
    text = chooseInsertFile(&st);
    if (st != 1) return st;
  } else if (text == "*~") {
    const std::string file = chooseInsertFile(&st);
    if (st != 1) return st;
    text = "*" + file;
  }
  // Refused by name, because the file check further down could otherwise accept it as a file name.
  if (text == "~*") {
    sayWithName(61, "\n\"%s\" is not a valid block name.", text.c_str());
    return kCancel;
  }
  // The length test turns away a lone "*". Whether the block or file after the star exists is not
  // checked here but in insertExploded.
  if (isListRequest(text) || validBlockName(text) || (text.size() > 1 && text[0] == '*')) {
    *name = text;
    return 1;
  }
  const size_t eq = text.find('=');
  if (eq != std::string::npos) {
    const std::string block = trimmed(text.substr(0, eq).c_str());
    // Blanks around the sign are dropped, so "door = ~" gives the block "door" and opens the
    // dialog for its file. An empty file part is allowed and yields "door=".
    std::string file = trimmed(text.substr(eq + 1).c_str());
    if (file == "~") {
      file = chooseInsertFile(&st);
      if (st != 1) return st;
    }
    if (validBlockName(block) && (file.empty() || splitsIntoFolderAndFile(file))) {
      *name = file.empty() ? block + "=" : mvl_format_checked("%s=%s", {block, file});
      return 1;
    }
  } else if (splitsIntoFolderAndFile(text)) {
    *name = text;
    return 1;
  }
  sayWithName(61, "\n\"%s\" is not a valid block name.", text.c_str());
  return kCancel;
}

// The name prompt of INSERT, INSNAME the default.
int askInsertName(std::string* name) {
  std::string last;
  {
    resbuf rb{};
    if (kvedGetVar("INSNAME", &rb) == RTNORM && rb.restype == RTSTR && rb.resval.str) {
      last = rb.resval.str;
      // The host hands over the string of a variable as an allocation of the caller, so it is
      // freed after the copy.
      std::free(rb.resval.str);
    }
  }
  const char* prompt60 = mvl_comd_text(60, "\nEnter block name or [?]");
  const std::string prompt = last.empty() ? mvl_format_checked("%s: ", {prompt60})
                                          : mvl_format_checked("%s <%s>: ", {prompt60, last});
  char text[512] = "";
  mvl_initget(0, nullptr);
  const int st = mvl_getstring(text, prompt.c_str(), nullptr, nullptr, 0, 1, 0);
  if (st == kCancel) return kCancel;
  if (st != RTSTR && st != RTNONE) return 0;
  std::string answer = trimmed(text);
  // Enter takes the previous name. If there is none, the empty text goes on to checkInsertName,
  // which refuses it.
  if (answer.empty()) answer = last;
  return checkInsertName(answer, name);
}

// Groups are remembered by the text of their handle, which needs no open object and can be
// compared after the insertion has run.
std::string handleOf(KvDbObjectId id) {
  char text[20] = "";
  id.handle().getIntoAsciiBuffer(text);
  return text;
}

bool hasAppData(KvDbObjectId id, const char* app) {
  KvDbObjectPointer<KvDbObject> o(id, KvDb::kForRead);
  if (!o) return false;
  KvRbChain data(o->xData(app));
  return static_cast<bool>(data);
}

// The groups of the dictionary after the entry remembered (all when none was) that carry
// object-entity data are erased. False on a failure.
bool eraseNewObjectGroups(const std::string& after) {
  char app[32] = {0};
  if (!mvl_xdata_appidname("MVLOENT", "13", 0, app)) return false;
  KvRbChain groups(mvl_obj_groupdict());
  // With no remembered group the whole list is examined from its first entry.
  bool past = after.empty();
  for (const resbuf* rb = groups.get(); rb; rb = rb->next) {
    if (rb->restype != 350) continue;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, rb->resval.name) != Kv::eOk) continue;
    const std::string handle = handleOf(id);
    if (!past) {
      // If the groups were A and B before and C and D were added, the flag turns true at B, which
      // is itself skipped, and C and D are examined. This relies on new groups standing behind the
      // old ones in the list; a handle that is not found leaves all groups alone.
      past = handle == after;
      continue;
    }
    // Groups without data of this application are kept, even when the insertion brought them in.
    if (!hasAppData(id, app)) continue;
    KvDbObjectPointer<KvDbObject> group(id, KvDb::kForWrite);
    if (!group || group->erase() != Kv::eOk) return false;
  }
  return true;
}

// The handle of the dictionary's last group ("" when there is none).
std::string lastGroup() {
  KvRbChain groups(mvl_obj_groupdict());
  std::string handle;
  for (const resbuf* rb = groups.get(); rb; rb = rb->next) {
    KvDbObjectId id;
    // Later entries overwrite earlier ones, so the handle of the last readable group remains after
    // the loop.
    if (rb->restype == 350 && kvdbGetObjectId(id, rb->resval.name) == Kv::eOk) handle = handleOf(id);
  }
  return handle;
}

// The previous selection filtered to entities with data of the application. 1 with the set
// (maybe empty) in ss, 0 on a failure.
int previousWith(const char* app, kds_name ss) {
  ss[0] = ss[1] = 0;
  // The filter asks for entities with extended data under the given application name, the way a -3
  // group is written in a selection filter.
  KvRbChain filter(kvutBuildList(-3, RTLB, 1001, app, RTLE, 0));
  const int st = kvedSSGet("_P", nullptr, nullptr, filter.get(), ss);
  // A selection that finds nothing is not a failure: ss stays zero and the answer is 1. A set that
  // was found must also be entered in the register, or the answer is 0.
  if (st == RTNORM) return mvl_ssenlist(ss) >= 0 ? 1 : 0;
  return 1;
}

// Repairs the drafting objects an exploded insertion brought: complex objects dissolved, then
// the view module's instances corrected. The selection comes back after each step.
int repairExploded(const kds_name inserted, resbuf** dissolved) {
  const int16_t highlight = shortVar("HIGHLIGHT", 1);
  // Switched off only if it was on. The steps that follow record a failure in result instead of
  // returning, so the last lines are reached and the old value comes back.
  if (highlight) setShortVar("HIGHLIGHT", 0);
  int result = 1;
  char app[32] = {0};
  // Both steps find their objects through the previous selection, and a step may replace it.
  // Selecting the inserted entities again gives the next step, and the caller's next command, the
  // same starting set.
  auto restore = [&] {
    if (kvedCommand(RTSTR, "_.SELECT", RTPICKS, inserted, RTSTR, "", RTNONE) != RTNORM) result = 0;
  };
  if (!mvl_xdata_appidname("MVLOLIS", "13", 0, app)) {
    result = 0;
  } else {
    OwnedSet members;
    // An empty set is fine here: it means the insertion brought no such objects, and the step is
    // passed over.
    if (previousWith(app, members.ss) != 1) result = 0;
    else if (setLength(members.ss) > 0 && mvl_comd_erase_managed_ss(members.ss, dissolved) != 1) result = 0;
    restore();
  }
  if (result == 1) {
    OwnedSet views;
    if (previousWith("MVVIT", views.ss) != 1) {
      result = 0;
    } else if (setLength(views.ss) > 0) {
      resbuf* names = nullptr;
      if (mvl_ss2enamlist(views.ss, &names) == 1) {
        // The chain takes over the name list and frees it once the correction has returned.
        KvRbChain held(names);
        result = mvv_mvv_correct_instances(held.get(), 2) ? 1 : 0;
      } else {
        result = 0;
      }
    }
    const int kept = result;
    restore();
    if (kept == 0) result = 0;
  }
  if (highlight) setShortVar("HIGHLIGHT", highlight);
  return result;
}

int insertExploded(MvlInsertRequest* request, std::string designation) {
  // The leading star is the sign for exploding and not part of the name; mvl_insert sends a
  // designation here only if it starts with one.
  const std::string name = designation.substr(1);
  char found[513] = "";
  if (findBlock(name).isNull()) {
    if (drawingFileExists(name.c_str(), found) != 1) {
      // With neither a block nor a file of this name, the host's INSERT is run on the designation
      // as it stands. The answer is -5002 whatever the command returns.
      kvedCommand(RTSTR, "_.INSERT", RTSTR, designation.c_str(), RTNONE);
      return kCancel;
    }
    // The host is given the file found, so that it reads the one checked here.
    designation = std::string("*") + found;
    copyText(request->fileOut, sizeof request->fileOut, found);
    copyText(request->nameOut, sizeof request->nameOut, baseNameOf(found).c_str());
  } else {
    copyText(request->nameOut, sizeof request->nameOut, name.c_str());
  }
  // Must be read before INSERT runs, because it marks where the old groups end and the new ones
  // begin.
  const std::string before = lastGroup();
  if (request->flags & MVL_INS_ASK_POINT) {
    const int st = askBasePoint(48, "\nSpecify insertion point: ", request->ins);
    if (st != 1) return st;
  }
  if (request->flags & MVL_INS_ASK_SCALE) {
    mvl_initget(0, nullptr);
    double scale = 1;
    const int16_t st = mvl_getreal(&scale, mvl_comd_text(49, "\nSpecify scale factor"), nullptr, 1.0, nullptr, 0);
    if (st == kCancel) return kCancel;
    // A typed number is taken as it is, and Enter means a factor of 1.
    if (st == 5001) request->scale1 = scale;
    else if (st == 5000) request->scale1 = 1;
    else return 0;
  }
  if (request->flags & MVL_INS_ASK_ANGLE) {
    double angle = 0;
    MvlDistAngleDesc desc;
    desc.result = &angle;
    desc.kind = MVL_DA_ANGLE;
    desc.basePoint = request->ins;
    desc.prompt = mvl_comd_text(50, "\nSpecify rotation angle");
    desc.keywordDefault = "0.0";
    const int16_t st = mvl_getdistangle(&desc);
    if (st == kCancel) return kCancel;
    if (st == 5000) angle = 0;
    else if (st != 1) return 0;
    // The prompt delivers radians and the request holds degrees: pi / 2 * 180 / pi = 90.
    request->rotation = angle * 180 / kPi;
  }
  // The last entity before the insertion is the mark from which the new ones are collected, so it
  // has to be fetched before the command. With status 10 the collection runs without a mark.
  kds_name last = {0, 0};
  const int lastSt = mvl_last(last);
  if (lastSt == 0) return 0;
  OwnedSet inserted;
  {
    SaveLevel level;
    if (!level.open()) return 0;
    // The parts are inserted with angle 0; the rotation follows as a separate step on the
    // collected entities.
    const int st = kvedCommand(RTSTR, "_.INSERT", RTSTR, designation.c_str(), RT3DPOINT, request->ins, RTREAL,
                               request->scale1, RTREAL, 0.0, RTNONE);
    if (st == RTCAN) return kCancel;
    if (st != RTNORM) return 0;
    if (mvl_collect(lastSt == 10 ? nullptr : last, inserted.ss, 0) != 1) return 0;
    // Both branches finish with a command on the inserted entities, so these become the previous
    // selection that repairExploded picks up. That is why an unrotated insertion still runs
    // SELECT.
    const int rot = request->rotation != 0
                        ? kvedCommand(RTSTR, "_.ROTATE", RTPICKS, inserted.ss, RTSTR, "", RT3DPOINT, request->ins,
                                      RTREAL, request->rotation, RTNONE)
                        : kvedCommand(RTSTR, "_.SELECT", RTPICKS, inserted.ss, RTSTR, "", RTNONE);
    if (rot != RTNORM) return 0;
  }
  // An exploded insertion has a single factor, which is reported back for all three axes.
  request->scale[0] = request->scale[1] = request->scale[2] = request->scale1;
  if (!eraseNewObjectGroups(before)) return 0;
  return repairExploded(inserted.ss, &request->dissolved);
}

int insertBlock(MvlInsertRequest* request, const std::string& designation) {
  // Taken before the insertion, as the mark for clearing out the groups it adds.
  const std::string before = lastGroup();
  mvl_alblock_req r = *mvl_alblock_template();
  r.block = designation.c_str();
  std::memcpy(r.ins, request->ins, sizeof r.ins);
  std::memcpy(r.scale, request->scale, sizeof r.scale);
  r.scale1 = request->scale1;
  // The request holds degrees and the insertion works in radians, so 90 goes in as about 1.5708
  // and the final angle is converted back after the call.
  r.rotation = request->rotation * kPi / 180;
  r.ask_ins = (request->flags & MVL_INS_ASK_POINT) ? 1 : 0;
  r.size_man = (request->flags & MVL_INS_ASK_SCALE) ? 1 : 0;
  r.ask_rot = (request->flags & MVL_INS_ASK_ANGLE) ? 1 : 0;
  r.attri_man = (request->flags & MVL_INS_ASK_ATTRIBUTES) ? 1 : 0;
  // The name and file buffers of the caller's record are passed on directly, so their contents
  // need no copying afterwards.
  r.name_out = request->nameOut;
  r.name_out_size = sizeof request->nameOut;
  r.file_out = request->fileOut;
  r.file_out_size = sizeof request->fileOut;
  int16_t changed = 0;
  const int st = mvl_alblock(&r, &changed);
  if (st != 1) return st == kCancel ? kCancel : 0;
  // Point, scale and angle may have been chosen during the insertion, so the final values replace
  // the ones in the request. After a failure or cancel they keep what the caller put there.
  std::memcpy(request->ins, r.ins, sizeof r.ins);
  std::memcpy(request->scale, r.scale, sizeof r.scale);
  request->rotation = r.rotation * 180 / kPi;
  return eraseNewObjectGroups(before) ? 1 : 0;
}

}  // namespace

extern "C" int mvl_insert(MvlInsertRequest* request) {
  if (!request) return 0;
  try {
    request->block[sizeof request->block - 1] = '\0';
    std::string name;
    if ((request->flags & MVL_INS_ASK_BLOCK) || !request->block[0]) {
      const int st = askInsertName(&name);
      if (st != 1) return st;
    } else {
      if (std::strlen(request->block) > 511) return 0;
      const int st = checkInsertName(trimmed(request->block), &name);
      if (st != 1) return st;
    }
    // The record receives the completed designation, so a "~" is replaced by the file chosen in
    // the dialog.
    std::strcpy(request->block, name.c_str());
    if (isListRequest(name)) {
      // A cancel at the pattern counts as a cancelled insertion; a list that was shown returns 1
      // although nothing was inserted.
      const int st = listBlocks(kCancel);
      return st == kCancel ? kCancel : st;
    }
    // Reading the first character is sound because checkInsertName answers 1 only with a name that
    // is not empty.
    if (name[0] == '*') return insertExploded(request, name);
    return insertBlock(request, name);
  } catch (...) {
    return 0;
  }
}
