// The data-provider extensions of lines and arcs: the framework's calls about changed data of
// a line or an arc that belongs to a shaft object go on to the shaft module's service.
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/base/module_callback.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/sibling_services.h"
#include "kvme/qrtv_data_provider.h"

namespace {

// Whether the entity belongs to a shaft object (owner "MVF", type "SHS" or "SHSS").
bool isShaftEntity(KvDbEntity* entity) {
  kds_name name = {0, 0};
  if (!entity || kvdbGetKdsName(name, entity->objectId()) != Kv::eOk) return false;
  for (const char* type : {"SHS", "SHSS"}) {
    MvlObjRefReq request;
    request.ent[0] = name[0];
    request.ent[1] = name[1];
    request.owner = "MVF";
    request.sort = type;
    if (mvl_objref(&request) == 1 && (request.result[0] || request.result[1])) return true;
  }
  return false;
}

// The shaft module's service for a shaft entity, the module loaded for it when needed; null
// for any other entity or when there is none.
KvNvShDataProvService* serviceFor(KvDbEntity* entity) {
  if (!isShaftEntity(entity)) return nullptr;
  obj_load_shaft_module();
  return KvNvShDataProvService::cast(obj_service(KVNV_SH_DATA_PROV_SERVICE_NAME));
}

template <class Entity>
class QrtvDataProviderExtOf : public QrtvDataProviderExt {
 public:
  void operation1(KvDbEntity* entity, int32_t a, const KvDbObjectIdArray& ids, int32_t b) override {
    if (KvNvShDataProvService* service = serviceFor(entity)) service->operation1(entity, a, ids, b);
  }
  void operation2(KvDbEntity* entity, int32_t a, int32_t b) override {
    if (KvNvShDataProvService* service = serviceFor(entity)) service->operation2(entity, a, b);
  }
};

using QrtvDataProviderExt_KvDbLine = QrtvDataProviderExtOf<KvDbLine>;
using QrtvDataProviderExt_KvDbArc = QrtvDataProviderExtOf<KvDbArc>;

std::unique_ptr<QrtvDataProviderExt> s_lineX, s_arcX;

int32_t dataProviderComponent(int32_t event) {
  if (event == kMvlModuleStart && !s_lineX) {
    s_lineX = std::make_unique<QrtvDataProviderExt_KvDbLine>();
    s_arcX = std::make_unique<QrtvDataProviderExt_KvDbArc>();
    KvDbLine::desc()->addX(QrtvDataProviderExt::desc(), s_lineX.get());
    KvDbArc::desc()->addX(QrtvDataProviderExt::desc(), s_arcX.get());
  } else if (event == kMvlModuleUnload && s_lineX) {
    // Only our own extensions are taken off; one put there since stays.
    auto drop = [](KvRxClass* cls, QrtvDataProviderExt* ext) {
      if (cls->getX(QrtvDataProviderExt::desc()) == ext) cls->delX(QrtvDataProviderExt::desc());
    };
    drop(KvDbLine::desc(), s_lineX.get());
    drop(KvDbArc::desc(), s_arcX.get());
    s_lineX.reset();
    s_arcX.reset();
  }
  return 1;
}

MvlModuleCallback s_dataProvider(dataProviderComponent);

}  // namespace
