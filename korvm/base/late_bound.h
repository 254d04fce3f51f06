// Late-bound calls into the product's sibling modules. For each sibling function the module
// carries a stub with the sibling's name, arguments and result; the stub resolves the sibling's
// export through the framework's module loader on first call, caches the address and answers
// a neutral value (0, false, null; 3 for seven hatch-behaviour functions) whenever the sibling
// or its export is missing, so callers never test whether a sibling is installed.
//
// Sibling functions that no caller of this system uses take one request record (void*). The
// sibling modules themselves are outside this system.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/dynlink.h"

// How a stub resolves: plainly; only when its module is loaded; or after asking for the
// hatch-behaviour module to be loaded.
enum MvlDynKind { kMvlDynPlain, kMvlDynLoaded, kMvlDynPreload };

extern "C" {
int16_t mvl_dynlink_resolve_loaded(MvlDynLinkDesc* desc);
int mvl_module_is_loaded(const char* moduleKey);
int16_t mvl_bh_load_module(void);
// Module keys and module files for the framework's module loader, ended by two empty texts.
extern const char* const MVL_load_externServiceTable[][2];

// Stubs with an output that is cleared before the call, so that an unresolved call says "no".
int32_t mv3_installed(int16_t* installed);
bool mvl_layactive(char* active);
}

// The stubs.
#include "korvm/base/late_bound_table.h"
#define MVL_DYNLINK_DECLARE(key, stub, sym, SRet, Ret, neutral, kind, params, args) extern "C" Ret stub params;
MVL_DYNLINK_STUBS(MVL_DYNLINK_DECLARE)
#undef MVL_DYNLINK_DECLARE

// The descriptor of a stub by its name (tests and diagnostics); null when there is none.
MvlDynLinkDesc* mvlDynLinkDescriptor(const char* stubName);
// Every descriptor, in table order (the two stubs with outputs included); ends with null.
MvlDynLinkDesc* const* mvlDynLinkDescriptors();
// A call that finds its module missing says so on the command line, once per module and run:
// "Module KEY is not loaded: FUNCTION answers nothing." Forgets which were named (tests).
void mvlDynLinkForgetMissingModules();
// A sibling service found missing where a call needs it says so the same way, once per service
// and run: "Service NAME is not loaded: WHAT answers nothing."
void mvlDynLinkNoteMissingService(const char* serviceName, const char* what);

// Selection-reactor guard of the layer module: switches its selection reactor on for a document
// (null: the current one) and off again with release().
class MvlSelReacGuard {
 public:
  explicit MvlSelReacGuard(void* document);
  void release();
  void* document() const { return m_document; }

 private:
  void* m_document;
};
