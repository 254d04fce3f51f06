// Drawing files: round trips of drawings made by other programs, what ezdxf reads from our
// output, module objects that file no DXF data, and malformed files.
#include "korvane/db/dxffile/dxf_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_dimensions.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kSample = std::string(KORV_TEST_DATA) + "/dxf/sample_kinds.dxf";
const std::string kScriptDir = std::string(KORV_SOURCE_DIR) + "/tests/platform/korvane/db/dxffile";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path scratchDir(const char* name) {
  fs::path d = fs::temp_directory_path() / ("kvdxf_" + std::string(name) + "_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

bool haveEzdxf() {
  return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0;
}

// Runs the ezdxf comparison on (original, written) pairs; empty when ezdxf reads every written
// file as it reads its original and its audit finds no error, else the differences.
std::string ezdxfDifferences(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string cmd = "/usr/bin/python3 " + kScriptDir + "/ezdxf_summary.py --compare";
  for (const auto& [a, b] : pairs) cmd += " '" + a + "' '" + b + "'";
  cmd += " 2>&1";
  std::string out;
  int rc = korvtest::runProgram(cmd, &out);
  if (rc == -1) return "cannot run python";
  return rc == 0 ? std::string() : out.empty() ? "comparison failed" : out;
}

// Reads text, writes it back; the written text, or "" with the error.
std::string rewrite(const std::string& text, std::string& error) {
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(text, error);
  if (!db) return "";
  std::string out;
  if (!kvdxfWriteText(db.get(), out, error)) return "";
  return out;
}

// Where two file texts first differ ("line N: ..."), empty when they are equal.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (size_t n = 1;; ++n) {
    bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
    if (ea && eb) return "";
    if (ea != eb || la != lb)
      return "line " + std::to_string(n) + ": '" + (ea ? "<end>" : la) + "' != '" + (eb ? "<end>" : lb) + "'";
  }
}

size_t countEntities(KvDbDatabase* db) {
  size_t n = 0;
  for (KvDbObjectId id = db->firstEntity(); !id.isNull(); id = db->nextEntity(id)) ++n;
  return n;
}

KvDbObjectId lookup(KvDbDatabase* db, std::vector<std::string> path) {
  KvDbObjectId id = db->namedObjectsDictionaryId();
  for (const std::string& key : path) {
    KvDbDictionary* d = nullptr;
    if (kvdbOpenObject(d, id, KvDb::kForRead) != Kv::eOk) return {};
    KvDbObjectId next;
    d->getAt(key.c_str(), next);
    d->close();
    id = next;
  }
  return id;
}

TEST(DxfFile, SampleDrawingKeepsItsContentThroughARoundTrip) {
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(kSample, error);
  ASSERT_TRUE(db) << error;
  std::string first;
  ASSERT_TRUE(kvdxfWriteText(db.get(), first, error)) << error;
  std::string second = rewrite(first, error);
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_EQ(firstDifference(first, second), "") << "a second round trip changes the file";

  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(first, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(countEntities(back.get()), countEntities(db.get()));
  EXPECT_GE(countEntities(db.get()), 22u);
  EXPECT_EQ(back->handseed(), db->handseed());

  // The extended data of the marked line, group by group.
  KvDbObjectId lineId;
  for (KvDbObjectId id = back->firstEntity(); !id.isNull(); id = back->nextEntity(id)) {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForRead), Kv::eOk);
    if (!e->xDataFields().empty()) lineId = id;
    e->close();
  }
  ASSERT_FALSE(lineId.isNull());
  KvDbObject* line = nullptr;
  ASSERT_EQ(kvdbOpenKvDbObject(line, lineId, KvDb::kForRead), Kv::eOk);
  const KvDbFieldList& x = line->xDataFields();
  struct Want { int code; std::string text; double real; int32_t integer; };
  const Want want[] = {{1001, "KORVTEST", 0, 0}, {1000, "text \n with control", 0, 0}, {1002, "{", 0, 0},
                       {1070, "", 0, -5}, {1071, "", 0, 123456789}, {1040, "", 0.1, 0}, {1041, "", 2.5, 0},
                       {1042, "", 0.75, 0}, {1010, "", 1, 0}, {1011, "", 4, 0}, {1012, "", 7, 0}, {1013, "", 0, 0},
                       {1005, line->objectHandle().text(), 0, 0}, {1004, "", 0, 0}, {1003, "0", 0, 0},
                       {1002, "}", 0, 0}};
  ASSERT_EQ(x.size(), std::size(want));
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].code, want[i].code) << i;
    if (!want[i].text.empty()) {
      EXPECT_EQ(x[i].text, want[i].text) << i;
    }
    if (x[i].code >= 1040 && x[i].code <= 1042) {
      EXPECT_EQ(x[i].real[0], want[i].real) << i;
    }
    if (x[i].code >= 1070) {
      EXPECT_EQ(x[i].integer, want[i].integer) << i;
    }
  }
  EXPECT_EQ(x[8].point(), KvGePoint3d(1, 2, 3));
  EXPECT_EQ(x[13].bytes, (std::vector<unsigned char>{0x00, 0xff, 0x10}));
  KvDbObjectId xdict = line->extensionDictionary();
  line->close();

  // Its extension dictionary with an extension record.
  KvDbDictionary* d = nullptr;
  ASSERT_EQ(kvdbOpenObject(d, xdict, KvDb::kForRead), Kv::eOk);
  KvDbObjectId recId;
  EXPECT_EQ(d->getAt("KORV_NOTES", recId), Kv::eOk);
  d->close();
  KvDbXrecord* rec = nullptr;
  ASSERT_EQ(kvdbOpenObject(rec, recId, KvDb::kForRead), Kv::eOk);
  KvRbChain chain(rec->rbChain());
  rec->close();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->restype, 1);
  EXPECT_STREQ(chain->resval.str, "note");
  int n = 0;
  for (resbuf* r = chain.get(); r; r = r->next) ++n;
  EXPECT_EQ(n, 5);

  // A dictionary of our own in the named-object dictionary, texts outside ASCII.
  KvDbXrecord* settings = nullptr;
  ASSERT_EQ(kvdbOpenObject(settings, lookup(back.get(), {"KORVTEST_DATA", "SETTINGS"}), KvDb::kForRead), Kv::eOk);
  chain.reset(settings->rbChain());
  settings->close();
  ASSERT_NE(chain, nullptr);
  EXPECT_STREQ(chain->resval.str, "Ünïcode");
  bool foundText = false;
  for (KvDbObjectId id = back->firstEntity(); !id.isNull(); id = back->nextEntity(id)) {
    KvDbText* t = nullptr;
    if (kvdbOpenObject(t, id, KvDb::kForRead) != Kv::eOk) continue;
    foundText |= std::string(t->textString()) == "Grüße € 😀";
    t->close();
  }
  EXPECT_TRUE(foundText);
}

TEST(DxfFile, EzdxfReadsOurOutputAsItReadsTheOriginal) {
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  fs::path dir = scratchDir("ezdxf");
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(kSample, error);
  ASSERT_TRUE(db) << error;
  std::string out = (dir / "sample_out.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(db.get(), out, error)) << error;
  EXPECT_EQ(ezdxfDifferences({{kSample, out}}), "");

  // A drawing made here (not read from a file) passes ezdxf's audit with what it holds.
  KvDbDatabase made;
  KvDbBlockTableRecord* ms = nullptr;
  ASSERT_EQ(kvdbOpenObject(ms, made.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* poly = new KvDbPolyline;
  poly->addVertexAt(0, {0, 0}, 0.5);
  poly->addVertexAt(1, {2, 1});
  std::vector<KvDbEntity*> ents = {new KvDbLine({0, 0, 0}, {1, 1, 0}), new KvDbCircle({1, 1, 0}, {0, 0, 1}, 2),
                                   poly, new KvDbText({0, 0, 0}, "Grüße", 1.0, 0.0)};
  for (KvDbEntity* e : ents) {
    ASSERT_EQ(ms->appendKvDbEntity(e), Kv::eOk);
    e->close();
  }
  ms->close();
  std::string madePath = (dir / "made.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(&made, madePath, error)) << error;
  std::string cmd = "/usr/bin/python3 " + kScriptDir + "/ezdxf_summary.py --audit '" + madePath + "' 2>&1";
  std::string report;
  int rc = korvtest::runProgram(cmd, &report);
  ASSERT_NE(rc, -1);
  EXPECT_EQ(rc, 0) << report;
  EXPECT_NE(report.find("\"model\": [\"LINE\", \"CIRCLE\", \"LWPOLYLINE\", \"TEXT\"]"), std::string::npos) << report;
  fs::remove_all(dir);
}

// The part drawings of another program (GPL data, installed by scripts/setup, not copied
// here): a deterministic sample of them round-trips, and ezdxf reads part of that sample from
// our output as it reads the originals.
TEST(DxfFile, PartDrawingsOfAnotherProgramRoundTrip) {
  const fs::path root = "/usr/share/librecad/library";
  std::vector<std::string> files;
  if (fs::exists(root))
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().extension() == ".dxf") files.push_back(e.path().string());
  if (files.empty()) GTEST_SKIP() << "librecad-data is not installed";
  std::sort(files.begin(), files.end());
  fs::path dir = scratchDir("parts");
  std::vector<std::pair<std::string, std::string>> checked;
  size_t tried = 0;
  for (size_t i = 0; i < files.size(); i += 9) {
    ++tried;
    std::string error;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(files[i], error);
    ASSERT_TRUE(db) << error;
    std::string first;
    ASSERT_TRUE(kvdxfWriteText(db.get(), first, error)) << files[i] << ": " << error;
    std::unique_ptr<KvDbDatabase> back = kvdxfReadText(first, error);
    ASSERT_TRUE(back) << files[i] << ": " << error;
    EXPECT_EQ(countEntities(back.get()), countEntities(db.get())) << files[i];
    std::string second;
    ASSERT_TRUE(kvdxfWriteText(back.get(), second, error)) << error;
    EXPECT_EQ(firstDifference(first, second), "") << files[i] << ": a second round trip changes the file";
    if (tried % 4 == 1) {
      std::string out = (dir / ("part" + std::to_string(i) + ".dxf")).string();
      std::ofstream(out, std::ios::binary) << first;
      checked.emplace_back(files[i], out);
    }
  }
  if (haveEzdxf()) {
    EXPECT_EQ(ezdxfDifferences(checked), "");
  }
  fs::remove_all(dir);
}

// A module class that files its data through the binary filer only (its DXF output is empty),
// as drawing settings objects do.
class TestSettingsObj : public KvDbObject {
 public:
  static KvRxClass* s_class;
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  const char* dxfName() const override { return "KORVTESTSETTINGS"; }
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override {
    if (filer->filerType() != KvDb::kBagFiler) return Kv::eNotApplicable;
    return KvDbObject::dxfOutFields(filer);
  }
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler*) override { return Kv::eNotApplicable; }
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override {
    if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(filer)) return es;
    filer->writeInt16(version);
    filer->writeString(name.c_str());
    filer->writeDouble(scale);
    return filer->filerStatus();
  }
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override {
    if (Kv::ErrorStatus es = KvDbObject::dwgInFields(filer)) return es;
    int16_t v = 0;
    if (Kv::ErrorStatus es = filer->readInt16(&v)) return es;
    if (v > 1) {
      filer->setFilerStatus(Kv::eMakeMeProxy);
      return Kv::eMakeMeProxy;
    }
    version = v;
    filer->readString(&name);
    filer->readDouble(&scale);
    return filer->filerStatus();
  }
  int16_t version = 1;
  std::string name;
  double scale = 0;
};
KvRxClass* TestSettingsObj::s_class = nullptr;

void registerSettingsClass() {
  KvDbObject::desc();  // host classes register on first use; the parent must be known by name
  TestSettingsObj::s_class = kvrxNewClass("TestSettingsObj", "KvDbObject",
                                          []() -> KvRxObject* { return new TestSettingsObj; },
                                          "KORVTESTSETTINGS", "KorvTest|settings", 25, 2, 0);
}

TEST(DxfFile, ModuleObjectsWithoutDxfDataSurviveSaveAndReopen) {
  registerSettingsClass();
  ASSERT_NE(TestSettingsObj::s_class, nullptr);
  std::string text, error;
  {
    KvDbDatabase db;
    KvDbDictionary* nod = nullptr;
    ASSERT_EQ(kvdbOpenObject(nod, db.namedObjectsDictionaryId(), KvDb::kForWrite), Kv::eOk);
    for (int16_t version : {1, 2}) {
      auto* obj = new TestSettingsObj;
      obj->version = version;
      obj->name = version == 1 ? "DWGSETTINGS" : "FUTURE";
      obj->scale = 0.1 * 3;
      KvDbObjectId id;
      ASSERT_EQ(nod->setAt(version == 1 ? "KORVTEST_SETTINGS" : "KORVTEST_FUTURE", obj, id), Kv::eOk);
      obj->close();
    }
    nod->close();
    ASSERT_TRUE(kvdxfWriteText(&db, text, error)) << error;
  }
  EXPECT_NE(text.find("KorvObjectStream"), std::string::npos);
  EXPECT_NE(text.find("KORVTESTSETTINGS\n  2\nTestSettingsObj"), std::string::npos) << "no CLASS entry";

  auto check = [&](KvDbDatabase* db, bool proxied) {
    KvDbObject* obj = nullptr;
    ASSERT_EQ(kvdbOpenKvDbObject(obj, lookup(db, {"KORVTEST_SETTINGS"}), KvDb::kForRead), Kv::eOk);
    if (proxied) {
      EXPECT_NE(KvDbGenericObject::cast(obj), nullptr);
    } else if (auto* s = dynamic_cast<TestSettingsObj*>(obj)) {
      EXPECT_EQ(s->name, "DWGSETTINGS");
      EXPECT_EQ(s->scale, 0.1 * 3);
    } else {
      ADD_FAILURE() << "not read back as its class";
    }
    obj->close();
    // A newer version of the class is kept as a proxy.
    ASSERT_EQ(kvdbOpenKvDbObject(obj, lookup(db, {"KORVTEST_FUTURE"}), KvDb::kForRead), Kv::eOk);
    EXPECT_NE(KvDbGenericObject::cast(obj), nullptr);
    EXPECT_EQ(std::string(obj->dxfName()), "KORVTESTSETTINGS");
    obj->close();
  };
  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(text, error);
  ASSERT_TRUE(back) << error;
  check(back.get(), false);

  // Without the module its objects load as proxies and are written back unchanged, so the
  // module finds them again later.
  ASSERT_TRUE(kvrxDeleteClass(TestSettingsObj::s_class));
  std::unique_ptr<KvDbDatabase> without = kvdxfReadText(text, error);
  ASSERT_TRUE(without) << error;
  check(without.get(), true);
  std::string again;
  ASSERT_TRUE(kvdxfWriteText(without.get(), again, error)) << error;
  registerSettingsClass();
  std::unique_ptr<KvDbDatabase> restored = kvdxfReadText(again, error);
  ASSERT_TRUE(restored) << error;
  check(restored.get(), false);
  kvrxDeleteClass(TestSettingsObj::s_class);
}

// A small file without tables or objects (as the oldest files are), with a placeholder.
std::string minimalFile(const std::string& entities) {
  return "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

TEST(DxfFile, MinimalAndLegacyFilesLoad) {
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(
      minimalFile("  0\nLINE\n  8\n0\n 10\n1\n 20\n2\n 30\n0\n 11\n4\n 21\n5\n 31\n0\n"), error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(countEntities(db.get()), 1u);
  std::string out;
  ASSERT_TRUE(kvdxfWriteText(db.get(), out, error)) << error;
  EXPECT_EQ(firstDifference(rewrite(out, error), out), "") << error;

  // An older file in a code page of its own.
  std::string legacy;
  legacy = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$DWGCODEPAGE\n  3\nANSI_1251\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nENTITIES\n  0\nTEXT\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n  1\n\xC4\xE0 \\U+00E9\n"
           "  0\nENDSEC\n  0\nEOF\n";
  db = kvdxfReadText(legacy, error);
  ASSERT_TRUE(db) << error;
  KvDbText* t = nullptr;
  ASSERT_EQ(kvdbOpenObject(t, db->firstEntity(), KvDb::kForRead), Kv::eOk);
  EXPECT_STREQ(t->textString(), "Да é");
  t->close();
}

// A block's flags are written on its BLOCK entity and answered by its record: a reopened
// drawing keeps its anonymous blocks anonymous and its external references external.
TEST(DxfFile, BlockFlagsSurviveSaveAndReopen) {
  const std::vector<std::pair<const char*, int16_t>> blocks = {
      {"PLAIN", 0}, {"*U7", 1}, {"WITH_ATTRIBUTES", 2}, {"PART", 4 | 32}, {"OVERLAY", 4 | 8}};
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(minimalFile(""), error);
  ASSERT_TRUE(db) << error;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    ASSERT_EQ(table.openStatus(), Kv::eOk);
    for (const auto& [name, flags] : blocks) {
      auto* btr = new KvDbBlockTableRecord;
      btr->setName(name);
      btr->setFlags(flags);
      KvDbObjectId id;
      ASSERT_EQ(table->add(id, btr), Kv::eOk);
      if (flags & 4) btr->setPathName("/parts/part.dxf");
      btr->close();
    }
  }
  std::string out;
  ASSERT_TRUE(kvdxfWriteText(db.get(), out, error)) << error;
  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(out, error);
  ASSERT_TRUE(back) << error;
  KvDbObjectPointer<KvDbBlockTable> table(back->blockTableId(), KvDb::kForRead);
  ASSERT_EQ(table.openStatus(), Kv::eOk);
  for (const auto& [name, flags] : blocks) {
    KvDbObjectId id;
    ASSERT_EQ(table->getAt(name, id), Kv::eOk) << name;
    KvDbObjectPointer<KvDbBlockTableRecord> btr(id, KvDb::kForRead);
    ASSERT_EQ(btr.openStatus(), Kv::eOk) << name;
    EXPECT_EQ(btr->flags(), flags) << name;
    EXPECT_EQ(btr->isAnonymous(), (flags & 1) != 0) << name;
    EXPECT_EQ(btr->isFromExternalReference(), (flags & 4) != 0) << name;
    EXPECT_STREQ(btr->pathName(), flags & 4 ? "/parts/part.dxf" : "") << name;
  }
  // And written again as read.
  std::string again;
  ASSERT_TRUE(kvdxfWriteText(back.get(), again, error)) << error;
  EXPECT_EQ(firstDifference(again, out), "");
}

// What the host does not model (kinds it does not know, sections such as the preview image)
// is written back as it was read, and stays with its drawing only.
TEST(DxfFile, UnmodelledKindsAndSectionsAreWrittenBack) {
  const std::string shape = "  0\nACME_SHAPE\n  5\n2A\n100\nAcDbEntity\n  8\n0\n100\nAcmeShape\n 70\n3\n"
                            " 10\n1.5\n 20\n2.5\n 30\n0.0\n  1\nkept as read\n 40\n0.125\n";
  const std::string thumbnail = "  0\nSECTION\n  2\nTHUMBNAILIMAGE\n 90\n3\n310\nABCDEF\n  0\nENDSEC\n";
  std::string text = "  0\nSECTION\n  2\nENTITIES\n" + shape + "  0\nENDSEC\n" + thumbnail + "  0\nEOF\n";
  std::string error, out;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(text, error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(kvdxfWriteText(db.get(), out, error)) << error;
  EXPECT_NE(out.find(thumbnail), std::string::npos) << out;
  size_t at = out.find("ACME_SHAPE");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(out.find("100\nAcmeShape\n 70\n3\n 10\n1.5\n 20\n2.5\n 30\n0.0\n  1\nkept as read\n 40\n0.125\n", at),
            std::string::npos)
      << out.substr(at, 300);
  KvDbDatabase fresh;
  std::string freshText;
  ASSERT_TRUE(kvdxfWriteText(&fresh, freshText, error)) << error;
  EXPECT_EQ(freshText.find("THUMBNAILIMAGE"), std::string::npos);
}

TEST(DxfFile, MalformedFilesGiveLineNumberedErrors) {
  const std::string line = "  0\nLINE\n  5\n1F\n  8\n0\n 10\n1\n 20\n2\n 30\n0\n 11\n4\n 21\n5\n 31\n0\n";
  struct Case { const char* what; std::string text; const char* error; };
  const Case cases[] = {
      {"bad number", minimalFile("  0\nLINE\n  8\n0\n 10\n1.2.3\n 20\n2\n 11\n4\n 21\n5\n"),
       "line 10: invalid real number '1.2.3' for group code 10"},
      {"missing EOF", "  0\nSECTION\n  2\nENTITIES\n" + line + "  0\nENDSEC\n", "line 25: unexpected end of file, 0 EOF missing"},
      {"truncated", "  0\nSECTION\n  2\nENTITIES\n" + line.substr(0, 40), "line 17: unexpected end of file in LINE"},
      {"no section", "  8\n0\n  0\nEOF\n", "line 1: group code 8 outside a section"},
      {"point without Y", minimalFile("  0\nLINE\n  8\n0\n 10\n1\n 11\n4\n 21\n5\n"), "line 9: group code 10 is not followed by its Y value"},
      {"vertices without end", minimalFile("  0\nPOLYLINE\n  8\n0\n 66\n1\n 10\n0\n 20\n0\n  0\nVERTEX\n  8\n0\n 10\n1\n 20\n1\n"),
       "line 24: SEQEND missing after the VERTEX entities of POLYLINE"},
      {"entity among objects", "  0\nSECTION\n  2\nOBJECTS\n" + line + "  0\nENDSEC\n  0\nEOF\n", "line 6: LINE is an entity outside an entity section"},
      {"binary chunk", minimalFile("  0\nLINE\n  8\n0\n310\nABC\n"), "line 10: invalid binary chunk 'ABC' for group code 310"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadText(c.text, error);
    EXPECT_FALSE(db) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << c.what << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(kvdxfReadFile("/nonexistent/drawing.dxf", error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Handles of a file: those the file gives are kept; objects without one get theirs above every
// handle of the file and its $HANDSEED, whatever their place in the file; a handle the file
// gives twice is mended with a warning, not a refusal.
TEST(DxfFile, HandlesOfTheFileAreKeptAndTheRestComeAboveThem) {
  auto line = [](const char* handle) {
    return std::string("  0\nLINE\n") + (handle ? std::string("  5\n") + handle + "\n" : "") +
           "  8\n0\n 10\n1\n 20\n2\n 30\n0\n 11\n4\n 21\n5\n 31\n0\n";
  };
  auto header = [](const char* seed) {
    return std::string("  0\nSECTION\n  2\nHEADER\n  9\n$HANDSEED\n  5\n") + seed + "\n  0\nENDSEC\n";
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<uint64_t> handles;  // of the entities, in file order; 0: a new one
    uint64_t floor;                 // new handles are at least this
    std::string warning;
  };
  // Lines of handles 100 to 300, and one without a handle after them.
  std::string many;
  std::vector<uint64_t> manyHandles;
  for (uint64_t h = 0x100; h <= 0x300; ++h) {
    many += line(KvDbHandle(h).text().c_str());
    manyHandles.push_back(h);
  }
  many += line(nullptr);
  manyHandles.push_back(0);
  const Case cases[] = {
      {"none before one", minimalFile(line(nullptr) + line("1") + line("2")), {0, 1, 2}, 3, ""},
      {"above the seed", header("100") + minimalFile(line(nullptr) + line("1")), {0, 1}, 0x100, ""},
      {"given twice", minimalFile(line("1F") + line("1F")), {0x1F, 0}, 0x20,
       "line 24: LINE (handle 1F): handle used twice, the object gets a new one"},
      {"largest handle", minimalFile(line(nullptr) + line("FFFFFFFFFFFFFFFF")), {0, 0xFFFFFFFFFFFFFFFF}, 1, ""},
      // The seed sizes the index of handles ahead: a seed far beyond what the file holds, and
      // one far below the handles the file gives.
      {"seed beyond the file", header("FFFFFFFFFFFFFFFF") + minimalFile(line("7") + line(nullptr)), {7, 0}, 1, ""},
      {"seed below the handles", header("2") + minimalFile(many), manyHandles, 0x301, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::vector<std::string> warnings;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadText(c.text, error, &warnings);
    ASSERT_TRUE(db) << error;
    std::vector<uint64_t> got;
    for (KvDbObjectId id = db->firstEntity(); !id.isNull(); id = db->nextEntity(id)) got.push_back(id.handle().value());
    ASSERT_EQ(got.size(), c.handles.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (c.handles[i]) EXPECT_EQ(got[i], c.handles[i]) << i;
      else EXPECT_GE(got[i], c.floor) << i;
    }
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>() : std::vector<std::string>{c.warning});
    // Every object of the drawing (the defaults the file lacked included) has a handle of its own.
    std::set<uint64_t> seen;
    for (KvDbObjectId id : db->allObjectIds()) {
      EXPECT_FALSE(id.handle().isNull());
      EXPECT_TRUE(seen.insert(id.handle().value()).second) << id.handle().text();
    }
    // A new object gets a fresh handle, and the drawing reads back with the same handles.
    KvDbObjectId added;
    auto* extra = new KvDbXrecord;
    ASSERT_EQ(db->addKvDbObject(added, extra), Kv::eOk);
    extra->close();
    EXPECT_EQ(seen.count(added.handle().value()), 0u);
    std::string out;
    ASSERT_TRUE(kvdxfWriteText(db.get(), out, error)) << error;
    std::unique_ptr<KvDbDatabase> back = kvdxfReadText(out, error, &warnings);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(warnings.empty());
    std::vector<uint64_t> again;
    for (KvDbObjectId id = back->firstEntity(); !id.isNull(); id = back->nextEntity(id)) again.push_back(id.handle().value());
    EXPECT_EQ(again, got);
  }
}

// A side drawing read from a file tells what the reader mended, as a document's drawing does.
TEST(DxfFile, ASideDrawingReadFromAFileSaysWhatWasMended) {
  const std::string line = "  0\nLINE\n  5\n1F\n  8\n0\n 10\n1\n 20\n2\n 30\n0\n 11\n4\n 21\n5\n 31\n0\n";
  const std::string path = ::testing::TempDir() + "korv_mended_side.dxf";
  std::ofstream(path) << minimalFile(line + line);
  KvDbDatabase* read = nullptr;
  ::testing::internal::CaptureStderr();
  Kv::ErrorStatus es = kvdbReadDwgFile(path.c_str(), read);
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::unique_ptr<KvDbDatabase> db(read);
  ASSERT_EQ(es, Kv::eOk);
  EXPECT_EQ(said, "korv: " + path + ": warning: line 24: LINE (handle 1F): handle used twice, the object gets a new one\n");
  fs::remove(path);
}

// The 64-bit integers of a drawing: its $REQUIREDVERSIONS and the groups of the extension
// record "KORV_WIDE" (empty when it has none).
std::vector<int64_t> wideIntegers(KvDbDatabase* db) {
  std::vector<int64_t> out;
  if (const resbuf* rb = db->headerVar("$REQUIREDVERSIONS")) {
    EXPECT_EQ(rb->restype, 160);
    out.push_back(rb->resval.i64);
  }
  KvDbObjectPointer<KvDbDictionary> nod(db->namedObjectsDictionaryId(), KvDb::kForRead);
  KvDbObjectId wide;
  if (nod && nod->getAt("KORV_WIDE", wide) == Kv::eOk) {
    KvDbObjectPointer<KvDbXrecord> rec(wide, KvDb::kForRead);
    EXPECT_TRUE(rec);
    KvRbChain chain(rec ? rec->rbChain() : nullptr);
    for (const resbuf* rb = chain.get(); rb; rb = rb->next)
      out.push_back(rb->restype >= 160 && rb->restype <= 169 ? rb->resval.i64 : rb->resval.i32);
  }
  return out;
}

// Drawings of every version ezdxf writes load without a warning, keep the handles the file
// gives (R12 files give them to some objects only, after others that have none), and ezdxf
// reads what we write back from them as it reads the originals. What we write opens again, with
// 64-bit integers (2013 format and later) exact to the last digit.
TEST(DxfFile, DrawingsOfEveryVersionLoad) {
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  fs::path dir = scratchDir("versions");
  std::string report;
  ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + kScriptDir + "/make_version_drawings.py '" + dir.string() + "' 2>&1", &report), 0)
      << report;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* version : {"R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"}) {
    SCOPED_TRACE(version);
    std::string path = (dir / (std::string(version) + ".dxf")).string();
    std::string error;
    std::vector<std::string> warnings;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error, &warnings);
    ASSERT_TRUE(db) << error;
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(countEntities(db.get()), 12u);  // with vertices, attributes and sequence ends
    // Each handle the file gives (group 5 of an object, 105 of a dimension style) names its
    // object.
    std::istringstream in(slurp(path));
    std::string code, value, object, previous;
    size_t given = 0;
    while (std::getline(in, code) && std::getline(in, value)) {
      int c = std::stoi(code);
      if (c == 0) object = value;
      if (c == 2 && previous == "SECTION") object = "";  // the header's $HANDSEED is no object's
      previous = c == 0 ? value : "";
      if (object.empty() || c != (object == "DIMSTYLE" ? 105 : 5)) continue;
      ++given;
      KvDbObjectId id = db->getIdForHandle(KvDbHandle(value.c_str()));
      EXPECT_TRUE(id.isResident()) << value;
    }
    EXPECT_GT(given, 10u);
    const std::vector<int64_t> wide = wideIntegers(db.get());
    if (std::string(version) == "R2013" || std::string(version) == "R2018") {
      EXPECT_EQ(wide, (std::vector<int64_t>{(int64_t{1} << 53) + 1, INT64_MAX, INT64_MIN, -(int64_t{1} << 53) - 3, 7}));
    }
    std::string out = (dir / (std::string(version) + "_out.dxf")).string();
    ASSERT_TRUE(kvdxfWriteFile(db.get(), out, error)) << error;
    std::unique_ptr<KvDbDatabase> back = kvdxfReadFile(out, error, &warnings);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(wideIntegers(back.get()), wide);
    pairs.emplace_back(path, out);
  }
  EXPECT_EQ(ezdxfDifferences(pairs), "");
  fs::remove_all(dir);
}

// A dimension off the XY plane keeps its text's middle in its own plane (group 11), as the
// format says: it reads back where it was, ezdxf finds it there, and its block's text stands on
// it. The drawing's Standard dimension style carries the host's variables and its text style.
TEST(DxfFile, DimensionTextsStandInTheDimensionsPlane) {
  fs::path dir = scratchDir("dimtext");
  const std::string path = (dir / "dims.dxf").string();
  KvGePoint3d where;
  {
    KvDbDatabase db;
    {
      KvDbObjectPointer<KvDbDimStyleTableRecord> standard(db.dimstyle(), KvDb::kForRead);
      ASSERT_TRUE(standard);
      EXPECT_EQ(standard->dimgap(), 0.625);
      EXPECT_EQ(standard->dimdec(), 2);
      EXPECT_EQ(standard->dimtxsty(), db.textStyleStandard());
      EXPECT_EQ(std::count_if(standard->tailFields().begin(), standard->tailFields().end(),
                              [](const KvDbField& f) { return f.code == 147 || f.code == 340; }),
                2);
    }
    // In the plane y = 5, seen from -y.
    auto* dim = new KvDbAlignedDimension({0, 5, 0}, {10, 5, 0}, {0, 5, 4});
    ASSERT_EQ(dim->setNormal({0, -1, 0}), Kv::eOk);
    KvDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    ASSERT_EQ(ms->appendKvDbEntity(id, dim), Kv::eOk);
    where = dim->textPosition();
    dim->close();
    ms->close();
    EXPECT_NEAR(where.y, 5, 1e-9);
    EXPECT_NEAR(where.x, 5, 1e-9);
    EXPECT_GT(where.z, 4);  // above the dimension line, in its plane
    std::string error;
    ASSERT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  }
  std::string error;
  std::unique_ptr<KvDbDatabase> back = kvdxfReadFile(path, error);
  ASSERT_TRUE(back) << error;
  KvDbObjectPointer<KvDbDimension> dim(back->firstEntity(), KvDb::kForRead);
  ASSERT_TRUE(dim);
  EXPECT_TRUE(dim->textPosition().isEqualTo(where, KvGeTol(1e-9, 1e-9)));
  if (haveEzdxf()) {
    std::string out;
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + kScriptDir + "/dimension_text.py '" + path + "' 2>&1", &out), 0)
        << out;
    char expected[128];
    std::snprintf(expected, sizeof expected, "%.6f %.6f %.6f | %.6f %.6f %.6f\n", where.x, where.y, where.z, where.x,
                  where.y, where.z);
    EXPECT_EQ(out, expected);
  }
  fs::remove_all(dir);
}

// Texts that are not in the encoding the file declares come in as UTF-8, with one warning for
// the drawing.
TEST(DxfFile, TextsInAnUnknownEncodingAreReadAsWindows1252) {
  auto file = [](const char* version, const char* codepage, const std::string& texts) {
    return std::string("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n") + version +
           "\n  9\n$DWGCODEPAGE\n  3\n" + codepage + "\n  0\nENDSEC\n" + minimalFile(texts);
  };
  auto text = [](const std::string& s) { return "  0\nTEXT\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n  1\n" + s + "\n"; };
  struct Case { const char* what; std::string text; const char* warning; };
  const Case cases[] = {
      {"unknown code page", file("AC1015", "ANSI_9999", text("Gr\xFC\xDF" "e") + text("\x80 5")),
       "texts in the unknown code page 'ANSI_9999' were read as Windows-1252"},
      {"not UTF-8", file("AC1027", "ANSI_1252", text("Gr\xFC\xDF" "e") + text("\x80 5")),
       "texts that are not valid UTF-8 were read as Windows-1252"},
      {"as declared", file("AC1027", "ANSI_1252", text("Grüße") + text("€ 5")), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::vector<std::string> warnings;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadText(c.text, error, &warnings);
    ASSERT_TRUE(db) << error;
    std::vector<std::string> texts;
    for (KvDbObjectId id = db->firstEntity(); !id.isNull(); id = db->nextEntity(id)) {
      KvDbObjectPointer<KvDbText> t(id, KvDb::kForRead);
      ASSERT_TRUE(t);
      texts.push_back(t->textString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Grüße", "€ 5"}));
    EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>());
  }
}

// A writer that ends HEADER early and goes on with its variables (CRLF lines and a leading 999
// comment, as such files come) is read with a warning, the later variables kept as the header's;
// a stray group after any other section is still refused.
TEST(DxfFile, HeaderVariablesAfterAnEarlyEndOfHeaderAreKept) {
  const std::string early =
      "999\r\nwriter 2.0\r\n  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n"
      "  0\r\nENDSEC\r\n  9\r\n$INSUNITS\r\n 70\r\n4\r\n  9\r\n$DIMASZ\r\n 40\r\n3.0\r\n  0\r\nENDSEC\r\n"
      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOINT\r\n  8\r\n0\r\n 10\r\n1\r\n 20\r\n2\r\n"
      "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(early, error, &warnings);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(warnings, std::vector<std::string>{"line 13: header variables after the end of HEADER, read as part of it"});
  const resbuf* units = db->headerVar("$INSUNITS");
  ASSERT_TRUE(units);
  EXPECT_EQ(units->resval.i16, 4);
  ASSERT_TRUE(db->headerVar("$DIMASZ"));
  EXPECT_EQ(countEntities(db.get()), 1u);

  std::string stray = minimalFile("");
  stray.insert(stray.find("  0\nEOF"), "  9\n$INSUNITS\n 70\n4\n");
  EXPECT_FALSE(kvdxfReadText(stray, error));
  EXPECT_NE(error.find("group code 9 outside a section"), std::string::npos) << error;
}

// Inputs that crashed the reader under fuzzing (tests/data/dxf/fuzz) are refused with a clear
// error.
TEST(DxfFile, FuzzFindingsAreRefusedClearly) {
  const std::map<std::string, std::string> expected = {
      {"dxf-block-error-after-free.dxf", "ENDBLK missing in block A_BLOCK_NAME_LONGER_THAN_A_SHORT_STRING"},
      {"dxf-layout-entry-not-a-dictionary.dxf", "the root dictionary's entry ACAD_LAYOUT is XRECORD, not a dictionary"},
  };
  size_t tried = 0;
  for (const auto& e : fs::directory_iterator(std::string(KORV_TEST_DATA) + "/dxf/fuzz")) {
    SCOPED_TRACE(e.path().filename().string());
    ++tried;
    std::string error;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(e.path().string(), error);
    if (db) {
      std::string out;
      EXPECT_TRUE(kvdxfWriteText(db.get(), out, error)) << error;
      continue;
    }
    EXPECT_NE(error.find(": line "), std::string::npos) << error;
    auto it = expected.find(e.path().filename().string());
    if (it != expected.end()) {
      EXPECT_NE(error.find(it->second), std::string::npos) << error;
    }
  }
  EXPECT_GE(tried, expected.size());
}

// Every prefix of a real file (cut at a line end) is refused with a line-numbered error and
// without a crash; the whole file loads.
TEST(DxfFile, EveryTruncationIsRefusedCleanly) {
  std::string text = slurp(kSample);
  ASSERT_FALSE(text.empty());
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ends.push_back(i + 1);
  size_t step = std::max<size_t>(1, ends.size() / 300);
  for (size_t k = 0; k + 1 < ends.size(); k += step) {
    std::string error;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadText(text.substr(0, ends[k]), error);
    EXPECT_FALSE(db) << "cut after line " << k + 1;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
  std::string error;
  EXPECT_TRUE(kvdxfReadText(text, error)) << error;
}

TEST(DxfFile, SavingReplacesTheFileAtomically) {
  fs::path dir = scratchDir("atomic");
  std::string error;
  KvDbDatabase db;
  std::string path = (dir / "new.dxf").string();
  ASSERT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  std::unique_ptr<KvDbDatabase> back = kvdxfReadFile(path, error);
  EXPECT_TRUE(back) << error;
  EXPECT_FALSE(kvdxfWriteFile(&db, (dir / "missing" / "x.dxf").string(), error));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  std::istringstream stream(slurp(path));
  EXPECT_TRUE(kvdxfReadStream(stream, error)) << error;
  fs::remove_all(dir);
}

}  // namespace
