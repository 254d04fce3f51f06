// The shell's folder browser as Windows code calls it: SHBrowseForFolderA shows the browser and
// answers an item list for the folder chosen (null when cancelled), SHGetPathFromIDListA gives
// the folder's path, and the list is freed through the shell's allocator (SHGetMalloc).
//
// Nothing is drawn: the browser is answered by the handler the host installs
// (kvwinSetFolderBrowser), which takes its answers from the host's dialog queue; without a
// handler every browser is cancelled. While the browser starts, the caller's callback gets
// BFFM_INITIALIZED with the browser's window, to which it may send BFFM_SETSELECTIONA with the
// folder to start in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win/kvwin_com.h"
#include "win/kvwin_system.h"

struct KvwinItemIdList;
typedef KvwinItemIdList ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef int (*BFFCALLBACK)(void* window, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOA {
  void* hwndOwner = nullptr;
  PCIDLIST_ABSOLUTE pidlRoot = nullptr;
  char* pszDisplayName = nullptr;  // at least MAX_PATH characters, or null
  const char* lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

enum : UINT { BIF_RETURNONLYFSDIRS = 0x1 };
enum : UINT { BFFM_INITIALIZED = 1, BFFM_SELCHANGED = 2, BFFM_SETSELECTIONA = 0x400 + 102 };
constexpr uint32_t MAX_PATH = 260;

// The shell's allocator (the item lists of the browser are freed through it).
class IMalloc : public IUnknown {
 public:
  virtual void* Alloc(size_t size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~IMalloc() = default;
};

extern "C" {
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// The path of the list into path (MAX_PATH characters); non-zero on success, 0 when the path
// would not fit or the list is no folder.
int SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, char* path);
HRESULT SHGetMalloc(IMalloc** allocator);
// Sent by a browser callback to its browser: BFFM_SETSELECTIONA with a path as lParam (wParam
// non-zero) selects that folder. Other messages and windows answer 0.
LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam);
}

// What answers the browsers: given the title and the folder selected at the start ("" for
// none), true with the folder chosen, false when cancelled.
using KvwinFolderBrowser = std::function<bool(const std::string& title, const std::string& start, std::string& chosen)>;
void kvwinSetFolderBrowser(KvwinFolderBrowser browser);
