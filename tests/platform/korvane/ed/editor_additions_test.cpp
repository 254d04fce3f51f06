// CHPROP's layer option (a polyline's vertices follow, locked layers are left alone) and its
// colour and linetype options, LAYER's options on the layers their patterns match, VIEWDIR in
// the user system, the transaction manager's graphics flush requests, and the work set of a long
// transaction.
#include <cmath>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/long_transactions.h"
#include "tests/support/editor_fixture.h"

namespace {

using EditorAdditions = EditorTest;

std::string layerOf(const kds_name ent) {
  KvRbChain list(kvdbEntGet(ent));
  std::string out;
  for (const resbuf* rb = list.get(); rb; rb = rb->next)
    if (rb->restype == 8) out = rb->resval.str;
  return out;
}

void makeLayer(const char* name, int flags) {
  KvRbChain l(kvutBuildList(RTDXF0, "LAYER", 2, name, 70, flags, RTNONE));
  ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
}

const resbuf* group(const resbuf* list, int code) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == code) return rb;
  return nullptr;
}

void make(resbuf* given) {
  KvRbChain list(given);
  ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
}

}  // namespace

TEST_F(EditorAdditions, ChpropMovesToTheLayerAndPolylineVerticesFollow) {
  makeLayer("NEW", 0);
  makeLayer("LOCKED", 4);
  const double p[3] = {0, 0, 0}, q[3] = {1, 1, 0};
  make(kvutBuildList(RTDXF0, "POLYLINE", 8, "0", 66, 1, 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "VERTEX", 8, "0", 10, p, RTNONE));
  make(kvutBuildList(RTDXF0, "VERTEX", 8, "0", 10, q, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", 8, "0", RTNONE));
  kds_name pl;
  ASSERT_EQ(kvdbEntLast(pl), RTNORM);
  make(kvutBuildList(RTDXF0, "LINE", 8, "LOCKED", 10, p, 11, q, RTNONE));
  kds_name locked;
  ASSERT_EQ(kvdbEntLast(locked), RTNORM);

  ASSERT_EQ(kvedCommand(RTSTR, "_.CHPROP", RTENAME, pl, RTENAME, locked, RTSTR, "", RTSTR, "_LA", RTSTR, "NEW",
                        RTSTR, "", RTNONE),
            RTNORM);
  EXPECT_EQ(layerOf(pl), "NEW");
  kds_name sub = {pl[0], pl[1]};
  for (int i = 0; i < 3; ++i) {  // two vertices and the sequence end
    ASSERT_EQ(kvdbEntNext(sub, sub), RTNORM);
    EXPECT_EQ(layerOf(sub), "NEW") << i;
  }
  EXPECT_EQ(layerOf(locked), "LOCKED");
  EXPECT_NE(output.text().find("1 object(s) were on a locked layer"), std::string::npos);

  // A layer that does not exist is asked for again; Enter keeps the layer.
  ASSERT_EQ(kvedCommand(RTSTR, "_.CHPROP", RTENAME, pl, RTSTR, "", RTSTR, "_LA", RTSTR, "NOSUCH", RTSTR, "",
                        RTSTR, "", RTNONE),
            RTNORM);
  EXPECT_EQ(layerOf(pl), "NEW");
  EXPECT_NE(output.text().find("Cannot find layer \"NOSUCH\""), std::string::npos);
}

// Colour (a number, a name, BYLAYER, BYBLOCK) and linetype (a loaded one, BYLAYER); values the
// drawing cannot take are asked again.
TEST_F(EditorAdditions, ChpropChangesColourAndLinetype) {
  const double p[3] = {0, 0, 0}, q[3] = {1, 1, 0};
  make(kvutBuildList(RTDXF0, "LTYPE", 2, "DASHED", 70, 0, 3, "", 72, 65, 73, 0, 40, 0.0, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, p, 11, q, 62, 5, RTNONE));
  kds_name line;
  ASSERT_EQ(kvdbEntLast(line), RTNORM);
  auto props = [&line] {
    KvRbChain list(kvdbEntGet(line));
    const resbuf* lt = group(list.get(), 6);
    const resbuf* co = group(list.get(), 62);
    return std::string(lt ? lt->resval.str : "BYLAYER") + ":" + std::to_string(co ? co->resval.i16 : 256);
  };
  struct Case {
    const char* color;
    const char* linetype;
    const char* expected;
  } const cases[] = {{"1", "DASHED", "DASHED:1"}, {"green", "BYLAYER", "BYLAYER:3"}, {"BYBLOCK", "DASHED", "DASHED:0"},
                     {"BYLAYER", "BYBLOCK", "BYBLOCK:256"}};
  for (const Case& c : cases) {
    ASSERT_EQ(kvedCommand(RTSTR, "_.CHPROP", RTENAME, line, RTSTR, "", RTSTR, "_CO", RTSTR, c.color, RTSTR, "_LT",
                          RTSTR, c.linetype, RTSTR, "", RTNONE),
              RTNORM);
    EXPECT_EQ(props(), c.expected) << c.color;
  }
  ASSERT_EQ(kvedCommand(RTSTR, "_.CHPROP", RTENAME, line, RTSTR, "", RTSTR, "_CO", RTSTR, "300", RTSTR, "4", RTSTR,
                        "_LT", RTSTR, "NOSUCH", RTSTR, "", RTSTR, "", RTNONE),
            RTNORM);
  EXPECT_EQ(props(), "BYBLOCK:4");
  EXPECT_NE(output.text().find("Invalid color: 300"), std::string::npos);
  EXPECT_NE(output.text().find("Linetype NOSUCH not found."), std::string::npos);
}

// LAYER's Unlock and Color change exactly the layers their name patterns match, whatever the
// case of the names; an option asked again in the same command is read the same way.
TEST_F(EditorAdditions, LayerOptionsChangeTheLayersTheirPatternsMatch) {
  makeLayer("A1", 4);
  makeLayer("a2", 4);
  makeLayer("B", 4);
  makeLayer("C", 4);
  ASSERT_EQ(kvedCommand(RTSTR, "_.LAYER", RTSTR, "_UNLOCK", RTSTR, "A*", RTSTR, "_COLOR", RTSTR, "3", RTSTR, "A1,B",
                        RTSTR, "_U", RTSTR, "B", RTSTR, "", RTNONE),
            RTNORM);
  struct Expected {
    const char* layer;
    bool locked;
    bool green;
  };
  for (const Expected& x : {Expected{"A1", false, true}, Expected{"a2", false, false}, Expected{"B", false, true},
                            Expected{"C", true, false}}) {
    SCOPED_TRACE(x.layer);
    KvRbChain record(kvdbTblSearch("LAYER", x.layer, 0));
    ASSERT_TRUE(record);
    EXPECT_EQ((group(record.get(), 70)->resval.i16 & 4) != 0, x.locked);
    EXPECT_EQ(group(record.get(), 62)->resval.i16 == 3, x.green);
  }
}

TEST_F(EditorAdditions, ViewdirIsInTheUserSystem) {
  KvEdView view = kvedGetView();
  view.direction[0] = 0;
  view.direction[1] = -1;
  view.direction[2] = 1;
  kvedSetView(view);
  resbuf rb{};
  ASSERT_EQ(kvedGetVar("VIEWDIR", &rb), RTNORM);
  ASSERT_EQ(rb.restype, RT3DPOINT);
  EXPECT_NEAR(rb.resval.point[1], -1, 1e-12);
  // A user system turned about z by 90 degrees sees the world's -y as its +x.
  ASSERT_EQ(kvdbWorkingDatabase()->setUcs({5, 5, 0}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  ASSERT_EQ(kvedGetVar("VIEWDIR", &rb), RTNORM);
  EXPECT_NEAR(rb.resval.point[0], -1, 1e-12);
  EXPECT_NEAR(rb.resval.point[1], 0, 1e-12);
  EXPECT_NEAR(rb.resval.point[2], 1, 1e-12);
  rb.resval.point[0] = 1;
  EXPECT_EQ(kvedSetVar("VIEWDIR", &rb), RTERROR);  // read-only
}

TEST_F(EditorAdditions, GraphicsFlushesAreOnlyCounted) {
  KvTransactionManager* tm = doc->transactionManager();
  EXPECT_EQ(tm->graphicsFlushesQueued(), 0);
  tm->queueForGraphicsFlush();
  tm->flushGraphics();
  tm->flushGraphics();
  EXPECT_EQ(tm->graphicsFlushesQueued(), 1);
  EXPECT_EQ(tm->graphicsFlushes(), 2);
}

// An entity made before the transaction is in its work set once added (what is made in the space
// meanwhile joins it by itself).
TEST_F(EditorAdditions, LongTransactionWorkSet) {
  KvDbDatabase* db = doc->database();
  const double p[3] = {0, 0, 0}, q[3] = {1, 1, 0};
  make(kvutBuildList(RTDXF0, "LINE", 10, p, 11, q, RTNONE));
  KvDbLongTransaction* lt =
      kvapLongTransactionManager()->beginLongTransaction(doc, "DOOR", db->modelSpaceId(), db->modelSpaceId());
  ASSERT_NE(lt, nullptr);
  kds_name ent;
  ASSERT_EQ(kvdbEntLast(ent), RTNORM);
  KvDbObjectId id;
  kvdbGetObjectId(id, ent);
  EXPECT_FALSE(lt->workSetHas(id));
  EXPECT_EQ(lt->addToWorkSet(id), Kv::eOk);
  EXPECT_EQ(lt->addToWorkSet(id), Kv::eOk);
  EXPECT_TRUE(lt->workSetHas(id));
  EXPECT_EQ(lt->addToWorkSet(KvDbObjectId()), Kv::eNullObjectId);
  ASSERT_EQ(kvdbEntDel(ent), RTNORM);
  EXPECT_FALSE(lt->workSetHas(id));
  EXPECT_TRUE(lt->workSetHas(id, true));
  kvapLongTransactionManager()->endLongTransaction(doc);
}
