// A stand-in of the product's configuration module, loaded with `korv -m`: while it is loaded the
// host's service dictionary holds its configuration service under "KNVCFGSVC", whose text values
// live in memory for the run. It has no configuration root and no configuration drawing.
// Script functions for tests: (cfgsvc-get key) the value ("" when missing), (cfgsvc-set key
// value) T when kept.
#include <map>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "kvme/kvnv_cfg_service.h"

namespace {

class TextConfig : public KvNvCfg {
 public:
  KvMeConfigObject* configRoot(int, int) override { return nullptr; }
  resbuf* sectionKeys(const char*) override { return nullptr; }
  std::string readText(const char* key) override {
    try {
      const auto it = key ? m_values.find(key) : m_values.end();
      return it == m_values.end() ? std::string() : it->second;
    } catch (...) {
      return {};
    }
  }
  bool writeText(const char* key, const char* value) override {
    try {
      if (!key || !*key || !value) return false;
      m_values[key] = value;
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  std::map<std::string, std::string> m_values;
};

TextConfig* g_service = nullptr;

const char* textArg(const resbuf* rb) { return rb && rb->restype == RTSTR ? rb->resval.str : nullptr; }

int getHandler() {
  const char* key = textArg(kvedGetArgs());
  if (!key || !g_service) return RSERR;
  const std::string value = g_service->readText(key);
  kvedRetStr(value.c_str());
  return RSRSLT;
}

int setHandler() {
  const resbuf* args = kvedGetArgs();
  const char* key = textArg(args);
  const char* value = textArg(args ? args->next : nullptr);
  if (!key || !value || !g_service) return RSERR;
  if (g_service->writeText(key, value)) kvedRetT();
  else kvedRetNil();
  return RSRSLT;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      if (!g_service) {
        auto* service = new TextConfig();
        // Another configuration service keeps its name: this one then stays out.
        if (kvrxDynamicLinker()->registerService(KNVCFG_SERVICE_NAME, service) == service) g_service = service;
        else delete service;
      }
      return kKvRxRetOK;
    case kKvRxUnloadApp:
      if (g_service) {
        kvrxDynamicLinker()->unregisterService(KNVCFG_SERVICE_NAME);
        delete g_service;
        g_service = nullptr;
      }
      return kKvRxRetOK;
    case kKvRxLoadDwg:
      if (kvedDefun("cfgsvc-get", 0) == RTNORM) kvedRegFunc(&getHandler, 0);
      if (kvedDefun("cfgsvc-set", 1) == RTNORM) kvedRegFunc(&setHandler, 1);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
