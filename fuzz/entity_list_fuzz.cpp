// Entity lists from outside (scripts, other modules) into neutral entities and back. The input is
// read as DXF group pairs (a code line, a value line), as a drawing's entity section has them:
// each group 0 other than VERTEX and SEQEND starts a new list, VERTEX and SEQEND open a framed
// sub-list (closed at the next group 0), codes 5016 and 5017 put list begin and end entries
// anywhere, and a point takes its y and z from the pairs of its code + 10 and + 20 that follow.
// Every list is converted to a neutral entity; what converts is drawn into a recording and filed
// back out through the main module's export.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvgi_recording.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

constexpr size_t kMaxNodes = 4096;

struct Pair {
  int code;
  std::string value;
};

std::vector<Pair> pairsOf(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<Pair> out;
  std::string code, value;
  while (out.size() < kMaxNodes && std::getline(in, code) && std::getline(in, value)) {
    char* end = nullptr;
    long c = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || c < -5 || c > 5020) continue;
    if (!value.empty() && value.back() == '\r') value.pop_back();
    out.push_back({static_cast<int>(c), value});
  }
  return out;
}

double real(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The lists of the pairs, one a drawing entity (kept where they are while they grow).
std::deque<KvRbChain> listsOf(const std::vector<Pair>& pairs) {
  std::deque<KvRbChain> lists;
  std::unique_ptr<KvRbAppender> out;
  bool framed = false;
  auto add = [&](resbuf* rb) {
    if (rb && out) out->append(rb);
    else KvRbChain(rb).reset();
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    if (p.code == 0) {
      if (framed) add(kvutBuildList(RTLE, 0));
      framed = p.value == "VERTEX" || p.value == "SEQEND";
      if (!framed || lists.empty()) {
        lists.emplace_back();
        out = std::make_unique<KvRbAppender>(lists.back());
      }
      if (framed) add(kvutBuildList(RTLB, 0));
      add(kvutBuildList(RTDXF0, p.value.c_str(), 0));
      continue;
    }
    if (!out) continue;
    if (p.code == RTLB || p.code == RTLE) {
      add(kvutBuildList(p.code, 0));
      continue;
    }
    switch (kvutCodeKind(p.code)) {
      case KvRbKind::Real: add(kvutBuildList(p.code, real(p.value), 0)); break;
      case KvRbKind::Short:
      case KvRbKind::Long: add(kvutBuildList(p.code, static_cast<int>(std::strtol(p.value.c_str(), nullptr, 10)), 0)); break;
      case KvRbKind::Int64: add(kvutBuildList(p.code, static_cast<int64_t>(std::strtoll(p.value.c_str(), nullptr, 10)), 0)); break;
      case KvRbKind::Text:
      case KvRbKind::Handle: add(kvutBuildList(p.code, p.value.c_str(), 0)); break;
      case KvRbKind::Point: {
        double pt[3] = {real(p.value), 0, 0};
        for (int k = 1; k <= 2 && i + 1 < pairs.size() && pairs[i + 1].code == p.code + 10 * k; ++k) pt[k] = real(pairs[++i].value);
        add(kvutBuildList(p.code, pt, 0));
        break;
      }
      default: break;  // names and chunks do not come from text
    }
  }
  if (framed) add(kvutBuildList(RTLE, 0));
  return lists;
}

struct Setup {
  Setup() {
    db = new KvDbDatabase(true);
    kvdbSetWorkingDatabase(db);
    mv_load_GetMWLObject()->registerModule("MAVREN15", GetModuleHandleA("korvm.kvx"));
  }
  KvDbDatabase* db;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  for (KvRbChain& list : listsOf(pairsOf(data, size))) {
    MvDbEntity* e = nullptr;
    if (!MvCast::convert(list.get(), e)) continue;
    std::unique_ptr<MvDbEntity> neutral(e);
    KvGiRecordingWorldDraw recording(setup.db);
    int marker = 1;
    MvGi::draw(*neutral, &recording, marker, true, true);
    resbuf* back = nullptr;
    MvCast::convert(neutral.get(), back);
    KvRbChain owned(back);
  }
  return 0;
}
