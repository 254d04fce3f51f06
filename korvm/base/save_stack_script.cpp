// The script face of the save stack: aliases of the values saved in the outermost level, the
// text style saved on request, the snap settings written back, and their script functions.
#include "korvm/base/save_stack_script.h"

#include <new>

#include "korvane/ed/kved.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_output.h"

// Reads and edits the values held by the current document's save stack and exposes part of that to
// script. An alias is first resolved to a host variable name, which then finds the item in a
// record. Reads use the outermost record, edits start there and may go through the inner ones,
// while the text style goes into the top record. The script handlers check their arguments, call
// these functions and turn the status into a script result.
int mvl_is_savestack(void) { return 1; }
int mvl_savestackvar(void) { return 0; }
int mvl_viewstackvar(void) { return 0; }

// For "mvlosmo" the row gives OSMODE, and the item of that name in record 0 supplies the copy,
// whatever inner levels hold.
resbuf* mvl_viewstackvar1(const char* alias) {
  const MvlSaveAlias* row = alias ? mvl_savestack_find_alias(alias) : nullptr;
  MvlSaveStack* stack = mvl_savegetstack();
  if (!row || !stack || stack->count() == 0) return nullptr;
  MvlSaveRecord* rec = stack->recordAt(0);
  MvlSaveItem* item = rec ? rec->findItem(row->name) : nullptr;
  resbuf* copy = nullptr;
  if (!item || item->getValueList(&copy) != kMvlSaveOk) return nullptr;
  return copy;
}

int mvl_savestackvar1(const char* alias, const resbuf* value, int allLevels) {
  if (!alias || !value) return 0;
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack || stack->count() == 0) return -1;
  const MvlSaveAlias* row = mvl_savestack_find_alias(alias);
  if (!row) return -1;
  bool changed = false;
  int levels = allLevels ? stack->count() : 1;
  for (int i = 0; i < levels; ++i) {
    MvlSaveRecord* rec = stack->recordAt(i);
    if (!rec) return 0;
    MvlSaveItem* item = rec->findItem(row->name);
    // A level opened with the short set may lack this variable, so it is skipped; if no level
    // holds it the result is -1.
    if (!item) continue;
    KvRbChain copy;
    if (item->getValueList(copy.out()) != kMvlSaveOk || !copy) return 0;
    // The restype must match exactly: a saved short refuses a real. Publishing comes first, so
    // when it fails this level's item keeps its old value.
    if (copy->restype != value->restype || !mvl_save_publish(row->alias, value)) return 0;
    // The value may be a node inside a longer argument list, so a shallow copy with its link cut
    // is passed on.
    resbuf one = *value;
    one.next = nullptr;
    if (item->setValue(&one) != kMvlSaveOk) return 0;
    changed = true;
  }
  return changed ? 1 : -1;
}

int mvl_st(void) {
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack || stack->count() == 0) return 0;
  MvlSaveRecord* top = stack->recordAt(-1);
  if (!top) return 1;
  // addItem refuses a name already held, so an earlier capture must go first; removeItem only
  // detaches it, hence the delete.
  if (MvlSaveItem* old = top->findItem("TEXTSTYLE")) {
    if (top->removeItem("TEXTSTYLE") != kMvlSaveOk) return 0;
    delete old;
  }
  MvlSaveTextStyleImpl* item = new (std::nothrow) MvlSaveTextStyleImpl();
  if (!item) return 0;
  // The record owns the item only once addItem succeeds; until then it is freed here.
  if (item->save(0) != kMvlSaveOk || top->addItem(item) != kMvlSaveOk) {
    delete item;
    return 0;
  }
  return 1;
}

int mvl_ru(void) {
  static const std::pair<const char*, const char*> kVars[] = {
      {"OSMODE", "mvlosmo"},   {"SNAPMODE", "mvlsnap"},  {"ORTHOMODE", "mvlorth"},
      {"LIMCHECK", "mvllim"},  {"PICKSTYLE", "mvlsvpck"}, {"OSNAPCOORD", "mvlosnapcoord"},
  };
  for (const auto& [var, alias] : kVars) {
    // A variable without a saved value is skipped. A refusal ends the loop, leaving the variables
    // before it already set.
    KvRbChain v(mvl_viewstackvar1(alias));
    if (v && kvedSetVar(var, v.get()) != RTNORM) return 0;
  }
  return 1;
}

namespace {

int fnGssv() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  // Exactly two arguments pass: the alias string and one value.
  if (!args || args->restype != RTSTR || !args->next || args->next->next) return mvl_returnrserr();
  int r = mvl_savestackvar1(args->resval.str, args->next, 0);
  if (r == 0) return mvl_returnrserr();
  if (r == -1) mvl_retnil();
  else mvl_retval(args->next);
  return mvl_returnrsrslt();
}

int fnRu() {
  mvl_set_mvl_trace(1);
  if (!mvl_ru()) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

int fnSt() {
  mvl_set_mvl_trace(1);
  if (mvl_st() != 1) return mvl_returnrserr();
  mvl_retvoid();
  return mvl_returnrsrslt();
}

int fnStackLevel() {
  mvl_set_mvl_trace(1);
  MvlSaveStack* stack = mvl_savegetstack();
  if (!stack) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  for (int i = 0; i < stack->count(); ++i) {
    MvlSaveRecordImpl* rec = dynamic_cast<MvlSaveRecordImpl*>(stack->recordAt(i));
    mvl_printf("\nStackRecord: %i, mode: %i", i, rec ? rec->mode() : 0);
  }
  mvl_retvoid();
  return mvl_returnrsrslt();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlgssv", MVL_CMD_LISPFUNC, fnGssv},
    {"mvlru", MVL_CMD_LISPFUNC, fnRu},
    {"mvlst", MVL_CMD_LISPFUNC, fnSt},
    {"mvlstacklevel", MVL_CMD_LISPFUNC, fnStackLevel},
};
// Initialised for its side effect, handing over the table during static initialisation.
[[maybe_unused]] const bool s_functionsAdded = mvl_cmd_add_statics(kFunctions);

}  // namespace
