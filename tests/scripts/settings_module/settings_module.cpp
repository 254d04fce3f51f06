// A module that keeps drawing settings as another module of the product does: through the
// settings utility service the host's service dictionary holds under "KNVSETTINGSUSVC".
// (tsettings-set name setting value [keep]) sets the value (a text, an integer as a 32-bit
// value, a real, T or nil as a boolean) in the settings object of that name, made when missing;
// it answers T, or nil when the service or the object cannot be had or the setting refuses
// the value.

#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/settings_service.h"

namespace {

KvNvSettingsUtility* service() {
  return dynamic_cast<KvNvSettingsUtility*>(kvrxGetService(KNV_SETTINGS_SERVICE_NAME));
}

int setHandler() {
  const resbuf* name = kvedGetArgs();
  const resbuf* setting = name ? name->next : nullptr;
  const resbuf* value = setting ? setting->next : nullptr;
  if (!name || name->restype != RTSTR || !setting || setting->restype != RTSTR || !value) return RSERR;
  bool keep = value->next && value->next->restype == RTT;
  KvNvSettingsUtility* svc = service();
  KvNvSettings* settings = svc ? svc->createSettings(name->resval.str, false, keep) : nullptr;
  bool ok = false;
  if (settings) {
    const char* key = setting->resval.str;
    switch (value->restype) {
      case RTSTR: ok = settings->setString(key, value->resval.str); break;
      case RTSHORT: ok = settings->setLong(key, value->resval.i16); break;
      case RTLONG: ok = settings->setLong(key, value->resval.i32); break;
      case RTREAL: ok = settings->setDouble(key, value->resval.real); break;
      case RTT: ok = settings->setBool(key, true); break;
      case RTNIL: ok = settings->setBool(key, false); break;
      default: break;
    }
  }
  if (ok) kvedRetT();
  else kvedRetNil();
  return RSRSLT;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      return kKvRxRetOK;
    case kKvRxLoadDwg:
      if (kvedDefun("tsettings-set", 0) == RTNORM) kvedRegFunc(&setHandler, 0);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
