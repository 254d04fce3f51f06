// Damaged input of every kind: tables, files and drawing texts never crash the service and a
// refused read changes nothing.
#include <random>

#include "cfg_test_support.h"

namespace {

// Makes one to four random edits: overwrite a byte, erase up to 20, insert one, repeat a slice of
// up to 40, or cut the tail. The text is a copy, so the caller's stays whole. Cutting at position
// 0 empties it, and the loop must then stop, because rng() % s.size() would divide by zero.
std::string mutate(std::string s, std::mt19937& rng) {
  static const char kBytes[] = "[]=;\"@x\n\r\t 0-9.\\$'%";
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0:
        // The - 1 leaves out the terminating NUL of the literal; a zero byte can only come from
        // the insertion below.
        s[at] = kBytes[rng() % (sizeof kBytes - 1)];
        break;
      case 1:
        s.erase(at, 1 + rng() % 20);
        break;
      case 2:
        s.insert(at, 1, static_cast<char>(rng() % 256));
        break;
      case 3:
        s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 40));
        break;
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

// Compares stored texts, not expanded ones, and children in order. Equal counts are checked first,
// so the index is valid in both trees. Flags are not compared.
bool same(const MvlCfgObject* a, const MvlCfgObject* b) {
  if (a->name() != b->name() || a->type() != b->type() || a->rawText() != b->rawText() ||
      a->childCount() != b->childCount())
    return false;
  for (size_t i = 0; i < a->childCount(); ++i)
    if (!same(a->child(i), b->child(i))) return false;
  return true;
}

TEST_F(CfgTest, MutatedInputNeverCrashes) {
  start();
  MvlCfgObject* mvl = mvl_cfggetat(nullptr, "mvl");
  const std::string path = m_dir + "/all.cfg";
  MvlCfgWriteReq w{path.c_str(), 0, nullptr, 0};
  ASSERT_EQ(mvl_cfgwf_file(mvl, &w), 1);
  const std::string good = slurp(path);
  // A fixed seed gives the same 300 texts on each run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  KvHostOutputCapture quiet;
  std::unique_ptr<MvlCfgObject> before(mvl->copy(1));
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    std::string bad = mutate(good, rng);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
    // Read into a copy, so that a refused read can be compared with what was there.
    std::unique_ptr<MvlCfgObject> target(mvl->copy(1));
    MvlCfgReadReq r{path.c_str(), 0, 0, 0, MVLCFG_RF_NOMSG, 0};
    if (mvl_cfgrf_file(target.get(), &r) == 0) {
      ++refused;
      EXPECT_TRUE(same(target.get(), before.get())) << bad;
    }
    // The same text as a table.
    std::vector<std::string> lines;
    std::string line;
    for (char c : bad) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    lines.push_back(line);
    std::vector<const char*> table;
    // The pointers are taken only once lines is complete, since a later push_back could move the
    // strings.
    for (const std::string& l : lines) table.push_back(l.c_str());
    table.push_back(nullptr);
    if (mvl_cfgapp_reg("tst", table.data()) == 1) {
      mvl_cfggetat(nullptr, "tst@OSWiz@OSWiz1@Osmode");
      mvl_cfgapp_term("tst");
    }
  }
  // With no refusal at all, the comparison above would never have run.
  EXPECT_GT(refused, 0);
  // A damaged file read into the live tree changes nothing.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
  const double osmode = real("mvl@OSWiz@OSWiz1@Osmode");
  // Differs from the value the file was written with, so a partly applied read would show.
  const double other = osmode + 1;
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &other), 1);
  MvlCfgReadReq r{path.c_str(), 0, 0, 0, MVLCFG_RF_NOMSG, 0};
  EXPECT_EQ(mvl_cfgrf_file(mvl, &r), 0);
  EXPECT_EQ(real("mvl@OSWiz@OSWiz1@Osmode"), other);
}

}  // namespace
