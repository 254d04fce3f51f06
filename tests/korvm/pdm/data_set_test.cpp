// Data sets: entries in name order, the bracketed and stored chains both ways, malformed and deep
// chains, nested sets shared with the client, item; locators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvm/base/rb_list.h"
#include "korvm/pdm/pdm_data_set.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_locator.h"
#include "tests/support/chain_text.h"
#include "tests/support/editor_fixture.h"

namespace {

using korvtest::chainFromText;
using korvtest::textOfChain;
using Set = KvNvCOMPtr<KvNvPDMDataSetImpl>;

Set newSet() {
  Set s;
  s.assign(new KvNvPDMDataSetImpl);
  return s;
}

template <class T>
int32_t refsOf(T* p) {
  p->addRef();
  return p->release();
}

KvNvPDMValue text(const char* s) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMString;
  v.value.str = const_cast<char*>(s);
  return v;
}
KvNvPDMValue real(double d) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMReal;
  v.value.real = d;
  return v;
}
KvNvPDMValue shortValue(int16_t n) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMShort;
  v.value.i16 = n;
  return v;
}
KvNvPDMValue longValue(int32_t n) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMLong;
  v.value.i32 = n;
  return v;
}
KvNvPDMValue nested(KvNvPDMDataSet* s) {
  KvNvPDMValue v{};
  v.type = kKvNvPDMDataSet;
  v.dataSet = s;
  return v;
}

// The bracketed form as text; "failed" when the set does not convert.
std::string bracketed(KvNvPDMDataSetImpl* s) {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  if (!s->convert2Resbuf(&head, &tail)) return "failed";
  KvRbChain chain(head);
  EXPECT_EQ(tail, mvl_endlist(head));
  return textOfChain(chain.get());
}
std::string stored(KvNvPDMDataSetImpl* s) {
  KvRbChain chain(s->toXrecordChain());
  return chain ? textOfChain(chain.get()) : "failed";
}

// A stored chain of sets nested levels deep, each holding "n" and the next one, the innermost a
// text.
std::string deepChain(int levels) {
  std::string open, close;
  for (int i = 1; i < levels; ++i) {
    open += "302 { 302 { 300 n" + std::to_string(i) + " ";
    close += " 303 } 303 }";
  }
  return "90 0 " + open + "302 { 302 { 300 leaf 301 x 303 } 303 }" + close;
}

const char* kTree =
    "90 0 302 { 302 { 300 B 301 first 303 } 302 { 300 a 40 2.5 303 } 302 { 300 b 60 -3 303 } "
    "302 { 300 c 90 70000 303 } 302 { 300 d 302 { 302 { 300 x 301 inner 303 } 303 } 303 } 303 }";

}  // namespace

TEST(PdmDataSets, OneTextEntryMakesSixNodesAndTheStoredFormPutsNinetyInFront) {
  Set s = newSet();
  ASSERT_TRUE(s->set("a", text("x")));
  EXPECT_EQ(bracketed(s.get()), "302 { 302 { 300 a 301 x 303 } 303 }");
  EXPECT_EQ(stored(s.get()), "90 0 302 { 302 { 300 a 301 x 303 } 303 }");
}

TEST(PdmDataSets, EmptySetHasTheEmptyChainAndReadsBackEmpty) {
  Set s = newSet();
  KvRbChain before = chainFromText("1 x");
  resbuf* head = before.get();  // overwritten with null
  resbuf* tail = head;
  EXPECT_TRUE(s->convert2Resbuf(&head, &tail));
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
  EXPECT_EQ(stored(s.get()), "90 0");
  Set back = newSet();
  KvRbChain chain = chainFromText("90 0");
  EXPECT_TRUE(back->fromXrecordChain(chain.get()));
  EXPECT_TRUE(back->isEmpty());
  EXPECT_TRUE(back->fromXrecordChain(nullptr));
  EXPECT_TRUE(back->convertFromResbuf(nullptr, nullptr));
}

TEST(PdmDataSets, EveryKindConvertsInNameOrderAndReadsBackAsTheSameTree) {
  Set inner = newSet();
  inner->set("x", text("inner"));
  Set s = newSet();
  // Given out of order: B sorts before a (bytes, case-sensitive).
  s->set("d", nested(inner.get()));
  s->set("c", longValue(70000));
  s->set("b", shortValue(-3));
  s->set("a", real(2.5));
  s->set("B", text("first"));
  EXPECT_EQ(stored(s.get()), kTree);

  Set back = newSet();
  KvRbChain chain = chainFromText(kTree);
  ASSERT_TRUE(back->fromXrecordChain(chain.get()));
  EXPECT_EQ(stored(back.get()), kTree);
  KvNvPDMValue v{};
  ASSERT_TRUE(back->get("c", v));
  EXPECT_EQ(v.type, kKvNvPDMLong);
  EXPECT_EQ(v.value.i32, 70000);
  ASSERT_TRUE(back->get("d", v));
  ASSERT_EQ(v.type, kKvNvPDMDataSet);
  KvNvPDMValue x{};
  ASSERT_TRUE(v.dataSet->get("x", x));
  EXPECT_STREQ(x.value.str, "inner");
}

TEST(PdmDataSets, MalformedChainsFailWithErrorMinusOne) {
  struct Case {
    const char* what;
    const char* chain;  // the bracketed form, read up to its last node
  } cases[] = {
      {"no closing brace", "302 { 302 { 300 a 301 x 303 }"},
      {"two closings in a row", "302 { 302 { 300 a 301 x 303 } 303 } 303 }"},
      {"a value without its name", "302 { 302 { 301 x 303 } 303 }"},
      {"a name without its value", "302 { 302 { 300 a 303 } 303 }"},
      {"not opened", "300 a 302 { 303 }"},
      {"an entry not opened", "302 { 300 a 301 x 303 } 303 }"},
      {"a value of another kind", "302 { 302 { 300 a 10 0 303 } 303 }"},
      {"two values", "302 { 302 { 300 a 301 x 301 y 303 } 303 }"},
      {"an empty nested set", "302 { 302 { 300 a 302 { 303 } 303 } 303 }"},
      {"a nested set not closed", "302 { 302 { 300 a 302 { 302 { 300 b 301 y 303 } 303 } 303 }"},
      {"an opening alone", "302 {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvRbChain chain = chainFromText(c.chain);
    Set s = newSet();
    EXPECT_FALSE(s->convertFromResbuf(chain.get(), mvl_endlist(chain.get())));
    EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  }
  // The end node not in the chain at all: the chain ends first.
  KvRbChain chain = chainFromText("302 { 302 { 300 a 301 x 303 } 303 }");
  KvRbChain elsewhere = chainFromText("303 }");
  Set s = newSet();
  EXPECT_FALSE(s->convertFromResbuf(chain.get(), elsewhere.get()));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);

  // Values read before the fault stay.
  KvRbChain partial = chainFromText("302 { 302 { 300 a 301 x 303 } 302 { 300 b 303 } 303 }");
  EXPECT_FALSE(s->convertFromResbuf(partial.get(), mvl_endlist(partial.get())));
  EXPECT_EQ(s->count(), 1);

  // The stored form starts with 90 0.
  KvRbChain wrongStart = chainFromText("90 1 302 { 302 { 300 a 301 x 303 } 303 }");
  EXPECT_FALSE(s->fromXrecordChain(wrongStart.get()));
  KvRbChain noStart = chainFromText("302 { 302 { 300 a 301 x 303 } 303 }");
  EXPECT_FALSE(s->fromXrecordChain(noStart.get()));
}

TEST(PdmDataSets, TreesNestAtMostSixtyFourSetsDeep) {
  for (int levels : {1, 2, 64}) {
    KvRbChain chain = chainFromText(deepChain(levels));
    Set s = newSet();
    ASSERT_TRUE(s->fromXrecordChain(chain.get())) << levels;
    EXPECT_EQ(stored(s.get()), deepChain(levels));
  }
  KvRbChain tooDeep = chainFromText(deepChain(65));
  Set s = newSet();
  EXPECT_FALSE(s->fromXrecordChain(tooDeep.get()));
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  KvRbChain farTooDeep = chainFromText(deepChain(5000));
  EXPECT_FALSE(s->fromXrecordChain(farTooDeep.get()));

  // A client's tree too deep, or one that holds itself, does not convert either.
  Set top = newSet();
  KvNvPDMDataSetImpl* level = top.get();
  std::vector<Set> sets;
  for (int i = 0; i < 64; ++i) {
    sets.push_back(newSet());
    level->set("n", nested(sets.back().get()));
    level = sets.back().get();
  }
  level->set("leaf", text("x"));
  EXPECT_EQ(bracketed(top.get()), "failed");
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  Set loop = newSet();
  loop->set("self", nested(loop.get()));
  EXPECT_EQ(stored(loop.get()), "failed");
}

TEST(PdmDataSets, ValuesThatCannotBeWrittenFailTheConversion) {
  Set empty = newSet();
  Set s = newSet();
  s->set("a", nested(empty.get()));
  EXPECT_EQ(bracketed(s.get()), "failed");  // an empty nested set has no bracketed form
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
  Set odd = newSet();
  KvNvPDMValue point{};
  point.type = 5009;
  odd->set("p", point);
  EXPECT_EQ(stored(odd.get()), "failed");
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
}

TEST(PdmDataSets, ItemWalksInNameOrderAndWarnsOutsideTheSet) {
  Set s = newSet();
  for (const char* n : {"c", "a", "B"}) s->set(n, text(n));
  MvString name;
  KvNvPDMValue v{};
  for (int32_t index : {3, -1}) {
    EXPECT_FALSE(s->item(index, name, v)) << index;
    EXPECT_EQ(KvNvPDMError::lastWarning(), kKvNvPDMInternalError);
    EXPECT_EQ(KvNvPDMError::lastError(), 0);
  }
  ASSERT_TRUE(s->item(0, name, v));
  EXPECT_EQ(name, "B");
  EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
  // Walking on, backwards, and after the set changed.
  ASSERT_TRUE(s->item(2, name, v));
  EXPECT_EQ(name, "c");
  ASSERT_TRUE(s->item(1, name, v));
  EXPECT_EQ(name, "a");
  s->set("b", text("b"));
  ASSERT_TRUE(s->item(2, name, v));
  EXPECT_EQ(name, "b");
  s->remove("B");
  ASSERT_TRUE(s->item(2, name, v));
  EXPECT_EQ(name, "c");
  EXPECT_STREQ(v.value.str, "c");
}

TEST(PdmDataSets, SetCopiesTextsAndReplacesAnEntryWhole) {
  Set s = newSet();
  char source[] = "copied";
  s->set("a", text(source));
  source[0] = 'X';
  KvNvPDMValue first{}, again{};
  ASSERT_TRUE(s->get("a", first));
  EXPECT_STREQ(first.value.str, "copied");
  ASSERT_TRUE(s->get("a", again));
  EXPECT_EQ(first.value.str, again.value.str);  // the set's own text, lent
  s->set("a", text("replaced"));                 // the old copy is freed (the sanitizer checks)
  s->set("a", text(nullptr));                    // a null text stays null, writes as ""
  ASSERT_TRUE(s->get("a", first));
  EXPECT_EQ(first.value.str, nullptr);
  EXPECT_EQ(bracketed(s.get()), "302 { 302 { 300 a 301 \"\" 303 } 303 }");

  // Replacing a nested set drops its link: when it goes later, the entry is not touched.
  Set child = newSet();
  child->set("x", text("y"));
  s->set("n", nested(child.get()));
  s->set("n", longValue(5));
  child.assign(nullptr);
  EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
  ASSERT_TRUE(s->get("n", first));
  EXPECT_EQ(first.value.i32, 5);

  // Only data sets of this interface nest.
  struct Foreign : KvNvPDMDataSet {
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t count() override { return 0; }
    bool get(const MvString&, KvNvPDMValue&) override { return false; }
    bool set(const MvString&, const KvNvPDMValue&) override { return false; }
    bool isEmpty() override { return true; }
    bool remove(const MvString&) override { return false; }
    void removeAll() override {}
    bool item(int32_t, MvString&, KvNvPDMValue&) override { return false; }
  } foreign;
  EXPECT_FALSE(s->set("f", nested(&foreign)));
  EXPECT_FALSE(s->get("f", first));
  EXPECT_TRUE(s->remove("n"));
  EXPECT_FALSE(s->remove("n"));
}

TEST(PdmDataSets, NestedSetReadFromAChainGoesWithItsParentUnlessTheClientKeepsIt) {
  KvRbChain chain = chainFromText(kTree);
  KvNvPDMDataSet* kept = nullptr;
  {
    Set parent = newSet();
    ASSERT_TRUE(parent->fromXrecordChain(chain.get()));
    KvNvPDMValue v{};
    ASSERT_TRUE(parent->get("d", v));
    kept = v.dataSet;
    EXPECT_EQ(refsOf(kept), 1);  // the parent's reference
    kept->addRef();
  }
  // The client's reference keeps it, and it no longer knows the parent that went.
  EXPECT_EQ(refsOf(kept), 1);
  KvNvPDMValue x{};
  ASSERT_TRUE(kept->get("x", x));
  EXPECT_STREQ(x.value.str, "inner");
  EXPECT_EQ(kept->release(), 0);

  // Not kept, it goes with the parent (the leak checker sees nothing left).
  Set parent = newSet();
  ASSERT_TRUE(parent->fromXrecordChain(chain.get()));
}

TEST(PdmDataSets, ClientStoredSetThatGoesLeavesANullEntryAndAWarning) {
  Set parent = newSet();
  Set child = newSet();
  child->set("x", text("y"));
  parent->set("n", nested(child.get()));
  EXPECT_EQ(refsOf(child.get()), 1);  // no reference added
  child.assign(nullptr);
  EXPECT_EQ(KvNvPDMError::lastWarning(), kKvNvPDMInternalError);
  KvNvPDMValue v{};
  ASSERT_TRUE(parent->get("n", v));
  EXPECT_EQ(v.type, kKvNvPDMDataSet);
  EXPECT_EQ(v.dataSet, nullptr);
  // Writing the set then fails instead of following the null set.
  EXPECT_EQ(stored(parent.get()), "failed");
  EXPECT_EQ(KvNvPDMError::lastError(), kKvNvPDMInternalError);
}

TEST(PdmDataSets, RemoveAllLeavesANestedSetAliveWithoutItsParent) {
  Set child = newSet();
  child->set("x", text("y"));
  {
    Set parent = newSet();
    parent->set("n", nested(child.get()));
    parent->set("m", nested(child.get()));  // one set under two names
    parent->removeAll();
    EXPECT_TRUE(parent->isEmpty());
  }
  EXPECT_EQ(child->count(), 1);
  // A parent that goes first is forgotten too.
  {
    Set parent = newSet();
    parent->set("n", nested(child.get()));
  }
  child.assign(nullptr);  // tells no parent
  EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
}

TEST(PdmDataSets, StoredChainsOfTheTestsSeedTheFuzzTarget) {
  // nested, empty and deep stored chains, as the sets write them.
  Set empty = newSet();
  Set tree = newSet();
  KvRbChain chain = chainFromText(kTree);
  ASSERT_TRUE(tree->fromXrecordChain(chain.get()));
  Set deep = newSet();
  KvRbChain deepStored = chainFromText(deepChain(64));
  ASSERT_TRUE(deep->fromXrecordChain(deepStored.get()));
  const std::pair<const char*, std::string> seeds[] = {
      {"empty.txt", stored(empty.get())}, {"nested.txt", stored(tree.get())}, {"deep.txt", stored(deep.get())}};
  std::filesystem::path folder = std::filesystem::path(KORV_SOURCE_DIR) / "fuzz/seeds/pdm";
  // KORV_WRITE_FUZZ_SEEDS=1 writes them anew.
  if (const char* write = std::getenv("KORV_WRITE_FUZZ_SEEDS"); write && *write == '1') {
    std::filesystem::create_directories(folder);
    for (const auto& [file, text] : seeds) std::ofstream(folder / file) << text << "\n";
  }
  for (const auto& [file, text] : seeds) {
    std::ifstream in(folder / file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), text + "\n") << file;
  }
}

using PdmLocator = EditorTest;

TEST_F(PdmLocator, StandsInTheUcsAtItsPositionScaledFromTheRight) {
  // A coordinate system turned 90 degrees about z, its origin elsewhere.
  KvDbUcsState ucs;
  ucs.origin = KvGePoint3d(7, 8, 0);
  ucs.xAxis = KvGeVector3d(0, 1, 0);
  ucs.yAxis = KvGeVector3d(-1, 0, 0);
  ASSERT_EQ(doc->database()->setSpaceUcs(false, ucs), Kv::eOk);
  KvNvCOMPtr<KvNvPDMLocatorImpl> loc;
  loc.assign(new KvNvPDMLocatorImpl(KvGePoint3d(1, 2, 3), 2.0));
  KvNvPDMVector t = loc->translation();
  EXPECT_DOUBLE_EQ(t.x, 1);
  EXPECT_DOUBLE_EQ(t.y, 2);
  EXPECT_DOUBLE_EQ(t.z, 3);
  EXPECT_DOUBLE_EQ(loc->scale(), 2.0);
  double m[4][4];
  loc->getMatrix(m);
  EXPECT_NEAR(m[1][0], 2.0, 1e-12);  // the x axis turned onto y, scaled
  EXPECT_NEAR(m[0][1], -2.0, 1e-12);
  loc->scaleBy(1.5);
  EXPECT_DOUBLE_EQ(loc->scale(), 3.0);
  EXPECT_DOUBLE_EQ(loc->translation().x, 1);  // scaling from the right keeps the position
  loc->setTranslation({4, 5, 6});
  EXPECT_DOUBLE_EQ(loc->translation().z, 6);
  double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  loc->setMatrix(identity);
  EXPECT_EQ(loc->matrix(), KvGeMatrix3d::kIdentity);
}
