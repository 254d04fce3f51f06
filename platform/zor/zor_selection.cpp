// Selections and selection sets over the host's object selection.
#include "zor/zor_selection.h"

#include <algorithm>
#include <cstdio>

#include "korvane/db/kvdb_object.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "zor/zor_input.h"
#include "zor/zor_keywords.h"

namespace {

// Turns the host's selection steps into selection objects and gathers the accepted ones in a set.
// An answer becomes a host set in take, selectionsOf makes a list of selections from it, and
// runStep puts that list through the callbacks before anything joins m_selections; start sends the
// pick-first set down the same path. Cursor samples run beside this and keep one hover selection,
// which has to be left before a step is run. Host sets and result chains are owned by small
// holders or by m_hostSet, so that each is freed once.
bool nameOf(KvDbObjectId id, kds_name name) {
  return !id.isNull() && kvdbGetKdsName(name, id) == Kv::eOk;
}

KvDbObjectId idOf(const kds_name name) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return KvDbObjectId();
  return id;
}

// Whether the entity is there and not erased.
bool entityAlive(KvDbObjectId id) {
  KvDbEntity* ent = nullptr;
  if (id.isNull() || kvdbOpenKvDbEntity(ent, id, KvDb::kForRead) != Kv::eOk || !ent) return false;
  ent->close();
  return true;
}

void redraw(KvDbObjectId id, int mode) {
  kds_name name;
  if (nameOf(id, name)) kvedRedraw(name, mode);
}

// 0 is a valid selection method, so ok is what tells it from a missing or non-integer element.
int integerOf(const resbuf* rb, bool* ok) {
  *ok = true;
  if (rb && rb->restype == RTSHORT) return rb->resval.i16;
  if (rb && rb->restype == RTLONG) return rb->resval.i32;
  *ok = false;
  return 0;
}

// A set name, freed when it goes.
struct HostSet {
  kds_name name = {0, 0};
  // Set by the user of the struct after the host has filled the name, so a name that was never
  // filled is not freed.
  bool held = false;
  ~HostSet() {
    if (held) kvedSSFree(name);
  }
};

}  // namespace

bool filterEntity(KvDbObjectId entity, const resbuf* filter, const char* name) {
  if (!filter) return true;
  kds_name ent;
  if (!nameOf(entity, ent)) return false;
  // Extended data of every application, for the filters that ask for it.
  KvRbChain apps(kvutBuildList(RTSTR, "*", 0));
  // The test runs on the entity's data list rather than on its name; an entity whose data cannot
  // be read does not pass.
  KvRbChain list(kvdbEntGetX(ent, apps.get()));
  if (!list) return false;
  int r = kvedSSFilterTest(list.get(), filter);
  // A malformed filter counts as not passed, and the message is given for each entity tested
  // against it.
  if (r == RTERROR) {
    std::string text = "\nMalformed selection filter";
    if (name && *name) text += std::string(" ") + name;
    zorPrompt(text + ".");
    return false;
  }
  return r == RTNORM;
}

// ---------------------------------------------------------------------------------------------

ZO_Selection* ZO_Selection::copy() const { return new ZO_Selection(*this); }

int ZO_Selection::verifyCB(ZO_SelectionSet* set, int flag) {
  (void)flag;
  if (!entityAlive(m_entity)) return 0;
  // Without a set there is neither a filter nor a membership to check, so being alive is enough.
  if (set && (!filterEntity(m_entity, set->getFilter(), set->getName()) || set->contains(m_entity))) return 0;
  return 1;
}

void ZO_Selection::highlightCB(int mode, ZO_SelectionSet* set) {
  // Redraw mode 3 highlights and 4 takes the highlight off; with another highlight method this
  // callback draws nothing and a derived selection has to do it.
  if (set && set->getHighlightMethod() == 1) redraw(m_entity, mode == 1 ? 3 : 4);
}

void ZO_Selection::selectedCB(ZO_SelectionSet* set) { (void)set; }

bool ZO_Selection::getPickLocation(double* world) const {
  if (!m_hasPick) return false;
  if (world)
    for (int i = 0; i < 3; ++i) world[i] = m_pick[i];
  return true;
}

void ZO_Selection::setPickLocation(const double* world) {
  // Null removes the pick location; the flag is needed because 0,0,0 is a possible point.
  m_hasPick = world != nullptr;
  for (int i = 0; i < 3; ++i) m_pick[i] = world ? world[i] : 0.0;
}

void ZO_Selection::setToolTip(const char* text, void* bitmap) {
  (void)bitmap;
  m_toolTip = text ? text : "";
}

ZO_Selection* ZO_Selection::make(ZO_SelectionSet* set, const resbuf* info, int dataType) {
  if (dataType != 1 || !info) return nullptr;
  // (method ename marker [data]) or the same elements as a list.
  const resbuf* rb = info->restype == RTLB ? info->next : info;
  bool ok = false;
  int method = integerOf(rb, &ok);
  // When ok is true rb is not null, so its next element may be read here.
  if (!ok || !rb->next || rb->next->restype != RTENAME) return nullptr;
  KvDbObjectId id = idOf(rb->next->resval.name);
  if (id.isNull()) return nullptr;
  // Going through the set's factory gives a derived set its own kind of selection. The new object
  // belongs to the caller.
  ZO_Selection* sel = set ? set->newSelection() : new ZO_Selection;
  if (!sel) return nullptr;
  sel->setEntity(id);
  sel->setSelectionMethod(method);
  // The data of a pick or a fence crossing: (0 point), the point in the user system.
  const resbuf* marker = rb->next->next;
  const resbuf* data = marker ? marker->next : nullptr;
  // Checks link by link for an opening bracket, one element and a point before reading it. Other
  // data leaves the selection without a pick location.
  if (data && data->restype == RTLB && data->next && data->next->next &&
      (data->next->next->restype == RT3DPOINT || data->next->next->restype == RTPOINT)) {
    double ucs[3], world[3];
    for (int i = 0; i < 3; ++i) ucs[i] = data->next->next->resval.point[i];
    // A 2D point carries no usable Z, so it is put at 0 before the conversion to the world system.
    if (data->next->next->restype == RTPOINT) ucs[2] = 0;
    zorUcsToWcs(ucs, world);
    sel->setPickLocation(world);
  }
  return sel;
}

// ---------------------------------------------------------------------------------------------

ZO_SelectionSet::ZO_SelectionSet(const char* prompt, const char* keywords, int minCount, int singleStep,
                                 const resbuf* filter, int methodConstraint, int multiple, int lastValue)
    : InputField(prompt, ""),
      m_minCount(minCount),
      m_singleStep(singleStep),
      m_filter(filter ? kvutCopyChain(filter) : nullptr),
      m_methodConstraint(methodConstraint),
      m_multiple(multiple),
      m_lastValue(lastValue) {
  for (const std::string& pair : zorKeywordPairs(keywords)) m_keywords.push_back(std::make_unique<ZO_Member>(pair.c_str()));
}

ZO_SelectionSet::~ZO_SelectionSet() {
  m_hover.reset();
  setHostSet(nullptr);
}

ZO_Selection* ZO_SelectionSet::newSelection() { return new ZO_Selection; }

int ZO_SelectionSet::filterSelectionsCB(ZO_SelectionList& list) {
  (void)list;
  return 1;
}

ZO_Selection* ZO_SelectionSet::getSelection(int i) const {
  return i >= 0 && i < getCount() ? m_selections[i].get() : nullptr;
}

ZO_Selection* ZO_SelectionSet::getLastSelection() const {
  return m_selections.empty() ? nullptr : m_selections.back().get();
}

void ZO_SelectionSet::emptySelectionSet() {
  // The highlight has to go before the list is cleared, as the entity ids are read from the
  // selections.
  if (m_highlightMethod == 1)
    for (const auto& s : m_selections) redraw(s->getEntity(), 4);
  m_selections.clear();
}

void ZO_SelectionSet::setDynamicSelection(bool on, double value) {
  m_dynamic = on;
  m_dynamicValue = value;
}

bool ZO_SelectionSet::getHostSelectionSet(kds_name ss) const {
  if (m_hostSet[0] == 0 && m_hostSet[1] == 0) return false;
  if (ss) {
    ss[0] = m_hostSet[0];
    ss[1] = m_hostSet[1];
  }
  return true;
}

void ZO_SelectionSet::setHostSet(const kds_name ss) {
  // The set owns the host set it is given and frees the one before it, so the name passed in must
  // not be the one already held.
  if (m_hostSet[0] || m_hostSet[1]) kvedSSFree(m_hostSet);
  m_hostSet[0] = ss ? ss[0] : 0;
  m_hostSet[1] = ss ? ss[1] : 0;
}

bool ZO_SelectionSet::contains(KvDbObjectId id) const {
  return std::any_of(m_selections.begin(), m_selections.end(), [&](const auto& s) { return s->getEntity() == id; });
}

std::vector<std::string> ZO_SelectionSet::shownChoices() const {
  std::vector<std::string> choices;
  for (const auto& m : m_keywords) choices.push_back(m->getLocal());
  return choices;
}

std::vector<const ZO_Member*> ZO_SelectionSet::keywordMembers() const {
  std::vector<const ZO_Member*> members;
  for (const auto& m : m_keywords) members.push_back(m.get());
  return members;
}

// The member belongs to m_keywords, so the pointer stays valid as long as the set; start resets it
// for the next input.
void ZO_SelectionSet::takeKeyword(const ZO_Member* member) { m_keyword = member; }

ZO_SelectionList ZO_SelectionSet::selectionsOf(const kds_name ss) {
  ZO_SelectionList list;
  int32_t n = 0;
  if (kvedSSLength(ss, &n) != RTNORM) return list;
  for (int32_t i = 0; i < n; ++i) {
    resbuf* info = nullptr;
    if (kvedSSNameX(&info, ss, i, 1) != RTNORM) continue;
    // Frees this member's pick information at the end of the pass, also when make returns null.
    KvRbChain owned(info);
    if (ZO_Selection* s = ZO_Selection::make(this, info, 1)) list.emplace_back(s);
    // What counts is selections made, not members read: if the first member yields none, the
    // second is tried.
    if (!m_multiple && !list.empty()) break;
  }
  return list;
}

// Returns how many selections joined the set. An empty list, or an answer other than 1 from
// filterSelectionsCB, gives 0 and leaves the set as it was.
int ZO_SelectionSet::runStep(ZO_SelectionList& list, int flag) {
  if (list.empty() || filterSelectionsCB(list) != 1) return 0;
  int added = 0;
  for (auto& s : list) {
    // Selections join one by one, so the check sees those just added: a list naming the same
    // entity twice adds it once under the default verifyCB. Null entries left by a filter callback
    // are skipped.
    if (!s || s->verifyCB(this, flag) != 1) continue;
    s->selectedCB(this);
    if (m_highlightMethod == 1) redraw(s->getEntity(), 3);
    // The move leaves a null in the list, so s must not be used after this line.
    m_selections.push_back(std::move(s));
    ++added;
  }
  return added;
}

int ZO_SelectionSet::start() {
  m_keyword = nullptr;
  m_dynamicState = false;
  ZO_Command* command = getCommand();
  // Nothing clears m_pickFirstOffered again, so a later input on the same set does not take the
  // pick-first set a second time.
  if (m_pickFirstOffered || !command || !command->getServices().has(ZO_USE_PICKFIRST)) return 0;
  // The pick-first set is the first step, once per set.
  m_pickFirstOffered = true;
  resbuf* grips = nullptr;
  resbuf* first = nullptr;
  if (kvedSSGetFirst(&grips, &first) != RTNORM) return 0;
  // Both chains are freed on every way out from here, so the selections must be made before the
  // return.
  KvRbChain g(grips), f(first);
  if (!first || first->restype != RTPICKS) return 0;
  ZO_SelectionList list = selectionsOf(first->resval.name);
  // With single-step input an accepted pick-first set is the whole answer, and RTNORM reports
  // that; otherwise the user's steps follow with these selections already in the set.
  if (runStep(list, 0) > 0 && complete()) return RTNORM;
  return 0;
}

void ZO_SelectionSet::finish(int status) {
  (void)status;
  leaveHover();
  m_dynamicState = false;
}

void ZO_SelectionSet::leaveHover() {
  if (!m_hover) return;
  // m_hover is emptied before the callback runs, so a callback that leads back here does not leave
  // the same selection twice. The selection is deleted on return.
  std::unique_ptr<ZO_Selection> left = std::move(m_hover);
  left->highlightCB(0, this);
  m_shownToolTip.clear();
}

void ZO_SelectionSet::sample(const double* ucs) {
  HostSet under;
  KvDbObjectId id;
  // The set's filter applies to hovering too, so an entity it rules out does not become the hover
  // selection.
  if (kvedSSAtPoint(ucs, m_filter.get(), under.name) == RTNORM) {
    under.held = true;
    kds_name ent;
    if (kvedSSName(under.name, 0, ent) == RTNORM) id = idOf(ent);
  }
  // While the cursor stays on one entity nothing is called again; moving to empty space leaves the
  // old one and stops below.
  if (m_hover && m_hover->getEntity() == id) return;
  leaveHover();
  if (id.isNull()) return;
  m_hover.reset(newSelection());
  if (!m_hover) return;
  double world[3];
  zorUcsToWcs(ucs, world);
  m_hover->setEntity(id);
  m_hover->setPickLocation(world);
  m_hover->setSelectionMethod(1);
  // Entity, location and method are set before the callback, which may read them. The tooltip is
  // fetched afterwards, so one set in the callback is shown.
  m_hover->highlightCB(1, this);
  m_shownToolTip = m_hover->getToolTip();
}

InputField::Taken ZO_SelectionSet::take(const ZorAnswer& z) {
  const KvEdAnswer& a = z.a;
  kds_name ss = {0, 0};
  int st = kvedSSSelectStep(a, m_filter.get(), ss);
  // RTREJ means that the answer is no selection step at all, which is kept apart from a step that
  // found nothing.
  if (st == RTREJ) return Taken::NotMine;
  if (st == RTCAN) return Taken::Cancelled;
  if (st != RTNORM) {
    zorPrompt("\n0 found");
    return Taken::Refused;
  }
  ZO_SelectionList list = selectionsOf(ss);
  // A pick while the cursor selects dynamically is verified against what is under it.
  bool pick = list.size() == 1 && list[0]->getSelectionMethod() == 1;
  double world[3];
  if (m_dynamic && pick && list[0]->getPickLocation(world)) {
    // The list already holds the entity and its point, so the step's own set can go; ss is filled
    // again below.
    kvedSSFree(ss);
    double ucs[3];
    zorWcsToUcs(world, ucs);
    kds_name under = {0, 0};
    KvDbObjectId picked = list[0]->getEntity();
    kds_name pickedName;
    if (kvedSSAtPoint(ucs, m_filter.get(), under) == RTNORM && nameOf(picked, pickedName)) {
      // The picked entity first, then the others under the point.
      kvedSSDel(pickedName, under);
      kds_name ordered = {0, 0};
      kvedSSAdd(pickedName, nullptr, ordered);
      int32_t n = 0;
      kvedSSLength(under, &n);
      for (int32_t i = 0; i < n; ++i) {
        kds_name e;
        if (kvedSSName(under, i, e) == RTNORM) kvedSSAdd(e, ordered, ordered);
      }
      kvedSSFree(under);
      ss[0] = ordered[0];
      ss[1] = ordered[1];
    } else {
      if (under[0] || under[1]) kvedSSFree(under);
      kvedSSAdd(nullptr, nullptr, ss);
    }
    m_dynamicState = true;
  }
  // Must come before runStep: leaving the hover takes the highlight off its entity, which is often
  // the one just picked, and would undo the highlight of the selection.
  leaveHover();
  // Stored before the callbacks run, so that they can read it through getHostSelectionSet.
  setHostSet(ss);
  int added = runStep(list, 1);
  m_dynamicState = false;
  // Covers a step dropped by filterSelectionsCB as well as one whose selections all failed
  // verification.
  if (added == 0) return Taken::Refused;
  char buf[64];
  std::snprintf(buf, sizeof buf, "\n%d found", added);
  zorPrompt(buf);
  return Taken::Value;
}

bool ZO_SelectionSet::complete() const { return m_singleStep == 1 && !m_selections.empty(); }

int ZO_SelectionSet::enter() {
  // An empty set gives RTNONE even with a minimum of 0. With a minimum of 3 and two selected the
  // result is also RTNONE, though the two stay in the set.
  if (getCount() == 0 || getCount() < m_minCount) return RTNONE;
  return RTNORM;
}
