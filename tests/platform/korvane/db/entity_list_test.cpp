// Entity lists: making, reading back and modifying every kind; refusals leave the drawing as it
// was.
#include "db_test_util.h"

namespace {
// The corners of a 10 by 5 rectangle, counter-clockwise from the origin. P0 also serves as the
// zero normal among the malformed lists below.
const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0}, P2[3] = {10, 5, 0}, P3[3] = {0, 5, 0};
const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0};

// The row holds a function and not a ready list, because each test wraps what it gets in a
// KvRbChain of its own; one list kept here could not be owned by both tests.
struct KindCase {
  const char* type;
  resbuf* (*build)();
};

// The only builder here that names a layer and a colour; the other kinds leave them to the
// drawing's current properties.
resbuf* line() { return kvutBuildList(RTDXF0, "LINE", 8, "0", 10, P0, 11, P1, 62, 1, RTNONE); }
resbuf* point() { return kvutBuildList(RTDXF0, "POINT", 10, P2, RTNONE); }
resbuf* circle() { return kvutBuildList(RTDXF0, "CIRCLE", 10, P1, 40, 2.5, 210, Z, RTNONE); }
resbuf* arc() { return kvutBuildList(RTDXF0, "ARC", 10, P1, 40, 3.0, 50, 0.5, 51, 2.0, RTNONE); }
// Group 11 is the end of the major axis as seen from the centre, so the half axes are 10 and 10 *
// 0.5 = 5. The parameters run from 0 to 3.0, short of 2 pi, which makes an open arc and not a full
// ellipse.
resbuf* ellipse() {
  return kvutBuildList(RTDXF0, "ELLIPSE", 10, P0, 11, P1, 40, 0.5, 41, 0.0, 42, 3.0, RTNONE);
}
// A bulge belongs to the vertex listed before it, so 0.5 is that of P0. The other two vertices
// give none, and the first 42 read back still has to be this one.
resbuf* lwpolyline() {
  return kvutBuildList(RTDXF0, "LWPOLYLINE", 70, 1, 10, P0, 42, 0.5, 10, P1, 10, P2, RTNONE);
}
// The knot count must be control points + degree + 1, here 2 + 1 + 1 = 4. The doubled end knots 0,
// 0, 1, 1 make the curve start at P0 and end at P1.
resbuf* spline() {
  return kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 1, 40, 0.0, 40, 0.0, 40, 1.0, 40, 1.0, 10, P0, 10, P1, RTNONE);
}
resbuf* text() { return kvutBuildList(RTDXF0, "TEXT", 10, P1, 40, 2.0, 1, "Hello", 50, 0.25, RTNONE); }
resbuf* mtext() { return kvutBuildList(RTDXF0, "MTEXT", 10, P1, 40, 2.0, 1, "Multi\\Pline", 71, 5, RTNONE); }
// SOLID and TRACE take their third and fourth corners crosswise, so P3 comes before P2. In the
// order P2, P3 the outline would cross itself like a bow tie.
resbuf* solid() { return kvutBuildList(RTDXF0, "SOLID", 10, P0, 11, P1, 12, P3, 13, P2, RTNONE); }
resbuf* trace() { return kvutBuildList(RTDXF0, "TRACE", 10, P0, 11, P1, 12, P3, 13, P2, RTNONE); }
// Unlike SOLID, a 3DFACE lists its corners in order around the edge.
resbuf* face() { return kvutBuildList(RTDXF0, "3DFACE", 10, P0, 11, P1, 12, P2, 13, P3, RTNONE); }
resbuf* xline() { return kvutBuildList(RTDXF0, "XLINE", 10, P0, 11, X, RTNONE); }
resbuf* ray() { return kvutBuildList(RTDXF0, "RAY", 10, P1, 11, X, RTNONE); }
// The counts must agree with what follows them: 91 announces one path and 93 four vertices. Group
// 10 occurs five times, first as the elevation point and then as the four vertices, so the reader
// tells them apart by position alone.
resbuf* hatch() {
  return kvutBuildList(RTDXF0, "HATCH", 10, P0, 210, Z, 2, "SOLID", 70, 1, 71, 0, 91, 1, 92, 2, 72, 0, 73, 1, 93, 4,
                       10, P0, 10, P1, 10, P2, 10, P3, 97, 0, 75, 0, 76, 1, 98, 0, RTNONE);
}
// An aligned dimension (70 is 1) between P0 and P1, so it measures 10. The text "<>" stands for
// the measured value.
resbuf* dimension() {
  return kvutBuildList(RTDXF0, "DIMENSION", 10, P3, 11, P2, 70, 1, 1, "<>", 3, "Standard", 13, P0, 14, P1, RTNONE);
}
resbuf* leader() { return kvutBuildList(RTDXF0, "LEADER", 3, "Standard", 71, 1, 10, P0, 10, P1, 10, P2, RTNONE); }
resbuf* tolerance() { return kvutBuildList(RTDXF0, "TOLERANCE", 10, P1, 1, "{\\Fgdt;j}%%v0.1", 11, X, RTNONE); }
// The strings are not real modeler data. The entity has to hand them back as given, the group 3
// line after the group 1 line it continues.
resbuf* solid3d() { return kvutBuildList(RTDXF0, "3DSOLID", 70, 1, 1, "opaque modeler data", 3, "more", RTNONE); }

// Both tests over every kind walk this table, so a new row gets both checks. A row must make a
// whole entity in model space from one list; a POLYLINE with its vertices and a VIEWPORT, which
// needs the sheet, do not fit and are tested separately.
const KindCase kKinds[] = {
    {"LINE", line},     {"POINT", point},       {"CIRCLE", circle},         {"ARC", arc},
    {"ELLIPSE", ellipse}, {"LWPOLYLINE", lwpolyline}, {"SPLINE", spline}, {"TEXT", text},
    {"MTEXT", mtext},   {"SOLID", solid},       {"TRACE", trace},           {"3DFACE", face},
    {"XLINE", xline},   {"RAY", ray},           {"HATCH", hatch},           {"DIMENSION", dimension},
    {"LEADER", leader}, {"TOLERANCE", tolerance}, {"3DSOLID", solid3d},
};
}  // namespace

// Adds nothing to DbTest but the suite's name. googletest constructs a new fixture object for each
// test.
class EntityListTest : public DbTest {};

// Every kind: each group given comes back with its value and order among the kind's repeated
// groups; writing the list back changes nothing.
TEST_F(EntityListTest, EveryKindRoundTrips) {
  // The entities pile up in one drawing, so each pass relies on lastName giving the entity just
  // made.
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.type);
    KvRbChain in(k.build());
    ASSERT_EQ(kvdbEntMake(in.get()), RTNORM) << "errno " << kvdbGetErrno();
    kds_name e;
    ASSERT_TRUE(lastName(e));
    KvRbChain out(kvdbEntGet(e));
    ASSERT_TRUE(out);
    EXPECT_STREQ(group(out.get(), 0)->resval.str, k.type);
    // Group -1 carries the entity's name, which is what lets this same list go back to kvdbEntMod
    // below without naming the entity again.
    EXPECT_EQ(group(out.get(), -1)->resval.name[0], e[0]);
    EXPECT_NE(group(out.get(), 5), nullptr);
    EXPECT_NE(group(out.get(), 330), nullptr);
    // Each given group, in order among equal codes.
    for (const resbuf* g = in.get(); g; g = g->next) {
      // The type was compared above, against the table.
      if (g->restype == 0) continue;
      int nth = 0;
      // Counts the groups of the same code that stand before g, which is the zero-based position
      // to look for in the answer. For the hatch's last vertex four groups 10 come earlier, so nth
      // is 4. Positions in the whole list would not do, since the answer also holds groups that
      // were never given, such as 5 and 330.
      for (const resbuf* h = in.get(); h != g; h = h->next) nth += h->restype == g->restype;
      const resbuf* got = group(out.get(), g->restype, nth);
      ASSERT_NE(got, nullptr) << "group " << g->restype;
      EXPECT_TRUE(sameValue(g, got)) << "group " << g->restype;
    }
    // The full list goes back, with handle, owner and filled-in defaults, so those groups must be
    // accepted when they match what the entity already has.
    ASSERT_EQ(kvdbEntMod(out.get()), RTNORM) << "errno " << kvdbGetErrno();
    KvRbChain again(kvdbEntGet(e));
    EXPECT_TRUE(sameChain(out.get(), again.get()));
  }
}

// Every kind: a list naming one group changes that group alone.
TEST_F(EntityListTest, ModifyingOneGroupChangesThatGroupAlone) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.type);
    KvRbChain in(k.build());
    ASSERT_EQ(kvdbEntMake(in.get()), RTNORM) << "errno " << kvdbGetErrno();
    kds_name e;
    ASSERT_TRUE(lastName(e));
    KvRbChain before(kvdbEntGet(e));
    // The first kind brings the layer MOVED into being; the later kinds find it there.
    KvRbChain mod(kvutBuildList(-1, e, 8, "MOVED", RTNONE));
    ASSERT_EQ(kvdbEntMod(mod.get()), RTNORM) << "errno " << kvdbGetErrno();
    KvRbChain after(kvdbEntGet(e));
    const resbuf *a = before.get(), *b = after.get();
    // The two lists are walked in step, which works only because a change of layer neither adds
    // nor drops a group nor moves one.
    for (; a && b; a = a->next, b = b->next) {
      ASSERT_EQ(a->restype, b->restype);
      if (a->restype == 8) EXPECT_STREQ(b->resval.str, "MOVED");
      else EXPECT_TRUE(sameValue(a, b)) << "group " << a->restype;
    }
    EXPECT_TRUE(!a && !b) << "the lists differ in length";
  }
}

TEST_F(EntityListTest, CommonDataAndDefaults) {
  KvRbChain in(kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE));
  ASSERT_EQ(kvdbEntMake(in.get()), RTNORM);
  kds_name e;
  ASSERT_TRUE(lastName(e));
  KvRbChain out(kvdbEntGet(e));
  EXPECT_STREQ(group(out.get(), 8)->resval.str, "0");
  // The space is listed even when it is the default, unlike the colour, which is left out when by
  // layer.
  EXPECT_EQ(group(out.get(), 67)->resval.i16, 0);
  EXPECT_STREQ(group(out.get(), 410)->resval.str, "Model");
  EXPECT_EQ(group(out.get(), 62), nullptr);  // by layer: not listed
  // The temporary chain lives until the end of the full expression, so the group pointer taken
  // from it is still valid inside sameValue.
  EXPECT_TRUE(sameValue(group(out.get(), 210), KvRbChain(kvutBuildList(210, Z, RTNONE)).get()));

  // Layer, linetype, colour, lineweight, linetype scale, visibility, thickness by modification.
  KvRbChain mod(kvutBuildList(-1, e, 8, "WALLS", 6, "Continuous", 62, 3, 370, 50, 48, 2.0, 60, 1, 39, 4.0, RTNONE));
  ASSERT_EQ(kvdbEntMod(mod.get()), RTNORM) << kvdbGetErrno();
  KvRbChain got(kvdbEntGet(e));
  // Starts at the second group, as the first is the entity's name and not a property.
  for (const resbuf* g = mod.get()->next; g; g = g->next) EXPECT_TRUE(sameValue(g, group(got.get(), g->restype)));
  // The layer was made; the line kept its points.
  KvRbChain layer(kvdbTblSearch("LAYER", "walls", 0));
  // The search uses lower case on purpose: layer names match whatever their case.
  EXPECT_TRUE(layer);
  EXPECT_TRUE(sameValue(group(got.get(), 11), group(out.get(), 11)));
  // The same values are read from the object itself, so the list and the entity's own state have
  // to agree; group 60 with 1 becomes kInvisible.
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, e), Kv::eOk);
  KvDbObjectPointer<KvDbLine> l(id, KvDb::kForRead);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->colorIndex(), 3);
  EXPECT_EQ(l->visibility(), KvDb::kInvisible);
  EXPECT_DOUBLE_EQ(l->thickness(), 4.0);
  EXPECT_DOUBLE_EQ(l->linetypeScale(), 2.0);
}

// Layer, linetype, colour and lineweight a list leaves out are the drawing's current ones; groups
// the list gives win; current values that name nothing fall back to layer "0" and BYLAYER.
TEST_F(EntityListTest, GroupsLeftOutTakeTheDrawingsCurrentProperties) {
  // Both records must exist before they are made current, otherwise the fallback tested at the end
  // would apply from the start.
  for (const char* rec : {"LAYER", "LTYPE"}) {
    KvRbChain r(kvutBuildList(RTDXF0, rec, 2, "WALLS", 70, 0, RTNONE));
    ASSERT_EQ(kvdbEntMake(r.get()), RTNORM) << rec << " errno " << kvdbGetErrno();
  }
  // Each header variable takes a one-group chain whose code is the one the property has in an
  // entity list: 8, 6, 62 and 370.
  auto setCurrent = [&](const char* layer, const char* linetype, int color, int weight) {
    KvRbChain l(kvutBuildList(8, layer, RTNONE)), t(kvutBuildList(6, linetype, RTNONE)), c(kvutBuildList(62, color, RTNONE)),
        w(kvutBuildList(370, weight, RTNONE));
    db->setHeaderVar("$CLAYER", l.get());
    db->setHeaderVar("$CELTYPE", t.get());
    db->setHeaderVar("$CECOLOR", c.get());
    db->setHeaderVar("$CELWEIGHT", w.get());
  };
  // The properties of the last entity made: layer, linetype, colour, lineweight.
  auto made = [&]() {
    kds_name e;
    EXPECT_TRUE(lastName(e));
    KvRbChain out(kvdbEntGet(e));
    // A linetype, colour or lineweight that is by layer is missing from the list, so a null group
    // is printed as BYLAYER, 256 or -1. An entity with nothing of its own on layer "0" gives "0
    // BYLAYER 256 -1".
    const resbuf* lt = group(out.get(), 6);
    const resbuf* c = group(out.get(), 62);
    const resbuf* w = group(out.get(), 370);
    return std::string(group(out.get(), 8)->resval.str) + " " + (lt ? lt->resval.str : "BYLAYER") + " " +
           std::to_string(c ? c->resval.i16 : 256) + " " + std::to_string(w ? w->resval.i16 : -1);
  };
  setCurrent("WALLS", "WALLS", 3, 50);
  KvRbChain bare(kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE));
  ASSERT_EQ(kvdbEntMake(bare.get()), RTNORM);
  EXPECT_EQ(made(), "WALLS WALLS 3 50");
  // Gives the layer and colour only, so the linetype and lineweight must still come from the
  // current values: "0 WALLS 1 50".
  KvRbChain some(kvutBuildList(RTDXF0, "CIRCLE", 8, "0", 62, 1, 10, P0, 40, 1.0, RTNONE));
  ASSERT_EQ(kvdbEntMake(some.get()), RTNORM);
  EXPECT_EQ(made(), "0 WALLS 1 50");
  // Each entity of a complex entity, the sequence end too.
  for (resbuf* part : {kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 10, P0, RTNONE), kvutBuildList(RTDXF0, "VERTEX", 10, P1, RTNONE),
                       kvutBuildList(RTDXF0, "SEQEND", RTNONE)}) {
    KvRbChain p(part);
    ASSERT_EQ(kvdbEntMake(p.get()), RTNORM) << kvdbGetErrno();
  }
  kds_name e;
  // The last entity is the polyline itself, not its sequence end, so the walk takes the polyline
  // at 0, the vertex at 1 and the sequence end at 2.
  ASSERT_TRUE(lastName(e));
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      ASSERT_EQ(kvdbEntNext(e, e), RTNORM);
    }
    KvRbChain sub(kvdbEntGet(e));
    EXPECT_STREQ(group(sub.get(), 8)->resval.str, "WALLS") << k;
    EXPECT_EQ(group(sub.get(), 62)->resval.i16, 3) << k;
  }
  setCurrent("GONE", "GONE", 256, -1);
  // The same list as at the start, made under other current values, so the result can differ only
  // through those.
  ASSERT_EQ(kvdbEntMake(bare.get()), RTNORM) << kvdbGetErrno();
  EXPECT_EQ(made(), "0 BYLAYER 256 -1");
  // The fallback does not make the missing layer, whereas a layer named by group 8 in a list is
  // made.
  EXPECT_FALSE(KvRbChain(kvdbTblSearch("LAYER", "GONE", 0)));
}

TEST_F(EntityListTest, PaperSpaceByGroup67) {
  KvRbChain in(kvutBuildList(RTDXF0, "CIRCLE", 67, 1, 10, P0, 40, 1.0, RTNONE));
  ASSERT_EQ(kvdbEntMake(in.get()), RTNORM);
  kds_name e;
  ASSERT_TRUE(lastName(e));
  KvRbChain out(kvdbEntGet(e));
  EXPECT_EQ(group(out.get(), 67)->resval.i16, 1);
  EXPECT_EQ(group(out.get(), 330)->resval.name[0], db->paperSpaceId().asOldId());
}

// A viewport is made by a list on the sheet only, with a window; the host numbers it after the
// layout's viewports, whatever number the list gives. In a block, in model space, or without a
// width it is refused.
TEST_F(EntityListTest, ViewportMadeOnTheSheetNumberedByTheHost) {
  const double centre[3] = {100, 100, 0};
  // Numbers start at 2 because 1 belongs to the sheet's own viewport. The 7 in the list is ignored
  // both times.
  for (int expected : {2, 3}) {
    KvRbChain in(kvutBuildList(RTDXF0, "VIEWPORT", 67, 1, 10, centre, 40, 120.0, 41, 80.0, 69, 7, RTNONE));
    ASSERT_EQ(kvdbEntMake(in.get()), RTNORM) << kvdbGetErrno();
    kds_name e;
    ASSERT_TRUE(lastName(e));
    KvRbChain out(kvdbEntGet(e));
    EXPECT_EQ(group(out.get(), 69)->resval.i16, expected);
    EXPECT_EQ(group(out.get(), 68)->resval.i16, 1);  // on
    EXPECT_EQ(group(out.get(), 330)->resval.name[0], db->paperSpaceId().asOldId());
  }
  // Taken after the two accepted viewports, so each refusal below is measured against this count.
  const size_t objects = db->numObjects();
  struct Case {
    const char* what;
    std::vector<resbuf*> lists;
    int err;
  } cases[] = {
      {"model space", {kvutBuildList(RTDXF0, "VIEWPORT", 10, centre, 40, 1.0, 41, 1.0, RTNONE)}, KVDB_ERRNO_VIEWPORT},
      {"no width", {kvutBuildList(RTDXF0, "VIEWPORT", 67, 1, 10, centre, 40, 0.0, 41, 1.0, RTNONE)}, KVDB_ERRNO_BAD_FIELD},
      {"in a block",
       {kvutBuildList(RTDXF0, "BLOCK", 2, "VPB", 70, 0, 10, P0, RTNONE),
        kvutBuildList(RTDXF0, "VIEWPORT", 67, 1, 10, centre, 40, 1.0, 41, 1.0, RTNONE)},
       KVDB_ERRNO_VIEWPORT},
  };
  // The block case stands last because its BLOCK list is accepted and no ENDBLK follows; a case
  // added after it could fall inside that definition.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = RTNORM;
    for (resbuf* list : c.lists) {
      KvRbChain owned(list);
      // After a refusal the remaining lists are no longer made, but each is still wrapped above so
      // that it has an owner.
      if (rc == RTNORM) rc = kvdbEntMake(list);
    }
    EXPECT_EQ(rc, RTERROR);
    EXPECT_EQ(kvdbGetErrno(), c.err);
    EXPECT_EQ(db->numObjects(), objects);
  }
}

// Malformed lists are refused with the host's ERRNO and leave the drawing as it was.
TEST_F(EntityListTest, MalformedListsRefusedWithoutChange) {
  // This circle is the target of the modify cases and also the witness that a refused make touched
  // nothing.
  KvRbChain base(kvutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 1.0, RTNONE));
  ASSERT_EQ(kvdbEntMake(base.get()), RTNORM);
  kds_name e;
  ASSERT_TRUE(lastName(e));
  KvRbChain before(kvdbEntGet(e));
  size_t objects = db->numObjects();

  // The flag modify chooses between kvdbEntMod and kvdbEntMake; err is the ERRNO expected with
  // RTERROR.
  struct Case {
    const char* what;
    resbuf* list;
    bool modify;
    int err;
  } cases[] = {
      {"no type", kvutBuildList(10, P0, 40, 1.0, RTNONE), false, KVDB_ERRNO_MISSING_FIELD},
      {"unknown type", kvutBuildList(RTDXF0, "NOSUCHTHING", 10, P0, RTNONE), false, KVDB_ERRNO_BAD_TYPE},
      {"missing radius", kvutBuildList(RTDXF0, "CIRCLE", 10, P0, RTNONE), false, KVDB_ERRNO_MISSING_FIELD},
      {"zero radius", kvutBuildList(RTDXF0, "CIRCLE", 10, P0, 40, 0.0, RTNONE), false, KVDB_ERRNO_BAD_FIELD},
      {"colour 300", kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 62, 300, RTNONE), false, KVDB_ERRNO_BAD_COLOR},
      {"zero normal", kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 210, P0, RTNONE), false, KVDB_ERRNO_BAD_NORMAL},
      {"unknown linetype", kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, 6, "NODASH", RTNONE), false,
       KVDB_ERRNO_BAD_LINETYPE},
      {"unknown style", kvutBuildList(RTDXF0, "TEXT", 10, P0, 1, "x", 7, "NOSTYLE", RTNONE), false, KVDB_ERRNO_BAD_STYLE},
      {"insert of no block", kvutBuildList(RTDXF0, "INSERT", 2, "NOBLOCK", 10, P0, RTNONE), false,
       KVDB_ERRNO_BAD_BLOCK_NAME},
      {"bad layer name", kvutBuildList(RTDXF0, "LINE", 8, "A<B", 10, P0, 11, P1, RTNONE), false, KVDB_ERRNO_BAD_LAYER},
      {"viewport", kvutBuildList(RTDXF0, "VIEWPORT", 10, P0, 40, 1.0, 41, 1.0, RTNONE), false, KVDB_ERRNO_VIEWPORT},
      {"vertex alone", kvutBuildList(RTDXF0, "VERTEX", 10, P0, RTNONE), false, KVDB_ERRNO_BAD_POLYLINE},
      {"unregistered xdata", kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, -3, 1001, "NOTREG", 1000, "x", RTNONE),
       false, KVDB_ERRNO_XDATA_APPID},
      {"modify changes type", kvutBuildList(-1, e, RTDXF0, "LINE", 10, P1, RTNONE), true, KVDB_ERRNO_CHANGE_TYPE},
      {"modify zero radius", kvutBuildList(-1, e, 40, -2.0, RTNONE), true, KVDB_ERRNO_BAD_FIELD},
      {"modify bad colour", kvutBuildList(-1, e, 10, P2, 62, -4, RTNONE), true, KVDB_ERRNO_BAD_COLOR},
      {"modify unbalanced xdata", kvutBuildList(-1, e, -3, 1001, "KORV", 1002, "{", 1000, "x", RTNONE), true,
       KVDB_ERRNO_XDATA_NESTING},
      {"modify without name", kvutBuildList(RTDXF0, "CIRCLE", 40, 2.0, RTNONE), true, KVDB_ERRNO_BAD_NAME},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    KvRbChain owned(c.list);
    ASSERT_NE(c.list, nullptr);
    // Cleared for each case, so a code left by the one before cannot pass for this one's.
    kvdbSetErrno(0);
    int rc = c.modify ? kvdbEntMod(c.list) : kvdbEntMake(c.list);
    EXPECT_EQ(rc, RTERROR);
    EXPECT_EQ(kvdbGetErrno(), c.err);
    owned.reset();
    EXPECT_EQ(db->numObjects(), objects);
    KvRbChain now(kvdbEntGet(e));
    // A refusal has to cover the whole list. "modify bad colour" gives a valid new centre, P2,
    // ahead of the colour -4, and the centre must still be P0 here.
    EXPECT_TRUE(sameChain(before.get(), now.get()));
  }
  kds_name last;
  ASSERT_TRUE(lastName(last));
  // The circle is still the last entity, so no refused make left a half-built one behind it.
  EXPECT_EQ(last[0], e[0]);
}

TEST_F(EntityListTest, LockedLayerRefusesModificationAndErase) {
  // Despite its name this chain is a line; making it brings the layer LOCKED into being.
  KvRbChain layer(kvutBuildList(RTDXF0, "LINE", 8, "LOCKED", 10, P0, 11, P1, RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  kds_name e;
  ASSERT_TRUE(lastName(e));
  // Lock the layer through its own list, as the system does (70 bit 4).
  kds_name lay;
  ASSERT_EQ(kvdbTblObjName("LAYER", "LOCKED", lay), RTNORM);
  KvRbChain lock(kvutBuildList(-1, lay, 70, 4, RTNONE));
  ASSERT_EQ(kvdbEntMod(lock.get()), RTNORM);

  KvRbChain before(kvdbEntGet(e));
  // Kept until the end, where the very same list succeeds once the layer is unlocked. That shows
  // the lock alone caused the refusal.
  KvRbChain mod(kvutBuildList(-1, e, 10, P2, RTNONE));
  EXPECT_EQ(kvdbEntMod(mod.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_LOCKED_LAYER);
  // Erasing is refused with an ERRNO of its own, distinct from that of a modification.
  EXPECT_EQ(kvdbEntDel(e), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_LOCKED_LAYER_ERASE);
  KvRbChain after(kvdbEntGet(e));
  EXPECT_TRUE(sameChain(before.get(), after.get()));
  // Write opens are refused too; reading works.
  KvDbObjectId id;
  kvdbGetObjectId(id, e);
  KvDbEntity* ent = nullptr;
  EXPECT_EQ(kvdbOpenKvDbEntity(ent, id, KvDb::kForWrite), Kv::eOnLockedLayer);
  // A refused open must leave the pointer null, so there is nothing to close.
  EXPECT_EQ(ent, nullptr);
  ASSERT_EQ(kvdbOpenKvDbEntity(ent, id, KvDb::kForRead), Kv::eOk);
  ent->close();
  // Unlocked again, the change goes through.
  KvRbChain unlock(kvutBuildList(-1, lay, 70, 0, RTNONE));
  ASSERT_EQ(kvdbEntMod(unlock.get()), RTNORM);
  EXPECT_EQ(kvdbEntMod(mod.get()), RTNORM);
}

TEST_F(EntityListTest, SequenceEndAndViewportAreNotModified) {
  // The three lists make one entity between them, and they must come in this order: a VERTEX with
  // no POLYLINE before it is refused.
  KvRbChain pl(kvutBuildList(RTDXF0, "POLYLINE", 70, 0, RTNONE));
  KvRbChain v(kvutBuildList(RTDXF0, "VERTEX", 10, P0, RTNONE));
  KvRbChain se(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  ASSERT_EQ(kvdbEntMake(pl.get()), RTNORM);
  ASSERT_EQ(kvdbEntMake(v.get()), RTNORM);
  ASSERT_EQ(kvdbEntMake(se.get()), RTNORM);
  kds_name e, vert, seq;
  ASSERT_TRUE(lastName(e));
  ASSERT_EQ(kvdbEntNext(e, vert), RTNORM);
  ASSERT_EQ(kvdbEntNext(vert, seq), RTNORM);
  KvRbChain seqList(kvdbEntGet(seq));
  EXPECT_STREQ(group(seqList.get(), 0)->resval.str, "SEQEND");
  // The list is passed back exactly as read, so the refusal comes from the kind of entity and not
  // from a bad value.
  EXPECT_EQ(kvdbEntMod(seqList.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_SEQEND);

  KvDbBlockTableRecord* ps = nullptr;
  ASSERT_EQ(kvdbOpenObject(ps, db->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  // Once appended, the viewport belongs to the database, so it is closed and not deleted.
  auto* vp = new KvDbViewport;
  vp->setCenterPoint({5, 5, 0});
  vp->setWidth(10);
  vp->setHeight(8);
  KvDbObjectId vpId;
  ASSERT_EQ(ps->appendKvDbEntity(vpId, vp), Kv::eOk);
  vp->close();
  ps->close();
  kds_name vpName;
  kvdbGetKdsName(vpName, vpId);
  KvRbChain vpList(kvdbEntGet(vpName));
  EXPECT_EQ(kvdbEntMod(vpList.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_VIEWPORT);
}

// A viewport's non-rectangular clipping entity lists the viewport among its persistent
// reactors, once, so that the clipping entity can be told from any other curve.
TEST_F(EntityListTest, ClipBoundaryListsItsViewport) {
  // Without group 67 the polyline goes to model space, while the viewport below is appended to
  // paper space.
  KvRbChain pl(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, 1, 10, P0, 10, P1, 10, P2, RTNONE));
  ASSERT_EQ(kvdbEntMake(pl.get()), RTNORM);
  kds_name clipName;
  ASSERT_TRUE(lastName(clipName));
  KvDbObjectId clipId;
  ASSERT_EQ(kvdbGetObjectId(clipId, clipName), Kv::eOk);
  KvDbBlockTableRecord* ps = nullptr;
  ASSERT_EQ(kvdbOpenObject(ps, db->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* vp = new KvDbViewport;
  KvDbObjectId vpId;
  // The viewport is appended before the clip is set, because the reactor recorded on the polyline
  // is the viewport's object id, which it gets here.
  ASSERT_EQ(ps->appendKvDbEntity(vpId, vp), Kv::eOk);
  ASSERT_EQ(vp->setNonRectClipEntityId(clipId), Kv::eOk);
  // Setting the same clip again must not add a second reactor.
  ASSERT_EQ(vp->setNonRectClipEntityId(clipId), Kv::eOk);
  vp->close();
  ps->close();
  KvDbEntity* clip = nullptr;
  ASSERT_EQ(kvdbOpenKvDbEntity(clip, clipId, KvDb::kForRead), Kv::eOk);
  // Compares the whole vector, so a duplicate or a stray reactor fails as much as a missing one.
  EXPECT_EQ(clip->persistentReactors(), std::vector<KvDbObjectId>{vpId});
  clip->close();
}
