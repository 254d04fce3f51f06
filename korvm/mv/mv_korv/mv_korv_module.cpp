// The bridge module mv_korv: its entry, its statics and its run-time binding to the main module.
#include "korvm/mv/mv_korv/mv_korv_module.h"

#include "korvane/rx/kvrx.h"
#include "korvm/base/dynlink.h"
#include "korvm/base/revision_stamps.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "korvm/mv/mv_korv/mv_korv_parlist.h"
#include "korvm/mv/mv_korv/mv_korv_spline.h"
#include "mavren/mv_load.h"
#include "mavren/mv_system.h"
#include "mavren/mv_variant.h"
#include "win/kvwin_modules.h"

namespace {

const char kModuleKey[] = "MV_KORV";
const char kModuleFile[] = "mv_korv.kvx";
const char kMainModuleKey[] = "MAVREN15";
constexpr uint32_t kVariantFlag = 8192;

using EntityToRbFn = int(const KvDbEntity*, resbuf**);

// The statics of the entry, in the order they are made; they go in the reverse order when the
// module's image goes: the resolved address first, then the loader registration, then the
// spline implementation, last the process-detach notice.
struct ProcessDetach {
  ~ProcessDetach() { DllMain(nullptr, 0, nullptr); }
} s_processDetach;

MvKvDbSplineImp s_splineImp;

MvlDynLinkDescOf<EntityToRbFn> s_entityToRb = {{kMainModuleKey, "mvl_kvdbEntityToRb", nullptr, 0}};

// Withdraws the registration from the loader it was made with. Made when the module registers,
// after that loader exists, so that it goes before the loader does when the process ends.
class LoaderRegistration {
 public:
  explicit LoaderRegistration(Mv_Load_abstractMavrenModuleLoader* loader) : m_loader(loader) {}
  ~LoaderRegistration() { m_loader->withdrawModule(kModuleKey); }
  LoaderRegistration(const LoaderRegistration&) = delete;
  LoaderRegistration& operator=(const LoaderRegistration&) = delete;

 private:
  Mv_Load_abstractMavrenModuleLoader* m_loader;
};

void registerWithLoader() {
  Mv_Load_abstractMavrenModuleLoader* loader = mvlModLoader();
  loader->registerModule(kModuleKey, GetModuleHandleA(kModuleFile));
  static LoaderRegistration registration(loader);
  // The registry goes before the registration: every cell it recorded is reset first.
  MvlDynLinkRegistry::instance();
}

KvRxDynamicLinker* dynamicLinker() {
  KvRxDictionary* registry = kvrxSysRegistry();
  return registry ? KvRxDynamicLinker::cast(registry->at("DynamicLinker")) : nullptr;
}

void initApplication(void* appId) {
  if (dynamicLinker()) {
    kvrxUnlockApplication(appId);
    kvrxRegisterAppMDIAware(appId);
  }
  mvl_modloader_init();
  registerWithLoader();
  KnvParListFiler::rxInit();
  KnvNewParListFiler::rxInit();
  mvSetSplineHandler(&s_splineImp);
  kvrxBuildClassHierarchy();
}

void unloadApplication() {
  mvSetSplineHandler(nullptr);
  // The image may be unmapped after this (when the main module is not loaded): no class of the
  // host may go on pointing into it. Drawings read later keep such objects as proxies.
  KnvNewParListFiler::rxUninit();
  KnvParListFiler::rxUninit();
  kvrxBuildClassHierarchy();
}

}  // namespace

int mvKorvEntryPoint(int msg, void* pkt) {
  try {
    switch (msg) {
      case kKvRxInitApp:
        initApplication(pkt);
        break;
      case kKvRxUnloadApp:
        unloadApplication();
        break;
      case kKvRxUnloadDwg:
        MvCast::deleteScratchDatabase();
        break;
      default:
        break;
    }
  } catch (...) {
    // The host learns nothing of a failed step: the module stays usable as far as it got.
  }
  return 0;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) { return mvKorvEntryPoint(msg, pkt); }

extern "C" int DllMain(void*, unsigned long reason, void*) {
  if (reason != 0) return 1;
  try {
    MvVariant notice(MvVariant::kList, kVariantFlag);
    notice.replaceAt("Module", MvVariant("mv_korv", kVariantFlag));
    MvSystem::sysDisp(1, &notice);
  } catch (...) {
    // Nothing can be told at this point.
  }
  return 1;
}

int mvKorvCallEntityToRb(const KvDbEntity* entity, resbuf** list) {
  // A cached address is good only while the main module is still registered: it may have been
  // unloaded (and withdrawn its key) while this module stays.
  if (s_entityToRb.address && !mvlModLoader()->isModuleLoaded(kMainModuleKey)) {
    s_entityToRb.address = nullptr;
    s_entityToRb.flags &= ~MVL_DYNLINK_KEEP;
  }
  int result = 0;
  mvl_dynlink_resolve(&s_entityToRb);
  if (s_entityToRb.address) result = s_entityToRb.function()(entity, list);
  if (!(s_entityToRb.flags & MVL_DYNLINK_KEEP)) s_entityToRb.address = nullptr;
  return result;
}

const MvlDynLinkDesc* mvKorvEntityToRbDescriptor() { return &s_entityToRb; }

MvlDynLinkRegistry* mvKorvDynLinkRegistry() { return MvlDynLinkRegistry::instance(); }
