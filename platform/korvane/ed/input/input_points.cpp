// The per-document input-point manager and the input-context events of input requests.
#include <algorithm>
#include <map>
#include <memory>

#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"

// Hands out one input-point manager per document and tells a document's input-context reactors
// when an input request begins and ends. Managers live in a static map, are made on first request
// and go when the document is forgotten. A filter and monitors belong to the manager, while
// context reactors are stored in the document itself. A KvEdInputContextScope brackets one
// request: its constructor sends the begin event, end() stores the outcome, and its destructor
// sends the matching end event. Both events reach the reactors through each().
KVRX_DEFINE_MEMBERS(KvEdInputPointFilter, KvRxObject)
KVRX_DEFINE_MEMBERS(KvEdInputPointMonitor, KvRxObject)

namespace {

// The map owns the managers. As a function-local static it is built at the first call, so it does
// not depend on the initialization order of other source files.
std::map<KvApDocument*, std::unique_ptr<KvEdInputPointManager>>& managers() {
  static std::map<KvApDocument*, std::unique_ptr<KvEdInputPointManager>> m;
  return m;
}

}  // namespace

int KvEdInputPointManager::registerPointFilter(KvEdInputPointFilter* filter) {
  if (!filter) return Kv::eNullObjectPointer;
  KvEdInputPointFilter* old = m_filter;
  // The new filter is in place before the old one gets its notice, so a call back into the manager
  // from revokeNotice() already finds the new one. Registering the current filter again sends no
  // notice.
  m_filter = filter;
  if (old && old != filter) old->revokeNotice();
  return Kv::eOk;
}

int KvEdInputPointManager::revokePointFilter(KvEdInputPointFilter* filter) {
  if (!filter || m_filter != filter) return Kv::eKeyNotFound;
  // Cleared before the notice: if revokeNotice() revokes the same filter again, it gets
  // eKeyNotFound instead of recursing.
  m_filter = nullptr;
  filter->revokeNotice();
  return Kv::eOk;
}

int KvEdInputPointManager::addPointMonitor(KvEdInputPointMonitor* monitor) {
  if (!monitor) return Kv::eNullObjectPointer;
  // A monitor is held once at most, which is why removePointMonitor can stop at the first match.
  if (std::find(m_monitors.begin(), m_monitors.end(), monitor) != m_monitors.end()) return Kv::eDuplicateKey;
  m_monitors.push_back(monitor);
  return Kv::eOk;
}

int KvEdInputPointManager::removePointMonitor(KvEdInputPointMonitor* monitor) {
  auto it = std::find(m_monitors.begin(), m_monitors.end(), monitor);
  if (it == m_monitors.end()) return Kv::eKeyNotFound;
  m_monitors.erase(it);
  return Kv::eOk;
}

int KvEdInputPointManager::addInputContextReactor(KvEdInputContextReactor* reactor) {
  if (!reactor) return Kv::eNullObjectPointer;
  m_doc->addInputContextReactor(reactor);
  return Kv::eOk;
}

int KvEdInputPointManager::removeInputContextReactor(KvEdInputContextReactor* reactor) {
  // Membership is tested here so that an unknown reactor gives eKeyNotFound; the document's own
  // removal is called without looking at a result.
  const auto& rs = m_doc->inputContextReactors();
  if (std::find(rs.begin(), rs.end(), reactor) == rs.end()) return Kv::eKeyNotFound;
  m_doc->removeInputContextReactor(reactor);
  return Kv::eOk;
}

int KvEdInputPointManager::turnOnForcedPick() {
  // A count, not a switch, so that requests nest: two turnOn calls and one turnOff leave it at 1.
  ++m_forcedPick;
  return Kv::eOk;
}

int KvEdInputPointManager::turnOffForcedPick() {
  // Surplus turnOff calls stop at zero; a negative count would swallow a later turnOn.
  if (m_forcedPick > 0) --m_forcedPick;
  return Kv::eOk;
}

// The returned pointer stays owned by the map and is valid until kvedForgetInputPointManager is
// called for the document. A null document gives null, so kvedCurInputPointManager also returns
// null when there is no current document.
KvEdInputPointManager* kvedInputPointManager(KvApDocument* doc) {
  if (!doc) return nullptr;
  auto& slot = managers()[doc];
  if (!slot) slot = std::make_unique<KvEdInputPointManager>(doc);
  return slot.get();
}

KvEdInputPointManager* kvedCurInputPointManager() { return kvedInputPointManager(kvDocManagerPtr()->curDocument()); }

void kvedForgetInputPointManager(KvApDocument* doc) { managers().erase(doc); }

// ---------------------------------------------------------------------------------------------
// Input-context events

namespace {

using Req = KvEdInputRequest;

// The keywords of the pending kvedInitGet, as the request announces them.
std::string pendingKeywords() {
  std::string out;
  for (const kvinput::Keyword& k : kvinput::doc().keywords) {
    // The space goes between names, not after the last: keywords Line and Arc give "Line Arc".
    // Short forms and global names are left out.
    if (!out.empty()) out += ' ';
    out += k.local;
  }
  return out;
}

// Calls each reactor that is still attached to the document when its turn comes.
template <class F>
void each(KvApDocument* doc, F&& call) {
  if (!doc) return;
  // A copy, because a callback may attach or detach reactors and so change the document's list
  // during the loop.
  std::vector<KvEdInputContextReactor*> snapshot = doc->inputContextReactors();
  for (KvEdInputContextReactor* r : snapshot) {
    // The live list is read again for each turn. If A detaches B, B is skipped although the copy
    // still holds it; a reactor attached during the pass is not in the copy and is not called.
    const auto& now = doc->inputContextReactors();
    if (std::find(now.begin(), now.end(), r) != now.end()) call(r);
  }
}

}  // namespace

// The document is fixed here, so the end event goes to the same document even if another becomes
// current during the request.
KvEdInputContextScope::KvEdInputContextScope(KvEdInputRequest kind, const double* base, const char* prompt,
                                             const char* mode)
    : m_kind(kind), m_doc(kvDocManagerPtr()->curDocument()) {
  m_result.status = RTCAN;
  if (!m_doc || m_doc->inputContextReactors().empty()) return;
  // The input functions are exported: nothing may leave here.
  try {
    announce(base, prompt, mode);
  } catch (...) {
  }
}

void KvEdInputContextScope::announce(const double* base, const char* prompt, const char* mode) {
  const KvEdInputRequest kind = m_kind;
  // Options and keywords are copied once, so the reactors of one pass get the same values even if
  // one of them alters the input state. The scope must be built before takeInit() runs, since that
  // empties both.
  const int flags = kvinput::doc().initOptions;
  const std::string kw = pendingKeywords();
  const char* k = kw.c_str();
  const char* p = prompt ? prompt : "";
  KvGePoint3d b = base ? KvGePoint3d(base) : KvGePoint3d();
  // Without a base point reactors get null, which keeps "no base" apart from a base at the origin.
  const KvGePoint3d* bp = base ? &b : nullptr;
  each(m_doc, [&](KvEdInputContextReactor* r) {
    switch (kind) {
      case Req::GetPoint: r->beginGetPoint(bp, p, flags, k); break;
      case Req::GetAngle: r->beginGetAngle(bp, p, flags, k); break;
      case Req::GetDistance: r->beginGetDistance(bp, p, flags, k); break;
      case Req::GetOrientation: r->beginGetOrientation(bp, p, flags, k); break;
      case Req::GetCorner: r->beginGetCorner(bp, p, flags, k); break;
      case Req::GetScaleFactor: r->beginGetScaleFactor(bp, p, flags, k); break;
      case Req::GetString: r->beginGetString(p, flags); break;
      case Req::GetKeyword: r->beginGetKeyword(p, flags, k); break;
      case Req::GetInteger: r->beginGetInteger(nullptr, p, flags, k); break;
      case Req::GetColor: r->beginGetColor(nullptr, p, flags, k); break;
      case Req::GetReal: r->beginGetReal(nullptr, p, flags, k); break;
      case Req::Entsel: r->beginEntsel(p, flags, k); break;
      case Req::Nentsel: r->beginNentsel(p, mode != nullptr, flags, k); break;
      case Req::SSGet: r->beginSSGet(p, flags, k, mode ? mode : ""); break;
      case Req::DragSequence: r->beginDragSequence(p); break;
    }
  });
}

// Only records the outcome; reactors hear of it when the scope is destroyed. The status is handed
// back so that a caller can return it directly. A null point leaves the stored point as it was.
int KvEdInputContextScope::end(int status, const double* point, double value) {
  m_result.status = status;
  if (point) m_result.point = KvGePoint3d(point);
  m_result.value = value;
  if (status == RTKWORD) m_result.text = nullptr;  // read below from the input layer
  return status;
}

KvEdInputContextScope::~KvEdInputContextScope() {
  // A request that ends without end() (an error on the way) reports a cancel. Nothing may
  // leave a destructor.
  try {
    // The list is tested afresh, so a reactor attached during the request gets the end event
    // without having had the begin event.
    if (!m_doc || m_doc->inputContextReactors().empty()) return;
    const KvEdInputResult& r = m_result;
    std::string kwText;
    // Copied, so that kw stays valid if a reactor starts input of its own and lastInput changes.
    if (r.status == RTKWORD) kwText = kvinput::doc().lastInput;
    const char* kw = r.status == RTKWORD ? kwText.c_str() : (r.text ? r.text : "");
    each(m_doc, [&](KvEdInputContextReactor* x) {
      switch (m_kind) {
        case Req::GetPoint: x->endGetPoint(r.status, r.point, kw); break;
        case Req::GetAngle: x->endGetAngle(r.status, r.value, kw); break;
        case Req::GetDistance: x->endGetDistance(r.status, r.value, kw); break;
        case Req::GetOrientation: x->endGetOrientation(r.status, r.value, kw); break;
        case Req::GetCorner: x->endGetCorner(r.status, r.point, kw); break;
        case Req::GetScaleFactor: x->endGetScaleFactor(r.status, r.value, kw); break;
        case Req::GetString: x->endGetString(r.status, r.text ? r.text : ""); break;
        case Req::GetKeyword: x->endGetKeyword(r.status, kw); break;
        case Req::GetInteger: x->endGetInteger(r.status, r.ivalue, kw); break;
        // The colour is passed by pointer and is null unless the request ended with RTNORM.
        case Req::GetColor: x->endGetColor(r.status, r.status == RTNORM ? &r.ivalue : nullptr, kw); break;
        case Req::GetReal: x->endGetReal(r.status, r.value, kw); break;
        case Req::Entsel: x->endEntsel(r.status, r.entity, r.point, kw); break;
        case Req::Nentsel: x->endNentsel(r.status, r.entity, r.xform, r.entities, kw); break;
        case Req::SSGet: x->endSSGet(r.status, r.entities); break;
        case Req::DragSequence: x->endDragSequence(r.status, r.point); break;
      }
    });
  } catch (...) {
  }
}
