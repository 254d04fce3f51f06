/*
 * Holds the installed services in plain global pointers and hands modules' notices to them. Where
 * no units or layer service is installed, the getters answer a shared standard object, while cad()
 * answers null. sysDisp logs a notice first, then either releases what a leaving module installed
 * or passes the notice on.
 */
#include "mavren/mv_system.h"

#include <string>

#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_cad.h"
#include "mavren/mv_file_system.h"
#include "mavren/mv_layer_service.h"
#include "mavren/mv_units.h"
#include "mavren/mvl_output.h"

namespace {

MvCad* g_cad = nullptr;
MvUnits* g_units = nullptr;
MvLayerService* g_layer = nullptr;

// Never destroyed: modules tell of their leaving while the process ends.
std::vector<MvSysNotice>& noticeLog() {
  static auto* log = new std::vector<MvSysNotice>;
  return *log;
}

MvStdUnits& standardUnits() {
  static MvStdUnits units('.', 0);
  return units;
}

}  // namespace

MvCad* MvSystem::cad() { return g_cad; }
void MvSystem::setCad(MvCad* cad) { g_cad = cad; }
MvUnits* MvSystem::units() { return g_units ? g_units : &standardUnits(); }
void MvSystem::setUnits(MvUnits* units) { g_units = units; }

MvLayerService* MvSystem::layer() {
  static MvStdLayerService standard;
  return g_layer ? g_layer : &standard;
}
void MvSystem::setLayer(MvLayerService* service) { g_layer = service; }

int MvSystem::sysDisp(int notice, MvVar* data) {
  // Logged before any check, so notices that nobody handles appear too; the copy outlasts the
  // caller's data.
  noticeLog().push_back({notice, data ? *data : MvVar()});
  if (notice == 1) {
    const MvVar* module = data ? data->at("Module") : nullptr;
    if (!module || module->value().type() != MvVariant::kString) return 0;
    const MvString name = module->value().asString();
    releaseFileSystem(name.c_str());
    // Uninstalled before the call: an object that deletes itself must not be reached again.
    if (MvCad* cad = g_cad) {
      g_cad = nullptr;
      if (cad->release(name.c_str()) != 0) g_cad = cad;
    }
    // A units service need not derive from MvSysObj. The cast gives null for one that does not,
    // and for none installed, so such a service stays in place when a module leaves.
    if (auto* units = dynamic_cast<MvSysObj*>(g_units)) {
      MvUnits* installed = g_units;
      g_units = nullptr;
      // A non-zero answer means the object still exists, so it is installed again.
      if (units->release(name.c_str()) != 0) g_units = installed;
    }
    return 1;
  }
  int heard = 0;
  if (g_cad) {
    g_cad->onReactor(notice, data);
    heard = 1;
  }
  if (auto* units = dynamic_cast<MvSysObj*>(g_units)) {
    units->onReactor(notice, data);
    heard = 1;
  }
  return heard;
}

const std::vector<MvSysNotice>& MvSystem::sysDispLog() { return noticeLog(); }
void MvSystem::clearSysDispLog() { noticeLog().clear(); }

int MvSystem::cfg(const char* path, MvString& value) {
  MvlCfgObject* key = path && *path ? mvl_cfggetat(nullptr, path) : nullptr;
  std::string text;
  // A key whose text cannot be read counts as missing too, and value keeps its old content.
  if (!key || !key->getString(text)) return 1;
  value = text;
  return 0;
}

void MvSystem::error(const char* text) {
  if (text) mvl_prompt(text);
}
