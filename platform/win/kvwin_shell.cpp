// The shell's folder browser, answered by the host's handler.
#include "win/kvwin_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

struct KvwinItemIdList {
  std::string path;
};

namespace {

KvwinFolderBrowser& browserHandler() {
  static KvwinFolderBrowser handler;
  return handler;
}

// The browser being started: the window its callback talks to and the folder selected.
struct Browsing {
  std::string selection;
};
Browsing* g_browsing = nullptr;
char g_window;  // the address stands for the browser's window

class ShellMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void* Alloc(size_t size) override { return std::malloc(size); }
  // The browser's lists are objects of their own: the allocator knows them apart by address.
  void Free(void* block) override {
    if (lists().erase(block)) static_cast<KvwinItemIdList*>(block)->~KvwinItemIdList();
    std::free(block);
  }
  static std::set<void*>& lists() {
    static std::set<void*> known;
    return known;
  }
};

ShellMalloc g_malloc;

}  // namespace

void kvwinSetFolderBrowser(KvwinFolderBrowser browser) { browserHandler() = std::move(browser); }

extern "C" {

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
  if (!info || !browserHandler()) return nullptr;
  try {
    Browsing browsing;
    Browsing* outer = g_browsing;
    g_browsing = &browsing;
    if (info->lpfn) info->lpfn(&g_window, BFFM_INITIALIZED, 0, info->lParam);
    g_browsing = outer;
    std::string chosen;
    if (!browserHandler()(info->lpszTitle ? info->lpszTitle : "", browsing.selection, chosen)) return nullptr;
    if (info->pszDisplayName) {
      const size_t slash = chosen.find_last_of("/\\", chosen.size() > 1 ? chosen.size() - 2 : std::string::npos);
      std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
      while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
      std::snprintf(info->pszDisplayName, MAX_PATH, "%s", name.c_str());
    }
    // Allocated with the shell allocator's own Alloc, so that its Free releases it.
    void* block = g_malloc.Alloc(sizeof(KvwinItemIdList));
    if (!block) return nullptr;
    auto* list = new (block) KvwinItemIdList{std::move(chosen)};
    try {
      ShellMalloc::lists().insert(list);
    } catch (...) {
      list->~KvwinItemIdList();
      std::free(block);
      return nullptr;
    }
    return list;
  } catch (...) {
    return nullptr;
  }
}

int SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, char* path) {
  if (!list || !path || list->path.empty() || list->path.size() >= MAX_PATH) return 0;
  std::memcpy(path, list->path.c_str(), list->path.size() + 1);
  return 1;
}

HRESULT SHGetMalloc(IMalloc** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = &g_malloc;
  return S_OK;
}

LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != &g_window || !g_browsing || message != BFFM_SETSELECTIONA || !wParam || !lParam) return 0;
  g_browsing->selection = reinterpret_cast<const char*>(lParam);
  return 1;
}

}  // extern "C"
