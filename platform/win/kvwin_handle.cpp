// The table of open kernel handles; CloseHandle releases one.
#include "win/kvwin_handle.h"

#include <map>
#include <mutex>

#include "win/kvwin_thread.h"

namespace {

struct Table {
  std::mutex mutex;
  std::map<HANDLE, std::unique_ptr<KvWinHandleObject>> open;
};

Table& table() {
  static Table* t = new Table;  // threads may close handles while the program ends
  return *t;
}

}  // namespace

HANDLE kvwinHandleAdd(std::unique_ptr<KvWinHandleObject> object) {
  if (!object) return nullptr;
  HANDLE h = object.get();
  std::lock_guard<std::mutex> lock(table().mutex);
  table().open[h] = std::move(object);
  return h;
}

KvWinHandleObject* kvwinHandleGet(HANDLE handle) {
  std::lock_guard<std::mutex> lock(table().mutex);
  auto it = table().open.find(handle);
  return it == table().open.end() ? nullptr : it->second.get();
}

extern "C" int CloseHandle(HANDLE handle) {
  std::unique_ptr<KvWinHandleObject> object;
  {
    std::lock_guard<std::mutex> lock(table().mutex);
    auto it = table().open.find(handle);
    if (it == table().open.end()) return 0;
    object = std::move(it->second);
    table().open.erase(it);
  }
  return 1;  // the object goes here, outside the lock
}
