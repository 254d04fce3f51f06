// The run-time class registry: descriptors by name and DXF name, parents, protocol extensions.
#include "korvane/rx/kvrx_object.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// Keeps one list of class descriptors and answers questions about the tree they form through their
// parent pointers. Descriptors enter through kvrxHostClass or kvrxNewClass, which both hand back
// the existing one when the name is taken. An object's isKindOf and queryX start at the descriptor
// that isA returns and climb from parent to parent. Extensions hang on the descriptors, so the
// objects of a class share them.
struct Registry {
  // Held by pointer so that a descriptor keeps its address when the vector grows; parent links and
  // the static pointers in the desc functions rely on that.
  std::vector<std::unique_ptr<KvRxClass>> classes;
};
// Built on first use, so that descriptors of any unit can register during static start-up.
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: descriptors outlive every static object
  return *r;
}
KvRxClass* findByName(const char* name) {
  if (!name) return nullptr;
  // Asked at every class made: the names are compared in place, not copied.
  for (auto& c : registry().classes)
    if (std::strcmp(c->name(), name) == 0) return c.get();
  return nullptr;
}
}  // namespace

KvRxObject::~KvRxObject() = default;

KvRxClass* KvRxObject::desc() {
  // The null parent makes this a root, where the upward walks end.
  static KvRxClass* c = kvrxHostClass("KvRxObject", nullptr, nullptr, nullptr);
  return c;
}
KvRxClass* KvRxObject::isA() const { return KvRxObject::desc(); }

bool KvRxObject::isKindOf(const KvRxClass* cls) const {
  KvRxClass* mine = isA();
  return mine && mine->isDerivedFrom(cls);
}

KvRxObject* KvRxObject::queryX(const KvRxClass* protocolClass) const {
  KvRxClass* mine = isA();
  return mine ? mine->queryX(protocolClass) : nullptr;
}

int KvRxObject::comparedTo(const KvRxObject* other) const {
  if (other == this) return 0;
  // std::less orders even unrelated addresses consistently, which the built-in < does not promise.
  return std::less<const KvRxObject*>()(this, other) ? -1 : 1;
}

KvRxClass* KvRxClass::desc() {
  // Evaluating the parent argument registers the root class before this one.
  static KvRxClass* c = kvrxHostClass("KvRxClass", KvRxObject::desc(), nullptr, nullptr);
  return c;
}
KvRxClass* KvRxClass::isA() const { return KvRxClass::desc(); }

// Null strings are stored as empty ones, so the lookups can compare names without a null check.
KvRxClass::KvRxClass(const char* name, KvRxClass* parent, KvRxPseudoConstructor ctor, const char* dxfName,
                     const char* appName, int dwgVersion, int maintVersion, int proxyFlags, bool hostClass)
    : m_name(name ? name : ""),
      m_dxfName(dxfName ? dxfName : ""),
      m_appName(appName ? appName : ""),
      m_parent(parent),
      m_ctor(ctor),
      m_dwgVersion(dwgVersion),
      m_maintVersion(maintVersion),
      m_proxyFlags(proxyFlags),
      m_hostClass(hostClass) {}

// A class counts as derived from itself, and nothing derives from null.
bool KvRxClass::isDerivedFrom(const KvRxClass* other) const {
  if (!other) return false;
  for (const KvRxClass* c = this; c; c = c->m_parent)
    if (c == other) return true;
  return false;
}

KvRxObject* KvRxClass::create() const { return m_ctor ? m_ctor() : nullptr; }

// Holds one extension per protocol class: a second one takes the first one's place, and the
// displaced object goes back to the caller undeleted.
KvRxObject* KvRxClass::addX(const KvRxClass* protocolClass, KvRxObject* ext) {
  for (auto& e : m_x)
    if (e.first == protocolClass) {
      KvRxObject* old = e.second;
      e.second = ext;
      return old;
    }
  m_x.emplace_back(protocolClass, ext);
  return nullptr;
}
KvRxObject* KvRxClass::getX(const KvRxClass* protocolClass) const {
  for (auto& e : m_x)
    if (e.first == protocolClass) return e.second;
  return nullptr;
}
// The nearest class wins: if both a class and its parent carry the extension, the class's own is
// returned. A null extension is passed over and the climb goes on.
KvRxObject* KvRxClass::queryX(const KvRxClass* protocolClass) const {
  for (const KvRxClass* c = this; c; c = c->m_parent)
    if (KvRxObject* x = c->getX(protocolClass)) return x;
  return nullptr;
}
KvRxObject* KvRxClass::delX(const KvRxClass* protocolClass) {
  for (auto it = m_x.begin(); it != m_x.end(); ++it)
    if (it->first == protocolClass) {
      KvRxObject* old = it->second;
      m_x.erase(it);
      return old;
    }
  return nullptr;
}

KvRxClass* kvrxHostClass(const char* name, KvRxClass* parent, KvRxPseudoConstructor ctor, const char* dxfName) {
  // For a name already registered the other arguments are ignored.
  if (KvRxClass* c = findByName(name)) return c;
  registry().classes.push_back(std::make_unique<KvRxClass>(name, parent, ctor, dxfName, "", 0, 0, 0, true));
  return registry().classes.back().get();
}

KvRxClass* kvrxNewClass(const char* name, const char* parentName, KvRxPseudoConstructor ctor, const char* dxfName,
                        const char* appName, int dwgVersion, int maintVersion, int proxyFlags) {
  if (!name || !*name) return nullptr;
  // Checked before the parent, so asking again for a known name succeeds whatever parentName says.
  if (KvRxClass* c = findByName(name)) return c;
  // A null or unregistered parent name makes no class, so no new root can arise here.
  KvRxClass* parent = findByName(parentName);
  if (!parent) return nullptr;
  registry().classes.push_back(std::make_unique<KvRxClass>(name, parent, ctor, dxfName, appName, dwgVersion,
                                                           maintVersion, proxyFlags, false));
  return registry().classes.back().get();
}

bool kvrxDeleteClass(KvRxClass* cls) {
  if (!cls || cls->isHostClass()) return false;
  auto& v = registry().classes;
  for (auto& c : v)
    if (c.get() != cls && c->myParent() == cls) return false;  // children first
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->get() == cls) {
      // Objects of the class may still point at the descriptor: keep it alive, unregistered.
      static std::vector<std::unique_ptr<KvRxClass>>* graveyard = new std::vector<std::unique_ptr<KvRxClass>>;
      // Moving the pointer out first leaves an empty slot, so the erase destroys nothing. The name
      // is then free, and registering it again makes a different descriptor.
      graveyard->push_back(std::move(*it));
      v.erase(it);
      return true;
    }
  return false;
}

KvRxClass* kvrxClassByName(const char* name) { return findByName(name); }

KvRxClass* kvrxClassByDxfName(const char* dxfName) {
  if (!dxfName || !*dxfName) return nullptr;
  // Classes without a DXF name are skipped. Case is ignored here, unlike in findByName, and the
  // earliest registered match wins.
  for (auto& c : registry().classes)
    if (*c->dxfName() && strcasecmp(c->dxfName(), dxfName) == 0) return c.get();
  return nullptr;
}

// Returns a copy of the list in registration order; the registry still owns the descriptors.
std::vector<KvRxClass*> kvrxClasses() {
  std::vector<KvRxClass*> out;
  for (auto& c : registry().classes) out.push_back(c.get());
  return out;
}
