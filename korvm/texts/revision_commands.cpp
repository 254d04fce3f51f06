// The revision commands: knrev (tracking of referenced drawings on and off), knrevline (a row
// added to the list of a picked title block), knrevupdate and knvrevupdate (rows for the
// referenced drawings whose files changed), and the erasing of a row picked in the drawing.
// They are operations of the revision service (revision_service.h).
#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/texts/revision_service.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// Adds, updates and erases rows of revision lists, as methods of KvNvRevListManager and the
// commands that call them. A list belongs to a space and a title block, where a null title stands
// for the list outside the frames. New rows come from the user's input or from comparing the dates
// of referenced drawings with the stored ones; each is prepared from the list's row block,
// appended, and the list is created in the drawing if it has no object yet. The commands fetch the
// service first and do nothing without it.
constexpr uint32_t kCommandOff = 21048;

bool isNull(const kds_name n) { return !n[0] && !n[1]; }
bool idOf(const kds_name name, KvDbObjectId& id) { return !isNull(name) && kvdbGetObjectId(id, name) == Kv::eOk; }


// The title block the user picks for a new row: 1 with the title (null: the list outside the
// frames), -5002 cancelled, 0 failed.
int selectTitle(KvDbObjectId& title) {
  // Cleared first, because several paths below return 1 without setting it, and the caller reads
  // that as the list outside the frames.
  title = KvDbObjectId();
  // Without title blocks there is nothing to pick, so the user is not asked.
  if (kvnv_rev_title_objects().empty()) return 1;
  const std::string prompt = kvnv_rev_message("mvlxref", 50);
  MvlSelRequest request;
  request.prompt = prompt.c_str();
  request.mode = 'e';
  request.empty = 1;
  const int picked = mvl_sel(&request);
  KvRbChain held(request.entityList), containers(request.containers);
  if (request.inputText) mvl_free(request.inputText);
  if (picked == RTCAN) return RTCAN;
  // The answer 5000 is accepted as "no title block" and gives 1 with the null title; other answers
  // count as failure.
  if (picked != 1) return picked == 5000 ? 1 : 0;
  MvlObjRefReq ref;
  ref.ent[0] = request.picked[0];
  ref.ent[1] = request.picked[1];
  ref.owner = "MVL";
  ref.sort = "TIT";
  const int found = mvl_objref(&ref);
  if (found == -8) return 1;
  if (found != 1) return 0;
  // A null result is allowed and keeps the title null; a name that has no object id is a failure.
  if (!isNull(ref.result) && !idOf(ref.result, title)) return 0;
  return 1;
}

// The (name date) pairs of a chain of text pairs.
KvNvRevGroups pairsOf(const resbuf* list) {
  KvNvRevGroups pairs;
  // Steps two elements at a time. A pair with a part that is not a text is skipped whole, a last
  // element without a partner is dropped, and a null text becomes an empty one.
  for (const resbuf* rb = list; rb && rb->next; rb = rb->next->next)
    if (rb->restype == RTSTR && rb->next->restype == RTSTR)
      pairs.emplace_back(rb->resval.str ? rb->resval.str : "", rb->next->resval.str ? rb->next->resval.str : "");
  return pairs;
}

// Finds the first pair whose name matches without regard to case. The result points into the given
// pairs and is valid while they stay unchanged.
const std::pair<MvString, MvString>* findName(const KvNvRevGroups& pairs, const MvString& name) {
  for (const auto& p : pairs)
    if (strcasecmp(p.first.c_str(), name.c_str()) == 0) return &p;
  return nullptr;
}

void reportLines(int heading, const std::vector<std::pair<MvString, MvString>>& lines) {
  if (lines.empty()) return;
  std::string text = std::string("\n").append(kvnv_rev_message("mvlxref", heading));
  for (const auto& [name, date] : lines) text.append("\n").append(name.str()).append(" - ").append(date.str());
  mvl_prompt(text.c_str());
}

// A new row of a referenced drawing: the row block's attributes, the drawing's date and name.
void referenceRow(KvNvRevItem& row, const char* date, const char* name) {
  // updateFromReferences calls this twice: before the saved data is read, and again to overwrite
  // that data when it proves too old.
  row.setNr("");
  row.setDate(date);
  row.setText1("");
  row.setText2("");
  row.setName("-");
  row.setBlk(name);
}

// A list read from a saved drawing knows its row block's name but not the folder of its drawing
// file, without which no row can be appended: the default list's folder, when its row block is
// the default one.
void completeRowBlock(KvNvRevList& list) {
  if (!list.rowBlockFolder().isEmpty()) return;
  // A freshly made list record carries the default row block's name and folder; it serves here
  // just as the source of both.
  const KvNvRevListImp shipped;
  if (strcasecmp(list.rowBlockName().c_str(), shipped.rowBlockName().c_str()) == 0)
    list.imp().setRowBlock(list.rowBlockName().c_str(), shipped.rowBlockFolder().c_str());
}

// A save-stack level of a command, closed again when the command ends.
struct CommandLevel {
  bool open = mvl_saveex(1, nullptr) == 1;
  ~CommandLevel() {
    // Undone just when the save succeeded, so a failed start does not close a level that belongs
    // to someone else.
    if (open) mvl_unsave(1);
  }
};

}  // namespace

int KvNvRevListManager::runRevisionCommand() {
  CommandLevel level;
  if (!level.open) return 0;
  pruneCache();
  if (m_commandEnabled) return toggleTracking();
  KvNvResourceScope resources;
  kvutPrintf("%s", mvl_res_text(kCommandOff).c_str());
  return 1;
}

// Opens no save level itself; its callers do. A result of 0 ends the walk, while -1 (nothing
// changed) and a cancel go on with the next title.
int KvNvRevListManager::runUpdate() {
  trackingOn();
  pruneCache();
  for (const KvDbObjectId& title : kvnv_rev_title_objects())
    if (updateFromReferences(title) == 0) return 0;
  return 1;
}

int KvNvRevListManager::askAndUpdate() {
  pruneCache();
  const std::string question = kvnv_rev_message("mvlblk", 58);
  // Asked before the save level is opened, so a "no" leaves nothing to close. A "no" counts as
  // success.
  if (!mvl_dclyesno(nullptr, 1, "%s?", question.c_str())) return 1;
  CommandLevel level;
  if (!level.open) return 0;
  runUpdate();
  return 1;
}

int KvNvRevListManager::askAndUpdateAgain() { return askAndUpdate(); }

int KvNvRevListManager::runRevisionLine() {
  CommandLevel level;
  if (!level.open) return 0;
  pruneCache();
  KvDbObjectId title;
  const int selected = selectTitle(title);
  if (selected != 1) return selected;
  const double origin[3] = {0, 0, 0};
  return addRow(title, false, origin);
}

// Lets the user fill in one row and appends it. Gives 1 when the row is in, RTCAN when the user
// cancelled or the row could not be edited, and 0 on failure. The point is handed to create and
// matters just for a list that has no object yet.
int KvNvRevListManager::addRow(KvDbObjectId title, bool usePoint, const double point[3]) {
  KvNvRevList* list = listFor(kvnv_rev_current_space(), title);
  if (!list) return 0;
  kds_name ss = {0, 0};
  // The selection set is not used, just the result: 1 means a set was made and must be freed, -3
  // switches the list to the default row block.
  const int collected = list->collectRows(ss, true, nullptr);
  if (collected == 1) mvl_ssfree(ss);
  if (collected == -3) list->useDefaultRowBlock();
  // Must come before initFromBlock, which takes the folder as well as the name.
  completeRowBlock(*list);
  KvNvRevItem row;
  row.initFromBlock(list->rowBlockName().c_str(), list->rowBlockFolder().c_str());
  list->checkRowBlock();
  row.setNr("");
  row.setDateToday();
  row.setText1("");
  row.setText2("");
  row.setNameToUser();
  const int edited = row.edit();
  if (edited == RTCAN) return RTCAN;
  // The user has been told by the error box, so the caller gets a cancel and not a failure.
  if (edited == -1) {
    mvl_dclerror(nullptr, "%s", kvnv_rev_message("mvlxref", 42).c_str());
    return RTCAN;
  }
  if (edited != 1) return 0;
  const int appended = list->appendItem(row);
  if (appended == RTCAN || appended == 0) return appended;
  // A list that already has an object needs no placing; otherwise create puts it into the drawing
  // now.
  if (list->hasObject()) return 1;
  const int created = list->create(usePoint, point);
  if (created == RTCAN) return RTCAN;
  return created != 0 ? 1 : 0;
}

// Compares the referenced drawings with the dates stored for the list and adds a row for those
// that are new or newer. Gives -1 when nothing differs, 1 when done, RTCAN on a cancel and 0 on
// failure.
int KvNvRevListManager::updateFromReferences(KvDbObjectId title) {
  const KvDbObjectId space = kvnv_rev_current_space();
  KvNvRevList* list = listFor(space, title);
  if (!list) return 0;
  if (list->hasObject()) mvl_prompt(std::string("\n").append(kvnv_rev_message("mvlxref", 43)).c_str());
  kds_name titleName = {0, 0};
  // A null title leaves the name at zero and is no error: it means the list outside the frames.
  if (!title.isNull() && kvdbGetKdsName(titleName, title) != Kv::eOk) return 0;
  KvRbChain present(currentReferenceDates(space, titleName));
  KvRbChain stored(list->getStoredDates(space, title));
  const KvNvRevGroups now = pairsOf(present.get()), before = pairsOf(stored.get());
  KvNvRevGroups removed, added, changed;
  for (const auto& p : before) {
    const auto* there = findName(now, p.first);
    if (!there) removed.push_back(p);
    else if (std::atof(there->second.c_str()) > std::atof(p.second.c_str())) changed.push_back(*there);
  }
  for (const auto& p : now)
    if (!findName(before, p.first)) added.push_back(p);
  if (removed.empty() && added.empty() && changed.empty()) return -1;
  mvl_prompt(std::string("\n").append(kvnv_rev_message("mvlxref", 10)).c_str());
  reportLines(11, removed);
  reportLines(12, added);
  reportLines(13, changed);
  KvNvRevGroups rows = changed;
  rows.insert(rows.end(), added.begin(), added.end());
  // Removed drawings are reported but get no row, so with nothing else to do the work ends here as
  // a success.
  if (rows.empty()) return 1;
  list->requestDates();
  completeRowBlock(*list);
  for (const auto& [name, date] : rows) {
    KvNvRevItem row;
    row.initFromBlock(list->rowBlockName().c_str(), list->rowBlockFolder().c_str());
    referenceRow(row, date.c_str(), name.c_str());
    // A failure here ends the whole update; rows appended in earlier turns are not taken back.
    if (row.readReferenceRow(name.c_str()) == 0) return 0;
    // Revision data older than the drawing's file is left out.
    KvNvRevAttrib written;
    // With revision data of 100.25 and a file date of 101.5 the row is reset to the file's date
    // and name, with empty texts.
    if (row.getAttrib(KVNV_REV_CDAT, written) == 0 &&
        std::atof(written.getValue().c_str()) < std::atof(date.c_str()))
      referenceRow(row, date.c_str(), name.c_str());
    const int appended = list->appendItem(row);
    if (appended == RTCAN) return RTCAN;
    // A row that was not appended is passed over and the next one is tried. Once the list has an
    // object, create is not called again.
    if (appended == 0 || list->hasObject()) continue;
    if (list->create(false, nullptr) == RTCAN) return RTCAN;
  }
  return 1;
}

// Erases the row a picked block reference belongs to, or the whole list when the block's name ends
// in '0'. Gives 0 when the entity is no block reference or has no extents or block name.
int KvNvRevListManager::eraseRowOfEntity(const kds_name entity) {
  KvDbObjectId id;
  if (!idOf(entity, id)) return 0;
  KvDbExtents ext;
  std::string block;
  {
    // The inner scope closes the reference again before the calls below work on the same entity.
    KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
    if (!ref || ref->getGeomExtents(ext) != Kv::eOk) return 0;
  }
  block = kvnv_rev_reference_block(id);
  if (block.empty()) return 0;
  // The row's title: the last whose frame holds both corners.
  const double lo[3] = {ext.minPoint().x, ext.minPoint().y, ext.minPoint().z};
  const double hi[3] = {ext.maxPoint().x, ext.maxPoint().y, ext.maxPoint().z};
  double ulo[3], uhi[3];
  // The extents are world coordinates, while the frame search is given points in the current UCS.
  if (!mvl_wcs2ucs(ulo, lo) || !mvl_wcs2ucs(uhi, hi)) return 0;
  kds_name low, high;
  kvnv_rev_frame_at(ulo, low);
  kvnv_rev_frame_at(uhi, high);
  KvDbObjectId title;
  KvNvTitleService* titles = KvNvTitleService::cast(kvrxGetService(KVNV_TITLE_SERVICE_NAME));
  // Without the title service or a frame at the lower corner there is no walk, and the title stays
  // null.
  if (KvNvTitleIterator* walk = titles && !isNull(low) ? titles->newTitleIterator() : nullptr) {
    for (walk->start(); !walk->done(); walk->step()) {
      KvDbObjectId candidate;
      kds_name frame;
      // Both corners must lie in the same frame. A row that crosses a frame's edge matches no
      // title and is treated as part of the list outside the frames.
      if (walk->titleId(candidate) == Kv::eOk && kvnv_rev_title_frame(candidate, frame) && frame[0] == low[0] &&
          frame[1] == low[1] && frame[0] == high[0] && frame[1] == high[1])
        title = candidate;
    }
    walk->release();
  }
  const KvDbObjectId space = kvnv_rev_current_space();
  KvNvRevList list;
  list.setSpaceId(space);
  list.setTitleId(title);
  // A block named "ROW0" would erase the whole list, "ROW1" just its own row. The name is known
  // not to be empty here, which back() needs.
  if (block.back() == '0') {
    list.load();
    list.eraseObjects();
    return space.isNull() ? 0 : 1;
  }
  KvNvRevItem row;
  if (!row.imp().readFromObject(entity)) return 0;
  row.erase();
  // Loaded after the erase, so that the list is read without the row before it is rebuilt.
  list.load();
  return list.rebuild() != 0 ? 1 : 0;
}

namespace {

KvNvRevListManager* service() { return kvnv_revision_service(); }

// Opens the save level here because runUpdate has none; the other two commands leave that to the
// methods they call. The catch keeps exceptions from reaching the command dispatcher.
void knrevupdate() {
  try {
    if (KvNvRevListManager* s = service()) {
      CommandLevel level;
      if (level.open) s->runUpdate();
    }
  } catch (...) {
  }
}

void knrevline() {
  try {
    if (KvNvRevListManager* s = service()) s->runRevisionLine();
  } catch (...) {
  }
}

void knrev() {
  try {
    if (KvNvRevListManager* s = service()) s->runRevisionCommand();
  } catch (...) {
  }
}

// Has no catch of its own because it is registered through mvl_guarded. Without the service it
// answers 1, as after a "no".
int knvrevupdate() {
  KvNvRevListManager* s = service();
  return s ? s->askAndUpdate() : 1;
}

const mvl_cmd_override kSaveMask[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor kCommands[] = {
    {"knrevupdate", 0, nullptr, knrevupdate, nullptr, kSaveMask},
    {"knrevline", 0, nullptr, knrevline, nullptr, kSaveMask},
    {"knrev", 0, nullptr, knrev, nullptr, kSaveMask},
    {"knvrevupdate", MVL_CMD_LISPFUNC, mvl_guarded<knvrevupdate>, nullptr, nullptr, kSaveMask},
};
[[maybe_unused]] const bool s_commandsAdded = mvl_cmd_add_statics(kCommands);

}  // namespace
