// The host's application services object: its settings and the file selection with the
// callbacks modules register.
#include "korvane/db/kvdb_host_services.h"

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "korvane/db/resbuf.h"

namespace {
KvDbHostApplicationServices g_services;
}  // namespace

KvDbHostApplicationServices* s_pServices = &g_services;

namespace {

// The rarer steps of a registration, kept out of the common one (a kept callback taken back or
// given again in its place). A name not kept before: a new slot, first when primary, else last.
template <class Entry, class Fn>
[[gnu::noinline]] void addSlot(std::vector<Entry>& list, const char* name, Fn callback, bool primary, int slot) {
  list.insert(primary ? list.begin() : list.end(), Entry{name, callback, primary, false, true, slot});
}

// A slot given again moves only when a kept callback stands where a new one would not: the
// callbacks taken back are not asked, so their places do not count.
template <class Entry>
[[gnu::noinline]] void placeSlot(std::vector<Entry>& list, typename std::vector<Entry>::iterator it, bool primary) {
  auto kept = [](const Entry& c) { return c.kept; };
  if (primary) {
    if (std::any_of(list.begin(), it, kept)) std::rotate(list.begin(), it, it + 1);
  } else if (std::any_of(it + 1, list.end(), kept)) {
    std::rotate(it, it + 1, list.end());
  }
}

}  // namespace

template <class Fn>
bool KvDbHostApplicationServices::registerCallback(std::vector<Callback<Fn>>& list, const char* name, Fn callback,
                                                   bool remove, bool primary) {
  if (!name || !*name) return false;
  // (The kept names come from such texts: compared as they are, without measuring them first.)
  auto it = list.begin();
  while (it != list.end() && std::strcmp(it->name.c_str(), name) != 0) ++it;
  return registerAt(list, it, name, callback, remove, primary);
}

template <class Fn>
bool KvDbHostApplicationServices::registerAt(std::vector<Callback<Fn>>& list,
                                             typename std::vector<Callback<Fn>>::iterator it, const char* name,
                                             Fn callback, bool remove, bool primary) {
  if (remove) {
    if (it == list.end() || !it->kept) return false;
    it->kept = false;
    return true;
  }
  if (!callback) return false;
  // The newest primary callback is asked first, the others after those before them.
  if (it == list.end()) {
    addSlot(list, name, callback, primary, ++m_slots);
    return true;
  }
  it->fn = callback;
  it->primary = primary;
  it->running = false;
  it->kept = true;
  if (list.size() > 1) placeSlot(list, it, primary);
  return true;
}

// Asks the kept callbacks in their order until ask answers true for one. A callback may register
// or remove callbacks while it runs: the list is walked by name, and one that runs is skipped.
template <class Fn, class Ask>
bool KvDbHostApplicationServices::askEach(std::vector<Callback<Fn>>& list, Ask&& ask) {
  std::vector<std::string> names;
  for (const Callback<Fn>& c : list)
    if (c.kept) names.push_back(c.name);
  auto named = [&](const std::string& n) {
    return std::find_if(list.begin(), list.end(), [&](const Callback<Fn>& c) { return c.name == n; });
  };
  for (const std::string& n : names) {
    auto it = named(n);
    if (it == list.end() || !it->kept || it->running) continue;
    Fn fn = it->fn;
    it->running = true;
    const bool done = ask(fn);
    it = named(n);
    if (it != list.end()) it->running = false;
    if (done) return true;
  }
  return false;
}

bool KvDbHostApplicationServices::registerSelectFileCallback(const char* name, KvFileSelectFn callback, bool remove,
                                                             bool primary) {
  return registerCallback(m_callbacks, name, callback, remove, primary);
}

std::vector<std::string> KvDbHostApplicationServices::selectFileCallbacks() const {
  std::vector<std::string> names;
  for (const auto& c : m_callbacks)
    if (c.kept) names.push_back(c.name);
  return names;
}

bool KvDbHostApplicationServices::registerMapFileCallback(const char* name, KvMapFileFn callback, bool remove,
                                                          bool primary) {
  return registerCallback(m_mapCallbacks, name, callback, remove, primary);
}

std::vector<std::string> KvDbHostApplicationServices::mapFileCallbacks() const {
  std::vector<std::string> names;
  for (const auto& c : m_mapCallbacks)
    if (c.kept) names.push_back(c.name);
  return names;
}

int KvDbHostApplicationServices::mapFileCallbackSlot(const char* name) const {
  if (!name) return 0;
  for (const auto& c : m_mapCallbacks)
    if (c.name == name) return c.slot;
  return 0;
}

bool KvDbHostApplicationServices::keepMapFileCallbackIn(int slot, KvMapFileFn callback, bool primary) {
  auto it = m_mapCallbacks.begin();
  while (it != m_mapCallbacks.end() && it->slot != slot) ++it;
  // A slot not given out names no callback: as a name never kept.
  if (it == m_mapCallbacks.end()) return false;
  return registerAt(m_mapCallbacks, it, it->name.c_str(), callback, callback == nullptr, primary);
}

std::string KvDbHostApplicationServices::mapFileName(const std::string& requested) {
  std::string used = requested;
  askEach(m_mapCallbacks, [&](KvMapFileFn fn) {
    char* mapped = nullptr;
    const int status = fn(&mapped, requested.c_str());
    const bool answered = status == 0 && mapped;
    if (answered) used = mapped;
    std::free(mapped);
    return answered;
  });
  return used;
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
  int status = kKvFileSelectNotHandled;
  askEach(m_callbacks, [&](KvFileSelectFn fn) {
    status = fn(chosen, owner, title, flags, folder, name, readOnly, extensions, typeIndex, reserved1, descriptions,
                reserved2);
    return status != kKvFileSelectNotHandled;
  });
  if (status != kKvFileSelectNotHandled) return status;
  if (!m_dialog) return RTCAN;
  return m_dialog(chosen, owner, title, flags, folder, name, readOnly, extensions, typeIndex, reserved1,
                  descriptions, reserved2);
}

namespace {
std::atomic<KvThreadTypesFn> g_threadTypes{nullptr};
}

void kvdbSetThreadTypesHook(KvThreadTypesFn setter) { g_threadTypes = setter; }
KvThreadTypesFn kvdbThreadTypesHook() { return g_threadTypes; }
