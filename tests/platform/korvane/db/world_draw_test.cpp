// How entities draw themselves through the drawing interfaces: the primitives each kind emits,
// block references and their cycles, damaged data, colours, traits and block extents.
#include <map>

#include "db_test_util.h"
#include "korvane/db/kvgi.h"
#include "korvane/db/kvgi_recording.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A world draw that writes down every primitive, in world coordinates.
class Recorder : public KvGiWorldDraw, public KvGiWorldGeometry {
 public:
  // One primitive as it was recorded. Fields a primitive does not supply keep their defaults. Only
  // pts goes through the model transform; radius, sweep and size are stored as the entity passed
  // them.
  struct Call {
    std::string op;
    std::vector<KvGePoint3d> pts;
    double radius = 0, sweep = 0, size = 0;
    std::string text;
    uint32_t rows = 0, cols = 0;
    std::vector<int32_t> faces;
    std::vector<uint8_t> edgeVisible;
    int depth = 0;
    KvCmColor color;
  };
  // Mutable because the interface's primitives are const methods and still have to append here.
  mutable std::vector<Call> calls;
  // Handed out by subEntityTraits() and set up by draw(); addCall() copies the colour from it.
  // Nothing restores it after a nested draw, so it ends up holding what the last object left,
  // which the colour test reads once drawing is over.
  mutable KvGiStoredTraits traits;

  // Draw.
  KvGiRegenType regenType() const override { return kKvGiStandardDisplay; }
  bool regenAbort() const override { return false; }
  KvGiSubEntityTraits& subEntityTraits() const override { return traits; }
  KvGiGeometry* rawGeometry() const override { return self(); }
  bool isDragging() const override { return false; }
  // The same answer for every type and point, so the recorder brings no view of its own into how
  // curves are divided.
  double deviation(KvGiDeviationType, const KvGePoint3d&) const override { return 0.1; }
  uint32_t numberOfIsolines() const override { return 1; }
  KvGiContext* context() override { return nullptr; }
  KvGiWorldGeometry& geometry() const override { return *self(); }

  // Geometry.
  void getModelToWorldTransform(KvGeMatrix3d& x) const override { x = model(); }
  void getWorldToModelTransform(KvGeMatrix3d& x) const override { x = model().inverse(); }
  // Transforms are stacked as given and multiplied only in model(). Pushes and pops have to
  // balance, or later primitives would be recorded under a leftover transform.
  bool pushModelTransform(const KvGeMatrix3d& x) override {
    m_models.push_back(x);
    return true;
  }
  // A normal is turned into a matrix and goes on the same stack, so one popModelTransform() undoes
  // either kind of push.
  bool pushModelTransform(const KvGeVector3d& n) override { return pushModelTransform(KvGeMatrix3d::planeToWorld(n)); }
  bool popModelTransform() override {
    if (m_models.empty()) return false;
    m_models.pop_back();
    return true;
  }
  // Recorded under a name of its own and without points, so an entity that used the three-point
  // form would fail a test that expects "circle".
  bool circle(const KvGePoint3d&, const KvGePoint3d&, const KvGePoint3d&) const override { return add("circle3"); }
  bool circle(const KvGePoint3d& c, double r, const KvGeVector3d&) const override {
    Call& k = addCall("circle", {c});
    k.radius = r;
    return true;
  }
  bool circularArc(const KvGePoint3d&, const KvGePoint3d&, const KvGePoint3d&, KvGiArcType) const override {
    return add("arc3");
  }
  // The second point is where the arc starts. The start vector is normalised first, so its length
  // does not matter: centre (4,0,0), radius 2 and start (0,1,0) give (4,2,0).
  bool circularArc(const KvGePoint3d& c, double r, const KvGeVector3d&, const KvGeVector3d& start, double sweep,
                   KvGiArcType) const override {
    Call& k = addCall("arc", {c, c + start.normal() * r});
    k.radius = r;
    k.sweep = sweep;
    return true;
  }
  bool polyline(uint32_t n, const KvGePoint3d* p, const KvGeVector3d*, int64_t) const override {
    addCall("polyline", std::vector<KvGePoint3d>(p, p + n));
    return true;
  }
  bool polygon(uint32_t n, const KvGePoint3d* p) const override {
    addCall("polygon", std::vector<KvGePoint3d>(p, p + n));
    return true;
  }
  // v has to hold rows * cols points; they are copied in one run. The edge, face and vertex data
  // are not recorded.
  bool mesh(uint32_t rows, uint32_t cols, const KvGePoint3d* v, const KvGiEdgeData*, const KvGiFaceData*,
            const KvGiVertexData*) const override {
    Call& k = addCall("mesh", std::vector<KvGePoint3d>(v, v + rows * cols));
    k.rows = rows;
    k.cols = cols;
    return true;
  }
  bool shell(uint32_t nv, const KvGePoint3d* v, uint32_t size, const int32_t* faces, const KvGiEdgeData* edges,
             const KvGiFaceData*, const KvGiVertexData*) const override {
    Call& k = addCall("shell", std::vector<KvGePoint3d>(v, v + nv));
    k.faces.assign(faces, faces + size);
    if (edges && edges->visibility()) {
      size_t n = 0;
      // A face is a vertex count followed by that many indices, and there is one visibility flag
      // an edge, so the flags to copy are the sum of the counts, by absolute value. For
      // {3,0,1,2,3,0,2,98} the walk stops at 0 and 4 and finds 3 + 3 = 6 flags.
      for (size_t at = 0; at < size; at += 1 + static_cast<size_t>(std::abs(faces[at]))) n += static_cast<size_t>(std::abs(faces[at]));
      k.edgeVisible.assign(edges->visibility(), edges->visibility() + n);
    }
    return true;
  }
  bool text(const KvGePoint3d& p, const KvGeVector3d&, const KvGeVector3d& dir, const char* s, int32_t len, bool,
            const KvGiTextStyle& style) const override {
    // Anchor and anchor plus direction both go through the model transform, so the difference of
    // the two points shows how the text runs in the world. A negative length means that the string
    // ends at its null. The size comes from the style, since this overload has no height argument.
    Call& k = addCall("text", {p, p + dir});
    k.text = len < 0 ? std::string(s) : std::string(s, static_cast<size_t>(len));
    k.size = style.textSize();
    return true;
  }
  bool text(const KvGePoint3d&, const KvGeVector3d&, const KvGeVector3d&, double, double, double,
            const char*) const override {
    return add("text2");
  }
  bool xline(const KvGePoint3d& a, const KvGePoint3d& b) const override {
    addCall("xline", {a, b});
    return true;
  }
  bool ray(const KvGePoint3d& a, const KvGePoint3d& b) const override {
    addCall("ray", {a, b});
    return true;
  }
  // Takes every vertex, whatever range the caller passes, and only the points: bulges are not
  // recorded.
  bool pline(const KvDbPolyline& pl, uint32_t, uint32_t) const override {
    std::vector<KvGePoint3d> pts;
    for (unsigned i = 0; i < pl.numVerts(); ++i) {
      KvGePoint3d p;
      pl.getPointAt(i, p);
      pts.push_back(p);
    }
    addCall("pline", pts);
    return true;
  }
  // The depth is raised around worldDraw(), so primitives of the object handed in first are at
  // depth 1 and those of an object it draws through here at depth 2. The attributes are set
  // before, because addCall() reads the colour from the traits while the object draws.
  bool draw(KvGiDrawable* d) const override {
    ++m_depth;
    d->setAttributes(&traits);
    bool done = d->worldDraw(const_cast<Recorder*>(this));
    --m_depth;
    return done;
  }
  // The boundary is refused and nothing is clipped, so primitives are recorded whole.
  bool pushClipBoundary(KvGiClipBoundary*) override { return false; }
  void popClipBoundary() override {}
  bool worldLine(const KvGePoint3d p[2]) override {
    addCall("worldLine", {p[0], p[1]});
    return true;
  }
  void setExtents(const KvGePoint3d*) const override {}
  void startAttributesSegment() override {}

  // Returns copies in drawing order, so tests can index the result of a call directly and need not
  // know what other primitives lie between.
  std::vector<Call> of(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

 private:
  // The recorder is its own geometry, and the interface asks for it as non-const from const
  // methods. Transforms are pushed through this pointer, so a Recorder must not itself be declared
  // const.
  Recorder* self() const { return const_cast<Recorder*>(this); }
  // Multiplies from the outermost transform to the innermost, so a point passes through the one
  // pushed last first. With a move by (10,0,0) pushed and then a quarter turn, (1,0,0) turns to
  // (0,1,0) and lands at (10,1,0); the other order would give (0,11,0).
  KvGeMatrix3d model() const {
    KvGeMatrix3d m;
    for (const KvGeMatrix3d& x : m_models) m = m * x;
    return m;
  }
  bool add(const char* op) const {
    addCall(op, {});
    return true;
  }
  // Takes the points by value, transforms that copy and notes depth and colour as they are now,
  // since both change as drawing goes on. The reference returned points into calls: fill in the
  // other fields at once, because the next call may move the elements.
  Call& addCall(const char* op, std::vector<KvGePoint3d> pts) const {
    Call c;
    c.op = op;
    const KvGeMatrix3d m = model();
    for (KvGePoint3d& p : pts) p.transformBy(m);
    c.pts = std::move(pts);
    c.depth = m_depth;
    c.color = traits.trueColor();
    calls.push_back(c);
    return calls.back();
  }
  std::vector<KvGeMatrix3d> m_models;
  mutable int m_depth = 0;
};

// Makes an entity from a list (a chain of groups).
KvDbObjectId make(resbuf* list) {
  // The list is handed over here: callers pass a fresh kvutBuildList() result and do not release
  // it.
  KvRbChain chain(list);
  kds_name n = {0, 0};
  // A refused list gives a null id, which the table test checks before it draws.
  if (kvdbEntMakeX(chain.get(), n) != RTNORM) return KvDbObjectId();
  KvDbObjectId id;
  kvdbGetObjectId(id, n);
  return id;
}

// Draws an object through the recorder as a graphics system would: nested.
Recorder drawn(KvDbObjectId id) {
  // Goes through draw() and not straight to worldDraw(), so the attributes are set up and the
  // object's own primitives have depth 1. An object that cannot be opened leaves the recorder
  // empty.
  Recorder r;
  KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead);
  if (obj) r.geometry().draw(obj.get());
  return r;
}

// Rotated points need a tolerance: the cosine of a quarter turn is not exactly 0 in floating
// point.
bool near(const KvGePoint3d& a, const KvGePoint3d& b) { return a.distanceTo(b) < 1e-9; }

}  // namespace

using WorldDraw = DbTest;

TEST_F(WorldDraw, EachKindEmitsItsPrimitives) {
  const double o[3] = {0, 0, 0}, a[3] = {4, 0, 0}, b[3] = {4, 3, 0}, c[3] = {0, 3, 0}, d[3] = {1, 0, 0};
  struct Case {
    const char* name;
    resbuf* list;
    const char* op;  // the one primitive expected
    // Points as the recorder keeps them: an arc has its centre and its start, a text its anchor
    // and a point along its direction. The 73 of the curves are 72 chords and one more end point.
    size_t points;
  } cases[] = {
      {"line", kvutBuildList(RTDXF0, "LINE", 10, o, 11, b, RTNONE), "polyline", 2},
      {"circle", kvutBuildList(RTDXF0, "CIRCLE", 10, a, 40, 2.0, RTNONE), "circle", 1},
      {"arc", kvutBuildList(RTDXF0, "ARC", 10, o, 40, 2.0, 50, 0.0, 51, kPi / 2, RTNONE), "arc", 2},
      {"lwpolyline", kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 10, o, 10, a, 10, b, RTNONE), "pline", 3},
      {"xline", kvutBuildList(RTDXF0, "XLINE", 10, a, 11, d, RTNONE), "xline", 2},
      {"ray", kvutBuildList(RTDXF0, "RAY", 10, a, 11, d, RTNONE), "ray", 2},
      {"point", kvutBuildList(RTDXF0, "POINT", 10, b, RTNONE), "polyline", 2},
      {"text", kvutBuildList(RTDXF0, "TEXT", 10, a, 40, 2.5, 1, "HELLO", RTNONE), "text", 2},
      {"solid", kvutBuildList(RTDXF0, "SOLID", 10, o, 11, a, 12, c, 13, b, RTNONE), "shell", 4},
      {"ellipse", kvutBuildList(RTDXF0, "ELLIPSE", 10, o, 11, a, 40, 0.5, RTNONE), "polyline", 73},
      // Its fitted curve as chords, as many as a turn of an arc gets.
      {"spline", kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 3, 74, 3, 11, o, 11, a, 11, b, RTNONE), "polyline", 73},
  };
  for (Case& k : cases) {
    KvDbObjectId id = make(k.list);
    ASSERT_FALSE(id.isNull()) << k.name;
    Recorder r = drawn(id);
    // Exactly one call, and asserted, since the checks below index calls[0].
    ASSERT_EQ(r.calls.size(), 1u) << k.name;
    EXPECT_EQ(r.calls[0].op, k.op) << k.name;
    EXPECT_EQ(r.calls[0].pts.size(), k.points) << k.name;
    EXPECT_EQ(r.calls[0].depth, 1) << k.name;
  }
  // The details that tell a kind was read right.
  Recorder arc = drawn(make(kvutBuildList(RTDXF0, "ARC", 10, a, 40, 2.0, 50, kPi / 2, 51, kPi, RTNONE)));
  // The sweep is end minus start, pi less pi/2. The arc in the table starts at 0, where the sweep
  // and the end angle are the same and could be mistaken for each other.
  EXPECT_NEAR(arc.calls[0].sweep, kPi / 2, 1e-12);
  EXPECT_TRUE(near(arc.calls[0].pts[1], {4, 2, 0})) << "the start vector points at the start angle";
  // Group 12 holds (0,3) and group 13 holds (4,3). Taken in that order the outline would cross
  // itself, so the last two corners have to change places.
  Recorder solid = drawn(make(kvutBuildList(RTDXF0, "SOLID", 10, o, 11, a, 12, c, 13, b, RTNONE)));
  // Corners 1 2 4 3: round the quadrilateral.
  EXPECT_TRUE(near(solid.calls[0].pts[2], {4, 3, 0}));
  EXPECT_TRUE(near(solid.calls[0].pts[3], {0, 3, 0}));
  EXPECT_EQ(solid.calls[0].faces, (std::vector<int32_t>{4, 0, 1, 2, 3}));
  // The direction is a unit vector turned by pi/2, so the second point is (4,0,0) + (0,1,0).
  Recorder text = drawn(make(kvutBuildList(RTDXF0, "TEXT", 10, a, 40, 2.5, 50, kPi / 2, 1, "HELLO", RTNONE)));
  EXPECT_EQ(text.calls[0].text, "HELLO");
  EXPECT_EQ(text.calls[0].size, 2.5) << "the style carries the text's height";
  EXPECT_TRUE(near(text.calls[0].pts[1], {4, 1, 0})) << "the direction turned by the rotation";
}

TEST_F(WorldDraw, FacesTextsAndMultilineTexts) {
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {1, 1, 0}, p3[3] = {0, 1, 0};
  // A 3D face shows the edges its 70 bits do not hide (bit 2: the second edge).
  Recorder face = drawn(make(kvutBuildList(RTDXF0, "3DFACE", 10, p0, 11, p1, 12, p2, 13, p3, 70, 2, RTNONE)));
  // Four edges less the hidden one, each a call of its own. The second call is therefore the third
  // edge, which starts at (1,1,0); with nothing hidden it would start at (1,0,0).
  ASSERT_EQ(face.calls.size(), 3u);
  EXPECT_TRUE(near(face.calls[1].pts[0], {1, 1, 0}));

  // MTEXT: a run a line, without the formatting, 5/3 of the height apart.
  Recorder mtext = drawn(make(kvutBuildList(RTDXF0, "MTEXT", 10, p0, 40, 3.0, 71, 1, 1,
                                            "{\\fArial|b1;Bold} part\\Pnext\\~line\\P\\S1^2;", RTNONE)));
  // \P starts a new run, \~ becomes a blank and the stacked \S1^2; reads 1/2, while the braces and
  // the font change leave nothing behind.
  auto runs = mtext.of("text");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "Bold part");
  EXPECT_EQ(runs[1].text, "next line");
  EXPECT_EQ(runs[2].text, "1/2");
  EXPECT_NEAR(runs[0].pts[0].y, -3.0, 1e-12) << "top left: the first baseline a height down";
  // The spacing is 3.0 * 5 / 3 = 5, which puts the second baseline at -8.
  EXPECT_NEAR(runs[1].pts[0].y, -3.0 - 5.0, 1e-12);

  // An attribute definition shows its tag, a constant one its value; invisible attributes
  // nothing. A text whose style is gone is drawn in the default style.
  Recorder tag = drawn(make(kvutBuildList(RTDXF0, "ATTDEF", 10, p0, 40, 1.0, 1, "value", 3, "Prompt", 2, "TAG", 70, 0,
                                          RTNONE)));
  EXPECT_EQ(tag.of("text").at(0).text, "TAG");
  // The list differs from the one above only in group 70, so it is bit 2 there that switches from
  // the tag to the value.
  Recorder constant = drawn(make(kvutBuildList(RTDXF0, "ATTDEF", 10, p0, 40, 1.0, 1, "value", 3, "Prompt", 2, "TAG",
                                               70, 2, RTNONE)));
  EXPECT_EQ(constant.of("text").at(0).text, "value");
  KvDbObjectId styled = make(kvutBuildList(RTDXF0, "TEXT", 10, p0, 40, 1.0, 1, "no style", RTNONE));
  {
    // The scope closes the text after the change, before drawn() opens it again for reading.
    KvDbObjectPointer<KvDbText> t(styled, KvDb::kForWrite);
    t->setField(KvDbField::ofText(7, ""));
  }
  EXPECT_EQ(drawn(styled).of("text").size(), 1u);
}

TEST_F(WorldDraw, InvisibleEntitiesAndHiddenLayersDrawNothing) {
  const double o[3] = {0, 0, 0}, a[3] = {1, 1, 0};
  // Group 60 set to 1 makes the entity itself invisible; the loop below gets the same result from
  // the layer alone.
  KvDbObjectId hidden = make(kvutBuildList(RTDXF0, "LINE", 60, 1, 10, o, 11, a, RTNONE));
  EXPECT_TRUE(drawn(hidden).calls.empty());
  for (const char* layer : {"OFFLAYER", "FROZEN"}) {
    {
      KvDbObjectPointer<KvDbLayerTable> layers(db->layerTableId(), KvDb::kForWrite);
      auto* rec = new KvDbLayerTableRecord;
      rec->setName(layer);
      // One property a layer, so that off and frozen are each shown to be enough by themselves.
      if (std::string(layer) == "FROZEN") rec->setIsFrozen(true);
      else rec->setIsOff(true);
      ASSERT_EQ(layers->add(rec), Kv::eOk);
      // The record belongs to the table once added, so it is closed here and not deleted. The
      // table closes with the scope, before the line names the layer.
      rec->close();
    }
    KvDbObjectId on = make(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, o, 11, a, RTNONE));
    EXPECT_TRUE(drawn(on).calls.empty()) << layer;
  }
}

TEST_F(WorldDraw, BlockReferencesDrawTheirBlockOnceThenTheirAttributes) {
  const double o[3] = {0, 0, 0}, a[3] = {1, 0, 0}, at[3] = {10, 20, 0};
  // Block A holds a line and a reference to B; B holds a circle and a reference to A: a cycle,
  // as a drawing from outside can hold one.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "A", 70, 0, 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, o, 11, a, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTDEF", 10, o, 40, 1.0, 1, "", 3, "?", 2, "TAG", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, o, RTNONE));
  make(kvutBuildList(RTDXF0, "CIRCLE", 10, o, 40, 1.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  KvDbObjectId blockA, blockB;
  {
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForRead);
    blocks->getAt("A", blockA);
    blocks->getAt("B", blockB);
  }
  // The references are added once both blocks exist: while A is being built there is no B yet for
  // it to name. Each goes in at (1,0,0), which is where the circle's place in A comes from.
  for (auto [from, to] : {std::pair{blockA, blockB}, std::pair{blockB, blockA}}) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(from, KvDb::kForWrite);
    auto* ins = new KvDbBlockReference({1, 0, 0}, to);
    ASSERT_EQ(rec->appendKvDbEntity(ins), Kv::eOk);
    ins->close();
  }
  // A, rotated a quarter, at (10,20), with an attribute.
  make(kvutBuildList(RTDXF0, "INSERT", 2, "A", 10, at, 50, kPi / 2, 66, 1, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTRIB", 10, at, 40, 1.0, 1, "SHOWN", 2, "TAG", 70, 0, RTNONE));
  // The INSERT announced attributes with group 66, so the reference is complete only with SEQEND.
  // The id returned here is not kept: ref is set again from kvdbEntLast(), which gives the
  // reference as a whole.
  KvDbObjectId ref = make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  kds_name last;
  kvdbEntLast(last);
  kvdbGetObjectId(ref, last);

  Recorder r = drawn(ref);
  // A's line (through the reference's transform), B's circle (one level deeper), and no more
  // of A inside B: the cycle ends. The tag of A's definition is not shown; the attribute is.
  auto lines = r.of("polyline");
  ASSERT_EQ(lines.size(), 1u);
  // The quarter turn takes (0,0)-(1,0) to (0,0)-(0,1), and the insertion point then moves it to
  // (10,20)-(10,21).
  EXPECT_TRUE(near(lines[0].pts[0], {10, 20, 0}));
  EXPECT_TRUE(near(lines[0].pts[1], {10, 21, 0}));
  ASSERT_EQ(r.of("circle").size(), 1u);
  // B sits at (1,0) in A, which the same transform takes to (10,21).
  EXPECT_TRUE(near(r.of("circle")[0].pts[0], {10, 21, 0}));
  auto texts = r.of("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "SHOWN");
  // The reference is at depth 1 and draws its attribute as an object of its own, one level down.
  EXPECT_EQ(texts[0].depth, 2);

  // Measured once too: the extents of A and of the reference end.
  const KvDbObjectId btr = blockA;
  KvDbObjectPointer<KvDbBlockTableRecord> rec(btr, KvDb::kForRead);
  KvDbExtents ext;
  ASSERT_EQ(rec->getGeomExtents(ext), Kv::eOk);
  // A's line 0..1, B's circle at (1,0) radius 1 (block B inserted at A's (1,0)).
  EXPECT_TRUE(near(ext.minPoint(), {0, -1, 0}));
  EXPECT_TRUE(near(ext.maxPoint(), {2, 1, 0}));
  KvDbObjectPointer<KvDbBlockReference> insert(ref, KvDb::kForRead);
  ASSERT_EQ(insert->getGeomExtents(ext), Kv::eOk);
  // The quarter turn takes (x,y) to (-y,x), so A's box of 0..2 by -1..1 becomes -1..1 by 0..2 and,
  // moved by (10,20), 9..11 by 20..22.
  EXPECT_TRUE(near(ext.minPoint(), {9, 20, 0}));
  // The attribute's text box (at 10,20, height 1, five letters) reaches further right.
  EXPECT_NEAR(ext.maxPoint().y, 22, 1e-9);
  // The block alone ends at x = 11, so whatever lies beyond comes from the text. A range is
  // checked because the exact width of the letters is not what this test is about.
  EXPECT_GT(ext.maxPoint().x, 13);
  EXPECT_LT(ext.maxPoint().x, 17);
  // The record draws its own entities: the tag shows there.
  Recorder def = drawn(btr);
  EXPECT_EQ(def.of("text").at(0).text, "TAG");
}

TEST_F(WorldDraw, MeshesAndFaceMeshesEvenWhenDamaged) {
  // A 3 x 2 mesh (M 3 rows of N 2): a mesh primitive of those rows.
  auto meshList = [](int m, int n, int vertices) {
    // Header, vertices and SEQEND are separate lists and have to be made in this order;
    // kvdbEntLast() then gives the polyline. Vertex i lies at (i % 2, i / 2), a grid two wide, so
    // the rows make sense for n = 2.
    std::vector<KvRbChain> lists;
    lists.emplace_back(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 16, 71, m, 72, n, RTNONE));
    for (int i = 0; i < vertices; ++i) {
      const double p[3] = {static_cast<double>(i % 2), static_cast<double>(i / 2), 0};
      lists.emplace_back(kvutBuildList(RTDXF0, "VERTEX", 10, p, 70, 64, RTNONE));
    }
    lists.emplace_back(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
    for (KvRbChain& l : lists) kvdbEntMake(l.get());
    kds_name last;
    kvdbEntLast(last);
    KvDbObjectId id;
    kvdbGetObjectId(id, last);
    return id;
  };
  Recorder whole = drawn(meshList(3, 2, 6));
  ASSERT_EQ(whole.of("mesh").size(), 1u);
  EXPECT_EQ(whole.of("mesh")[0].rows, 3u);
  EXPECT_EQ(whole.of("mesh")[0].cols, 2u);
  // Counts that promise more vertices than there are: the rows there are.
  Recorder short_ = drawn(meshList(5, 2, 5));
  ASSERT_EQ(short_.of("mesh").size(), 1u);
  // Ten vertices are promised and five are there: 5 / 2 gives two full rows, and the fifth vertex
  // is left over.
  EXPECT_EQ(short_.of("mesh")[0].rows, 2u);
  EXPECT_TRUE(drawn(meshList(9, 2, 2)).calls.empty()) << "one row is no mesh";

  // A face mesh: 4 vertices, two faces, one edge hidden (negative index); a face record naming
  // a vertex that is not there goes to the shell as it is (the shell leaves it out).
  std::vector<KvRbChain> lists;
  lists.emplace_back(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 64, 71, 4, 72, 2, RTNONE));
  const double v[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, none[3] = {0, 0, 0};
  // 192 marks a vertex with a position; 128 alone, below, marks a face record, whose point is not
  // used and whose groups 71 to 73 name vertices counted from 1.
  for (const auto& p : v) lists.emplace_back(kvutBuildList(RTDXF0, "VERTEX", 10, p, 70, 192, RTNONE));
  lists.emplace_back(kvutBuildList(RTDXF0, "VERTEX", 10, none, 70, 128, 71, 1, 72, 2, 73, -3, RTNONE));
  lists.emplace_back(kvutBuildList(RTDXF0, "VERTEX", 10, none, 70, 128, 71, 1, 72, 3, 73, 99, RTNONE));
  lists.emplace_back(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  for (KvRbChain& l : lists) ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
  kds_name last;
  kvdbEntLast(last);
  KvDbObjectId pf;
  kvdbGetObjectId(pf, last);
  Recorder shell = drawn(pf);
  ASSERT_EQ(shell.of("shell").size(), 1u);
  EXPECT_EQ(shell.of("shell")[0].pts.size(), 4u);
  // Each face is its count and then its indices, now counted from 0 and without the sign: 1, 2, -3
  // become 0, 1, 2, and the 99 becomes 98.
  EXPECT_EQ(shell.of("shell")[0].faces, (std::vector<int32_t>{3, 0, 1, 2, 3, 0, 2, 98}));
  // One flag an edge, three for each face. The negative third index hides the edge that starts at
  // that vertex, the one from the third vertex back to the first.
  EXPECT_EQ(shell.of("shell")[0].edgeVisible, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1}));
}

TEST_F(WorldDraw, HatchesDrawTheirBoundaries) {
  // One polyline loop (a square) and one edge loop (a line and a half circle), then damage.
  const double e[3] = {0, 0, 0}, z[3] = {0, 0, 1}, p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {2, 2, 0},
               p3[3] = {0, 2, 0}, c[3] = {1, 0, 0};
  // Group 91 announces three loops. Angles of an arc edge are in degrees here, 0 to 180, while the
  // ARC lists above take radians. The last loop promises five edges but ends after an edge type of
  // 7.
  KvRbChain list(kvutBuildList(RTDXF0, "HATCH", 10, e, 210, z, 2, "SOLID", 70, 1, 71, 0, 91, 3,
                               92, 2, 72, 0, 73, 1, 93, 4, 10, p0, 10, p1, 10, p2, 10, p3, 97, 0,
                               92, 1, 93, 2, 72, 1, 10, p0, 11, p1, 72, 2, 10, c, 40, 1.0, 50, 0.0, 51, 180.0, 73, 1,
                               97, 0,
                               92, 1, 93, 5, 72, 7, RTNONE));
  // The damaged list is still accepted as an entity, so it is the drawing that has to cope with
  // it.
  ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
  kds_name last;
  kvdbEntLast(last);
  KvDbObjectId id;
  kvdbGetObjectId(id, last);
  Recorder r = drawn(id);
  auto paths = r.of("polyline");
  ASSERT_EQ(paths.size(), 3u) << "the square, the line, the half circle; the damaged loop ends the walk";
  // Four corners and the first one again, which closes the square.
  EXPECT_EQ(paths[0].pts.size(), 5u);
  EXPECT_TRUE(near(paths[0].pts[4], {0, 0, 0}));
  // Centre (1,0) and radius 1: 0 degrees is (2,0) and 180 degrees is (0,0).
  EXPECT_TRUE(near(paths[2].pts.front(), {2, 0, 0}));
  EXPECT_TRUE(near(paths[2].pts.back(), {0, 0, 0}));
}

TEST_F(WorldDraw, ColoursTraitsAndFillMode) {
  // Entity colours: the true colour wins over the index; layers give theirs.
  struct Case {
    int index;
    // -1 stands for no true colour; group 420 is then left out of the list altogether.
    int trueColour;
    KvCmColor expect;
  } cases[] = {{256, -1, KvCmColor::byIndex(256)},
               {0, -1, KvCmColor::byIndex(0)},
               {3, -1, KvCmColor::byIndex(3)},
               {3, 0x102030, KvCmColor(0x10, 0x20, 0x30)}};
  const double o[3] = {0, 0, 0}, a[3] = {1, 0, 0};
  for (const Case& c : cases) {
    KvRbChain l(c.trueColour < 0 ? kvutBuildList(RTDXF0, "LINE", 62, c.index, 10, o, 11, a, RTNONE)
                                 : kvutBuildList(RTDXF0, "LINE", 62, c.index, 420, c.trueColour, 10, o, 11, a, RTNONE));
    ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
    kds_name last;
    kvdbEntLast(last);
    KvDbObjectId id;
    kvdbGetObjectId(id, last);
    Recorder r = drawn(id);
    // 256 and 0 arrive unresolved: the traits carry by layer and by block as such, not the colour
    // 7 that layer 0 has.
    EXPECT_EQ(r.calls.at(0).color, c.expect) << c.index;
    EXPECT_EQ(r.traits.layerId(), db->layerZero()) << "setAttributes set the traits up";
  }
  KvDbObjectPointer<KvDbLayerTableRecord> zero(db->layerZero(), KvDb::kForRead);
  EXPECT_EQ(zero->color(), KvCmColor::byIndex(7));

  // A bulged polyline's extents reach round its arcs.
  KvDbPolyline half;
  // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle. Over a chord
  // of 10 its radius is 5, and running counterclockwise from left to right it dips to y = -5; the
  // vertices alone would give a height of 0.
  half.addVertexAt(0, {0, 0}, 1.0);
  half.addVertexAt(1, {10, 0});
  KvDbExtents ext;
  ASSERT_EQ(half.getGeomExtents(ext), Kv::eOk);
  EXPECT_NEAR(ext.minPoint().y, -5, 1e-9);
  EXPECT_NEAR(ext.maxPoint().y, 0, 1e-9);

  EXPECT_TRUE(db->fillmode());
  ASSERT_EQ(db->setFillmode(false), Kv::eOk);
  EXPECT_FALSE(db->fillmode());
  // Reads the value through the header variable, so the setter and $FILLMODE are shown to be the
  // same setting.
  EXPECT_EQ(db->headerInt("$FILLMODE", 1), 0);
}

TEST(KvGiRecording, RecordsChordsAndTransforms) {
  KvGiRecordingViewportDraw vd(2.0);
  KvGePoint2d ppu;
  vd.viewport().getNumPixelsInUnitSquare(KvGePoint3d::kOrigin, ppu);
  EXPECT_EQ(ppu.x, 2.0);
  KvGiViewportGeometry& g = vd.geometry();
  // The arc below is given in model coordinates, so its ends show whether this move is applied:
  // (1,0) is recorded as (11,0) and (0,1) as (10,1).
  ASSERT_TRUE(g.pushModelTransform(KvGeMatrix3d::translation({10, 0, 0})));
  EXPECT_TRUE(g.circularArc({0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, kPi / 2));
  ASSERT_EQ(vd.polylines.size(), 1u);
  // A quarter turn is 72 / 4 = 18 chords, which have 19 points.
  EXPECT_EQ(vd.polylines[0].size(), 19u) << "72 chords a turn";
  EXPECT_TRUE(near(vd.polylines[0].front(), {11, 0, 0}));
  EXPECT_TRUE(near(vd.polylines[0].back(), {10, 1, 0}));
  EXPECT_TRUE(g.popModelTransform());
  // The only transform is gone by now, and a pop with nothing left is refused.
  EXPECT_FALSE(g.popModelTransform());
  const KvGePoint3d tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_TRUE(g.polygon(3, tri));
  EXPECT_EQ(vd.polylines.back().size(), 4u) << "closed by its first point";
  // A sweep that is not a number is refused and records nothing: the count below stays at the arc
  // and the polygon.
  EXPECT_FALSE(g.circularArc({0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, std::nan("")));
  EXPECT_EQ(vd.polylines.size(), 2u);
}

// An entity files its colour as a drawing does: 62 for index colours, by layer, by block and
// none, 420 for a true colour (the 62 kept); the display methods are refused and change nothing.
TEST(EntityColour, FiledAsGroups62And420) {
  KvDbLine line(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
  struct Case {
    KvCmColor colour;
    int16_t index;  // group 62 after the call
    bool trueColour;
  };
  KvCmColor none;
  ASSERT_EQ(none.setColorMethod(KvCmColor::kNone), Kv::eOk);
  // The order of the rows matters, because they all change the same line. The true colour in the
  // second row keeps the 5 filed by the first, and the third row has to remove the 420 that the
  // second left.
  const Case cases[] = {
      {KvCmColor::byIndex(5), 5, false},
      {KvCmColor(10, 20, 30), 5, true},  // the index stays for readers of index colours
      {KvCmColor::byIndex(0), 0, false},
      {KvCmColor::byIndex(256), 256, false},
      {none, 257, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(line.setColor(c.colour), Kv::eOk) << int(c.colour.colorMethod());
    EXPECT_EQ(line.color(), c.colour) << int(c.colour.colorMethod());
    EXPECT_EQ(line.colorIndex(), c.index);
    EXPECT_EQ(line.field(420) != nullptr, c.trueColour);
  }
  KvCmColor pen;
  ASSERT_EQ(pen.setColorMethod(KvCmColor::kByPen), Kv::eOk);
  EXPECT_EQ(line.setColor(pen), Kv::eInvalidInput);
  // Still the colour of the last row above, so the refused call left the line as it was.
  EXPECT_EQ(line.color(), none);
}
