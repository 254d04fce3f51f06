// The standard-layer object (see mv_std_layer.h).
#include "mavren/mv_std_layer.h"

#include "mavren/mv_db_entity.h"
#include "mavren/mv_layer_service.h"
#include "mavren/mv_system.h"

MvStdLayer::MvStdLayer(MvDbEntity& entity, const char* base, const char* second, int hidden, int) {
  MvString name;
  MvLayerService* service = MvSystem::layer();
  // A refused name leaves the entity untouched, and status() then carries the service's code;
  // otherwise it carries what setLayer answered.
  m_status = service ? service->formLayerName(base, second, hidden != 0, name) : 3;
  if (m_status == 0) m_status = entity.setLayer(name.c_str());
}
