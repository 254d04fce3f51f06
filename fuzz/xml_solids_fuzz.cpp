// Part descriptions handed to the bridge module's solids export: whatever the document, the
// request answers 0 or 1, the kernel calls never crash and no solid is left behind (the parts
// of a success are deleted here). The request bounds its own work (features of a body, grooves,
// solids at one place, pieces of a loop, nesting) and refuses what passes a bound before the
// kernel builds it; a document is handed over whole, up to the bounds and a little past them, so
// that features, threads and long loops reach the kernel and the refusals. Past a count of
// features and grooves well beyond the bounds the input is skipped: what the request builds then
// is many bodies each within its bounds, which only repeats what smaller inputs reach, slowly.
// The input's last byte chooses the thread types of the standard in force and sometimes a node
// access of the request that fails.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "win/kvwin_system.h"

namespace {

// Features and grooves of a whole document: above the bounds of one body (128 features) and of
// one description (500 grooves).
constexpr int kMaxSteps = 640;

// The features and thread grooves the document asks for; past the limit the count stops. Grooves
// past the request's bound (500 in a description) count as one more: the request refuses them
// before any is cut. The walk keeps its own stack: deep documents reach the request, whose
// nesting bound they test.
int steps(const XmlNodePtr& root) {
  int features = 0;
  double grooves = 0;
  const auto count = [&] { return features + static_cast<int>(std::min(grooves, 501.0)); };
  std::vector<XmlNodePtr> todo{root};
  while (!todo.empty() && count() <= kMaxSteps) {
    const XmlNodePtr node = todo.back();
    todo.pop_back();
    const std::string name = node->nodeName();
    if (name == "Extrude" || name == "Revolve") ++features;
    if (name == "Thread") {
      std::string pitch;
      double length = 0;
      node->getAttribute("pitch", pitch);
      for (const XmlNodePtr& c : node->childNodes()) {
        std::string l;
        if (c->nodeName() == "Length" && c->getAttribute("l", l)) length = std::strtod(l.c_str(), nullptr);
      }
      const double p = std::strtod(pitch.c_str(), nullptr);
      const double n = p > 0 ? std::fabs(length) / p : 0;
      ++features;
      if (std::isfinite(n)) grooves += n;
      else grooves = 501;
    }
    for (const XmlNodePtr& c : node->childNodes()) todo.push_back(c);
  }
  return count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[size - 1];
  const std::string text(reinterpret_cast<const char*>(data), size - 1);
  XmlNode::failAccessAt(0);
  XmlNodePtr root;
  try {
    root = XmlNode::loadString(text);
    if (steps(root) > kMaxSteps) return 0;
  } catch (const KvComError&) {
    return 0;
  }
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.reset();
  mgr.setThreadType(1, mgr.currentSetting(), control % 5);
  mgr.setThreadType(0, mgr.currentSetting(), (control / 5) % 5);
  if (control >= 200) XmlNode::failAccessAt(control - 199);
  KvArray<RscPart> parts;
  const int rc = rscGenerateSolids(root, parts);
  XmlNode::failAccessAt(0);
  if (rc != 0 && rc != 1) std::abort();
  if (rc == 1 && !parts.isEmpty()) std::abort();
  for (RscPart& p : parts) {
    if (p.solids.length() != 1) std::abort();
    delete p.solids[0];
  }
  kvwinResetDialogs();
  return 0;
}
