// The system registry, its dictionaries and the services published in it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/rx/kvrx.h"
#include "korvane/rx/kvrx_host.h"

KVRX_DEFINE_MEMBERS(KvRxDictionary, KvRxObject)
KVRX_DEFINE_MEMBERS(KvRxService, KvRxObject)

KvRxDictionary::~KvRxDictionary() {
  if (!m_owns) return;
  // Entries may look at the dictionary while they go: take them out one by one.
  while (!m_entries.empty()) {
    auto it = m_entries.begin();
    KvRxObject* obj = it->second;
    m_entries.erase(it);
    delete obj;
  }
}

KvRxObject* KvRxDictionary::at(const char* key) const {
  if (!key) return nullptr;
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : it->second;
}

KvRxObject* KvRxDictionary::atPut(const char* key, KvRxObject* obj) {
  if (!key) return nullptr;
  if (!obj) return remove(key);
  KvRxObject*& cell = m_entries[key];
  KvRxObject* old = cell;
  cell = obj;
  if (m_owns && old && old != obj) {
    delete old;
    return nullptr;
  }
  return old == obj ? nullptr : old;
}

KvRxObject* KvRxDictionary::remove(const char* key) {
  if (!key) return nullptr;
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return nullptr;
  KvRxObject* obj = it->second;
  m_entries.erase(it);
  return obj;
}

bool KvRxDictionary::eraseEntry(const char* key) {
  auto it = key ? m_entries.find(key) : m_entries.end();
  if (it == m_entries.end()) return false;
  KvRxObject* obj = it->second;
  m_entries.erase(it);
  if (m_owns) delete obj;
  return true;
}

std::vector<std::string> KvRxDictionary::keys() const {
  std::vector<std::string> out;
  out.reserve(m_entries.size());
  for (const auto& [k, v] : m_entries) out.push_back(k);
  return out;
}

namespace {

// The registry owns its two dictionaries; the linker, and the editor and the command stack that
// the editor's hook adds, are process-wide objects of their own units.
struct SysRegistry {
  KvRxDictionary root{false};
  KvRxDictionary classes{false};
  KvRxDictionary services{false};
  SysRegistry() {
    root.atPut("ClassDictionary", &classes);
    root.atPut("ServiceDictionary", &services);
  }
};

SysRegistry& registry() {
  static SysRegistry* r = [] {
    auto* made = new SysRegistry;
    // Host-wide objects join the registry when it is first asked for.
    made->root.atPut("DynamicLinker", kvrxDynamicLinker());
    if (kvrxHostHooks().publishHostObjects) kvrxHostHooks().publishHostObjects(&made->root);
    return made;
  }();
  return *r;
}

}  // namespace

KvRxDictionary* kvrxSysRegistry() { return &registry().root; }

KvRxDictionary* kvrxClassDictionary() {
  KvRxDictionary& d = registry().classes;
  const std::vector<KvRxClass*> classes = kvrxClasses();
  // It names every class by its name and nothing else. It is asked for at each class a module
  // declares: the classes added since the last ask are put in, and anything else that changed
  // (a class gone, an entry put in or taken out from outside) builds it again.
  uint32_t current = 0;
  std::vector<KvRxClass*> added;
  bool rebuild = false;
  for (KvRxClass* c : classes) {
    const KvRxObject* entry = d.at(c->name());
    if (entry == c) {
      ++current;
    } else if (!entry) {
      added.push_back(c);
    } else {
      rebuild = true;
      break;
    }
  }
  if (rebuild || current != d.numEntries()) {
    for (const std::string& k : d.keys()) d.remove(k.c_str());
    added = classes;
  }
  for (KvRxClass* c : added) d.atPut(c->name(), c);
  return &d;
}

KvRxDictionary* kvrxServiceDictionary() { return &registry().services; }

KvRxObject* kvrxGetService(const char* serviceName) {
  return registry().services.at(serviceName);
}

extern "C" void kvrxBuildClassHierarchy() { kvrxClassDictionary(); }

extern "C" void kvrx_abort(const char* format, ...) {
  char buf[1024] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
  }
  std::fprintf(stderr, "\nINTERNAL ERROR: %s\n", buf);
  std::fflush(stdout);
  std::fflush(stderr);
  std::abort();
}
