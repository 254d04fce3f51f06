// The host's application services object: its settings and the file selection with the
// callbacks modules register.
#include "korvane/db/kvdb_host_services.h"

#include <atomic>
#include <algorithm>

#include "korvane/db/resbuf.h"

namespace {
KvDbHostApplicationServices g_services;
}  // namespace

KvDbHostApplicationServices* s_pServices = &g_services;

bool KvDbHostApplicationServices::registerSelectFileCallback(const char* name, KvFileSelectFn callback, bool remove,
                                                             bool primary) {
  if (!name || !*name) return false;
  auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const Callback& c) { return c.name == name; });
  if (remove) {
    if (it == m_callbacks.end()) return false;
    m_callbacks.erase(it);
    return true;
  }
  if (!callback) return false;
  if (it != m_callbacks.end()) m_callbacks.erase(it);
  // The newest primary callback is asked first.
  Callback entry{name, callback, primary, false};
  if (primary) m_callbacks.insert(m_callbacks.begin(), entry);
  else m_callbacks.push_back(entry);
  return true;
}

std::vector<std::string> KvDbHostApplicationServices::selectFileCallbacks() const {
  std::vector<std::string> names;
  for (const Callback& c : m_callbacks) names.push_back(c.name);
  return names;
}

KvFileSelectFn KvDbHostApplicationServices::setFileDialog(KvFileSelectFn dialog) {
  KvFileSelectFn old = m_dialog;
  m_dialog = dialog;
  return old;
}

KvFindFileFn KvDbHostApplicationServices::setFileFinder(KvFindFileFn finder) {
  KvFindFileFn old = m_finder;
  m_finder = finder;
  return old;
}

int KvDbHostApplicationServices::findFile(const char* name, std::string* found) const {
  if (!m_finder || !name || !*name) return 0;
  char path[4096];
  if (m_finder(name, path, sizeof path) != RTNORM) return -1;
  if (found) *found = path;
  return 1;
}

int KvDbHostApplicationServices::selectFile(char** chosen, void* owner, const char* title, int flags,
                                            const char* folder, const char* name, int* readOnly,
                                            const char* extensions, int* typeIndex, void* reserved1,
                                            const char* descriptions, void* reserved2) {
  // A callback may register or remove callbacks while it runs: the list is walked by name.
  std::vector<std::string> names = selectFileCallbacks();
  for (const std::string& n : names) {
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const Callback& c) { return c.name == n; });
    if (it == m_callbacks.end() || it->running) continue;
    KvFileSelectFn fn = it->fn;
    it->running = true;
    int status = fn(chosen, owner, title, flags, folder, name, readOnly, extensions, typeIndex, reserved1,
                    descriptions, reserved2);
    it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const Callback& c) { return c.name == n; });
    if (it != m_callbacks.end()) it->running = false;
    if (status != kKvFileSelectNotHandled) return status;
  }
  if (!m_dialog) return RTCAN;
  return m_dialog(chosen, owner, title, flags, folder, name, readOnly, extensions, typeIndex, reserved1,
                  descriptions, reserved2);
}

namespace {
std::atomic<KvThreadTypesFn> g_threadTypes{nullptr};
}

void kvdbSetThreadTypesHook(KvThreadTypesFn setter) { g_threadTypes = setter; }
KvThreadTypesFn kvdbThreadTypesHook() { return g_threadTypes; }
