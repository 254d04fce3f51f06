// The per-document save/restore stack and its records: what a level captures, closing levels
// newest item first, the stacks following the current document.
#include "korvm/base/save_stack.h"

#include <new>

#include "korvane/ed/kved.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/frame_hooks.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// The saved variables and their script aliases. Rows 0-15 are variable items, 16 the layer
// item, 17-20 the aliases the UCS item publishes.
const MvlSaveAlias kRows[] = {
    {"blipmode", "mvlblip"}, {"expert", "mvlexper"}, {"gridmode", "mvlgrid"},
    {"limcheck", "mvllim"},  {"orthomode", "mvlorth"}, {"osmode", "mvlosmo"},
    {"regenmode", "mvlregmo"}, {"snapmode", "mvlsnap"}, {"cecolor", nullptr},
    {"celtype", nullptr},    {"pickstyle", "mvlsvpck"}, {"plinewid", nullptr},
    {"attreq", nullptr},     {"cmddia", nullptr},      {"osnapcoord", "mvlosnapcoord"},
    {"celweight", nullptr},  {"clayer", "mvlolay"},    {"ucsname", "mvlucna"},
    {"ucsorg", "mvluco"},    {"ucsxdir", "mvlucx"},    {"ucsydir", "mvlucy"},
};
// Indices into kRows for the short level that push takes on flag 0x100: blipmode, expert,
// limcheck, orthomode, osmode, snapmode, plinewid, pickstyle, osnapcoord. Inserting or moving a
// table row shifts them, as it does the 0-15 loop in push.
const int kShortRows[] = {0, 1, 3, 4, 5, 7, 11, 10, 14};

// The current document's stack, switched by the dispatcher with the document.
MvlSaveStackImpl* g_currentStack = nullptr;
// Negative until module start obtains a slot; mvl_savegetstack tests for that before it asks for a
// document's value.
int g_slot = -1;

// Walks its own copy of the pointer list, so adding or removing items in the record during a walk
// leaves the position intact. The items themselves still belong to the record.
class MvlItemIter : public MvlSaveItemIterator {
 public:
  explicit MvlItemIter(std::vector<MvlSaveItem*> items) : m_items(std::move(items)) {}
  // m_pos is one-based and 0 means not started. With two items, item() is null until the first
  // next(), then yields m_items[0] and m_items[1]; the third next() returns false and item() is
  // null again.
  MvlSaveItem* item() override { return m_pos > 0 && m_pos <= m_items.size() ? m_items[m_pos - 1] : nullptr; }
  bool next() override { return ++m_pos <= m_items.size(); }

 private:
  std::vector<MvlSaveItem*> m_items;
  size_t m_pos = 0;
};

void printItemFailure(bool restoring, const char* itemName) {
  const char* text = nullptr;
  if (mvl_msg("mvlbasc3", restoring ? 19 : 20, &text) == 1 && text && *text)
    mvl_printf("\n%s %s", text, itemName ? itemName : "");
  else
    mvl_printf("\nCould not %s the saved value of %s.", restoring ? "restore" : "save",
               itemName ? itemName : "");
}

// Constant-initialised, so that it is null before any static node is constructed.
MvlModuleCallback* g_levelEndHooks = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stack.

MvlSaveStackImpl::~MvlSaveStackImpl() {
  // Levels still open are discarded, not restored.
  for (MvlSaveRecord* r : m_records) delete r;
}

// Builds a level in two phases: all items are added first, then saveAll captures their values. A
// failure in either phase removes the whole level, so the stack ends as deep as it was before.
int MvlSaveStackImpl::push(int flags) {
  MvlSaveRecordImpl* rec = new (std::nothrow) MvlSaveRecordImpl(this, flags);
  if (!rec) return kMvlSaveFailed;
  try {
    m_records.push_back(rec);
  } catch (...) {
    delete rec;
    return kMvlSaveFailed;
  }
  int status = kMvlSaveOk;
  // Takes ownership of item in every case. After the first failure it just deletes what it is
  // given, so the loops below need no checks of their own. A nonzero failStatus replaces the
  // status from addItem.
  auto addOne = [&](MvlSaveItem* item, int failStatus) {
    if (status != kMvlSaveOk) {
      delete item;
      return;
    }
    if (!item) {
      status = kMvlSaveMissing;
      return;
    }
    int st = rec->addItem(item);
    if (st != kMvlSaveOk) {
      delete item;
      status = failStatus ? failStatus : st;
    }
  };
  auto addRow = [&](int row) {
    const MvlSaveAlias& r = kRows[row];
    MvlSaveDwgVarImpl* item = nullptr;
    try {
      item = new MvlSaveDwgVarImpl(r.name, publishAliases ? r.alias : nullptr);
    } catch (...) {
      item = nullptr;  // out of memory: the push fails with 15
    }
    addOne(item, 0);
  };
  if (flags & 0x100) {
    for (int row : kShortRows) addRow(row);
  } else {
    for (int row = 0; row <= 15; ++row) addRow(row);
    MvlSaveClayer* layer = nullptr;
    try {
      layer = new MvlSaveClayer(publishAliases != 0);
    } catch (...) {
      layer = nullptr;
    }
    addOne(layer, kMvlSaveMissing);
    // Added last, so it is restored first; the expert item, older in the same level, is written
    // back after it.
    addOne(new (std::nothrow) MvlSaveUcsImpl(publishAliases != 0), 0);
  }
  // saveAll returns non-OK if even one item fails to save, and that is enough to drop the level.
  if (status == kMvlSaveOk) status = rec->saveAll(flags);
  if (status != kMvlSaveOk) {
    m_records.pop_back();
    delete rec;
  }
  return status;
}

// Without bit 0x001 all levels are closed at once: the newer ones are deleted unrestored and the
// oldest is restored, which brings back the outermost values. With three levels, pop(0) restores
// the first and pop(1) restores the third alone. An empty stack counts as success.
int MvlSaveStackImpl::pop(int flags) {
  if (!(flags & 0x001)) {
    while (m_records.size() > 1) {
      delete m_records.back();
      m_records.pop_back();
    }
  }
  if (m_records.empty()) return kMvlSaveOk;
  MvlSaveRecord* top = m_records.back();
  // The record stays on the stack while its items restore, and is removed afterwards even if some
  // of them failed, so a failed restore cannot be repeated.
  int status = top->restoreAll(flags);
  m_records.pop_back();
  delete top;
  return status;
}

MvlSaveRecord* MvlSaveStackImpl::recordAt(int index) {
  int n = count();
  // Negative indices count from the newest level: with three records, -1 becomes 2, while -4
  // becomes -1 and gives null.
  if (index < 0) index += n;
  return index >= 0 && index < n ? m_records[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Record.

MvlSaveRecordImpl::~MvlSaveRecordImpl() {
  for (MvlSaveItem* i : m_items) delete i;
}

// Keeps item names unique within a record. On failure the item still belongs to the caller, which
// is why push deletes it.
int MvlSaveRecordImpl::addItem(MvlSaveItem* item) {
  if (!item || findItem(item->name())) return kMvlSaveFailed;
  try {
    m_items.push_back(item);
  } catch (...) {
    return kMvlSaveFailed;
  }
  return kMvlSaveOk;
}

int MvlSaveRecordImpl::removeItem(const char* name) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (kvhostNameEq((*it)->name(), name)) {
      // Detaches the item without deleting it; from here on the record's destructor no longer
      // reaches it.
      m_items.erase(it);
      return kMvlSaveOk;
    }
  }
  return kMvlSaveFailed;
}

MvlSaveItem* MvlSaveRecordImpl::findItem(const char* name) {
  for (MvlSaveItem* i : m_items)
    if (kvhostNameEq(i->name(), name)) return i;
  return nullptr;
}

MvlSaveItemIterator* MvlSaveRecordImpl::newItemIterator() { return newItemIterator(false); }

// The caller deletes the iterator, as walk does. Null means memory ran out while copying the list.
MvlSaveItemIterator* MvlSaveRecordImpl::newItemIterator(bool newestFirst) {
  try {
    if (!newestFirst) return new MvlItemIter(m_items);
    return new MvlItemIter(std::vector<MvlSaveItem*>(m_items.rbegin(), m_items.rend()));
  } catch (...) {
    return nullptr;
  }
}

MvlSaveStack* MvlSaveRecordImpl::stack() { return m_stack; }

// Shared by saving and restoring. A failing item is reported and the walk goes on, so the others
// still get their turn; the result is the status of the last failure, or OK if there was none.
int MvlSaveRecordImpl::walk(bool restoring, int flags) {
  // Items are restored newest first: what an item does while it restores (the UCS item runs the
  // UCS command with EXPERT 4) is then set back by the older variable items.
  MvlSaveItemIterator* it = newItemIterator(restoring);
  if (!it) return kMvlSaveNoIterator;
  int last = kMvlSaveOk;
  while (it->next()) {
    MvlSaveItem* item = it->item();
    int st = kMvlSaveFailed;
    try {
      st = restoring ? item->restore(flags) : item->save(flags);
    } catch (...) {
      st = kMvlSaveFailed;  // an item out of memory fails alone, like any other failure
    }
    if (st != kMvlSaveOk) {
      printItemFailure(restoring, item->name());
      last = st;
    }
  }
  delete it;
  return last;
}

int MvlSaveRecordImpl::restoreAll(int flags) { return walk(true, flags); }
int MvlSaveRecordImpl::saveAll(int flags) { return walk(false, flags); }
// ---------------------------------------------------------------------------------------------
// Functions.

const MvlSaveAlias* mvl_savestack_find_alias(const char* alias) {
  // Covers the layer and UCS rows too, and skips rows without an alias. The result points into the
  // static table and must not be freed.
  for (const MvlSaveAlias& r : kRows)
    if (r.alias && kvhostNameEq(r.alias, alias)) return &r;
  return nullptr;
}

// A null doc means the current document. For a given one the result is null until the module has
// its slot.
MvlSaveStack* mvl_savegetstack(KvApDocument* doc) {
  if (!doc) return g_currentStack;
  auto value = mvl_frame_hooks().documentValue;
  if (!value || g_slot < 0) return nullptr;
  return static_cast<MvlSaveStackImpl*>(value(g_slot, doc));
}

// Hands out the address of the list head, not its value, so that callers can change the head
// itself.
MvlModuleCallback** mvl_savestack_level_end_hooks() { return &g_levelEndHooks; }

// ---------------------------------------------------------------------------------------------
// Per-document stacks.

namespace {

void bindNewStack(KvApDocument* doc, bool makeCurrent) {
  const MvlFrameHooks& frame = mvl_frame_hooks();
  if (!frame.documentValue || !frame.setDocumentValue || !doc) return;
  // A document set up before it was announced (open when the module started) keeps the stack
  // it has, with the levels its commands have open.
  MvlSaveStackImpl* stack = static_cast<MvlSaveStackImpl*>(frame.documentValue(g_slot, doc));
  if (!stack) {
    stack = new (std::nothrow) MvlSaveStackImpl();
    if (!stack) return;
    frame.setDocumentValue(g_slot, stack, doc);
  }
  if (makeCurrent) g_currentStack = stack;
}

void dropStack(KvApDocument* doc) {
  const MvlFrameHooks& frame = mvl_frame_hooks();
  if (!frame.documentValue || !frame.setDocumentValue || !doc) return;
  MvlSaveStackImpl* stack = static_cast<MvlSaveStackImpl*>(frame.documentValue(g_slot, doc));
  // Cleared before the delete so that mvl_savegetstack(nullptr) cannot return a freed stack; the
  // slot is nulled below for the same reason.
  if (g_currentStack == stack) g_currentStack = nullptr;
  delete stack;
  frame.setDocumentValue(g_slot, nullptr, doc);
}

class MvlMDIReactor final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override { bindNewStack(doc, true); }
  void documentToBeDestroyed(KvApDocument* doc) override { dropStack(doc); }
};

MvlMDIReactor* g_mdiReactor = nullptr;

// Does nothing unless the frame supplies the hooks tested here. g_mdiReactor doubles as the
// started mark, so a repeated start or an unload without a start has no effect.
int32_t mvl_savestack_module(int32_t event) {
  const MvlFrameHooks& frame = mvl_frame_hooks();
  if (!frame.addDocumentSlot || !frame.bindCurrentValue || !frame.unbindCurrentValue || !frame.addDocumentClient ||
      !frame.removeDocumentClient)
    return 0;
  KvApDocManager* dm = kvDocManagerPtr();
  if (event == kMvlModuleStart && !g_mdiReactor) {
    // The slot must exist before the steps below, since bindNewStack stores each stack under
    // g_slot.
    g_slot = frame.addDocumentSlot();
    frame.bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_currentStack));
    g_mdiReactor = new MvlMDIReactor();
    frame.addDocumentClient(g_mdiReactor, "MvlMDIReactor");
    // Documents open before the module came get their stacks as well.
    if (dm)
      for (KvApDocument* doc : dm->documents()) bindNewStack(doc, doc == dm->curDocument());
  } else if (event == kMvlModuleUnload && g_mdiReactor) {
    // The reactor is unregistered before it is deleted, and the stacks are dropped while the slot
    // is still bound. Levels open at unload are discarded without restoring.
    frame.removeDocumentClient(g_mdiReactor);
    delete g_mdiReactor;
    g_mdiReactor = nullptr;
    if (dm)
      for (KvApDocument* doc : dm->documents()) dropStack(doc);
    frame.unbindCurrentValue(g_slot);
    g_currentStack = nullptr;
  }
  return 0;
}

MvlModuleCallback s_saveStackModule(mvl_savestack_module);

}  // namespace
