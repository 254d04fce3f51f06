// Drawing files keep their bytes: what the database writes for the drawings of the tree, of a
// drawing made through the class interface and of the drawings of another program (GPL data,
// installed by scripts/setup, never copied here) has the checksums recorded in
// tests/data/dxf/saved_checksums.txt, so that work on the speed of reading and writing cannot
// change what is read, kept or written.
//
// Each line there: the checksum of the file read, of the text written for it (or of the
// refusal), and the file (relative to the source tree, or "librecad:" and the path under
// /usr/share/librecad). A file whose own checksum differs is a different file and is not
// compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "tests/support/numbered.h"

namespace {

uint64_t checksum(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string slurp(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What is written for a file's text: the saved text, or the refusal.
std::string saved(const std::string& text) {
  std::string error, out;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(text, error);
  if (!db) return "refused: " + error;
  if (!kvdxfWriteText(db.get(), out, error)) return "not written: " + error;
  return out;
}

struct Recorded {
  uint64_t input = 0, output = 0;
};

std::map<std::string, Recorded> recorded() {
  std::map<std::string, Recorded> out;
  std::ifstream in(std::string(KORV_TEST_DATA) + "/dxf/saved_checksums.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string a, b, key;
    if (!(s >> a >> b) || !std::getline(s >> std::ws, key)) continue;
    out[key] = {std::stoull(a, nullptr, 16), std::stoull(b, nullptr, 16)};
  }
  return out;
}

std::string hex(uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// What is written for a file read from its path (as a user opens it): as saved() tells.
std::string savedFromFile(const std::string& path) {
  std::string error, out;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
  if (!db) return "refused: " + (error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error);
  if (!kvdxfWriteText(db.get(), out, error)) return "not written: " + error;
  return out;
}

// Compares the files of the table whose key starts with prefix (read from root + the rest of
// the key, as a text and from the file); answers how many were compared.
size_t compareFiles(const std::string& prefix, const std::string& root) {
  size_t compared = 0;
  for (const auto& [key, want] : recorded()) {
    if (key.rfind(prefix, 0) != 0 || key.rfind("made:", 0) == 0) continue;
    bool found = false;
    std::string text = slurp(root + key.substr(prefix.size()), found);
    if (!found || checksum(text) != want.input) continue;
    ++compared;
    EXPECT_EQ(hex(checksum(saved(text))), hex(want.output)) << key;
    EXPECT_EQ(hex(checksum(savedFromFile(root + key.substr(prefix.size())))), hex(want.output)) << key << " (file)";
  }
  return compared;
}

KvDbObjectId addTo(KvDbObjectId btrId, KvDbEntity* e) {
  KvDbBlockTableRecord* btr = nullptr;
  if (kvdbOpenObject(btr, btrId, KvDb::kForWrite) != Kv::eOk) {
    delete e;
    return {};
  }
  KvDbObjectId id;
  if (btr->appendKvDbEntity(id, e) != Kv::eOk) {
    delete e;
    id = {};
  } else {
    e->close();
  }
  btr->close();
  return id;
}

// A drawing made through the class interface: the common kinds, old-style polylines with
// their vertices, a block with attributed references, extended data and a colour.
bool makeDrawing(KvDbDatabase& db) {
  KvDbObjectId ms = db.modelSpaceId();
  KvDbBlockTable* bt = nullptr;
  if (kvdbOpenObject(bt, db.blockTableId(), KvDb::kForWrite) != Kv::eOk) return false;
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("PART");
  KvDbObjectId part;
  if (bt->add(part, rec) != Kv::eOk) return false;
  rec->close();
  bt->close();
  addTo(part, new KvDbLine({0, 0, 0}, {1, 0, 0}));
  addTo(part, new KvDbCircle({0.5, 0.5, 0}, {0, 0, 1}, 0.25));
  for (int i = 0; i < 60; ++i) {
    double x = (i % 10) * 1.25, y = (i / 10) * 0.75;
    KvDbEntity* e = nullptr;
    switch (i % 6) {
      case 0: e = new KvDbLine({x, y, 0}, {x + 1.0 / 3.0, y + 0.7, 0}); break;
      case 1: e = new KvDbCircle({x, y, 0}, {0, 0, 1}, 0.1 + i * 1e-6); break;
      case 2: e = new KvDbArc({x, y, 0}, {0, 0, 1}, 0.3, 0.1, 2.9); break;
      case 3: {
        auto* p = new KvDbPolyline;
        for (unsigned k = 0; k < 4; ++k) p->addVertexAt(k, {x + k * 0.2, y + (k % 2) * 0.3}, k == 1 ? 0.5 : 0.0);
        e = p;
        break;
      }
      case 4: e = new KvDbText({x, y, 0}, korvtest::numbered("P", i).c_str(), 0.25, 0.1 * i); break;
      default: e = new KvDbBlockReference({x, y, 0}, part); break;
    }
    KvDbObjectId id = addTo(ms, e);
    if (id.isNull()) return false;
    if (i % 6 == 5 || i % 12 == 3) {
      KvDbEntity* w = nullptr;
      if (kvdbOpenObject(w, id, KvDb::kForWrite) != Kv::eOk) return false;
      if (auto* ref = KvDbBlockReference::cast(w)) {
        auto* attr = new KvDbAttribute;
        attr->setPosition({x, y + 0.5, 0});
        attr->setTextString(korvtest::numbered("A", i).c_str());
        attr->setTag("TAG");
        ref->appendAttribute(attr);
        attr->close();
      } else {
        KvRbChain x(kvutBuildList(1001, "KORV", 1000, "kept", 1040, 2.5, 1070, 7, RTNONE));
        w->setXData(x.get());
        w->setColorIndex(3);
      }
      w->close();
    }
  }
  for (int kind = 0; kind < 2; ++kind) {
    KvDbPolylineBase* pl = kind == 0 ? static_cast<KvDbPolylineBase*>(new KvDb2dPolyline)
                                     : static_cast<KvDbPolylineBase*>(new KvDb3dPolyline);
    KvDbObjectId id = addTo(ms, pl);
    if (kvdbOpenObject(pl, id, KvDb::kForWrite) != Kv::eOk) return false;
    for (int k = 0; k < 5; ++k) {
      KvGePoint3d p(k * 1.5, k % 2 ? 1.0 : 0.0, kind == 0 ? 0.0 : k * 0.25);
      KvDbVertex* v = kind == 0 ? static_cast<KvDbVertex*>(new KvDb2dVertex(p, k == 2 ? 0.4 : 0.0))
                                : static_cast<KvDbVertex*>(new KvDb3dPolylineVertex(p));
      pl->appendVertex(v);
      v->close();
    }
    pl->close();
  }
  return true;
}

}  // namespace

TEST(DxfSavedBytes, DrawingsOfTheTreeAndMadeOnesSaveAsBefore) {
  std::map<std::string, Recorded> table = recorded();
  ASSERT_FALSE(table.empty()) << "tests/data/dxf/saved_checksums.txt is missing";
  KvDbDatabase db;
  ASSERT_TRUE(makeDrawing(db));
  std::string made, error;
  ASSERT_TRUE(kvdxfWriteText(&db, made, error)) << error;
  EXPECT_EQ(hex(checksum(made)), hex(table["made:class-interface"].output));
  EXPECT_EQ(hex(checksum(saved(made))), hex(table["made:class-interface-reread"].output));
  EXPECT_GE(compareFiles("tests/", std::string(KORV_SOURCE_DIR) + "/tests/"), 4u);
  EXPECT_GE(compareFiles("examples/", std::string(KORV_SOURCE_DIR) + "/examples/"), 1u);
}

TEST(DxfSavedBytes, DrawingsOfAnotherProgramSaveAsBefore) {
  if (compareFiles("librecad:", "/usr/share/librecad/") == 0) GTEST_SKIP() << "librecad-data is not installed";
}
