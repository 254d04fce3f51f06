// The framework's archive over the host's DWG and DXF filers: values written and read back,
// the DXF groups they make, and reads that do not match what was written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_file_system.h"

namespace {

// Writes through a DXF adapter over an entity-list filer; the groups written come back for
// reading.
struct DxfRoundTrip {
  // The order of the members matters. The writer points at out, in reads from list and the reader
  // points at in, so each is declared after what it uses and destroyed before it.
  KvDbListDxfFiler out{nullptr};
  MvKorvDxfFiler writer{&out, true};
  KvRbChain list;
  std::unique_ptr<KvDbListDxfFiler> in;
  std::unique_ptr<MvKorvDxfFiler> reader;
  // Ends the writing: the groups are taken out of the output filer and handed to list, and the new
  // reader starts at the first of them. Call it once, after the last write. Tests that want the
  // bare groups walk list afterwards.
  MvKorvDxfFiler& read() {
    list.reset(out.takeList());
    in = std::make_unique<KvDbListDxfFiler>(nullptr, list.get());
    reader = std::make_unique<MvKorvDxfFiler>(in.get(), false);
    return *reader;
  }
};

// The same shape as the DXF struct, so the template below can use either one. Here the reader
// works on the bytes collected so far.
struct DwgRoundTrip {
  KvDbMemoryDwgFiler out{nullptr};
  MvKorvDwgFiler writer{&out, true};
  std::unique_ptr<KvDbMemoryDwgFiler> in;
  std::unique_ptr<MvKorvDwgFiler> reader;
  MvKorvDwgFiler& read() {
    in = std::make_unique<KvDbMemoryDwgFiler>(nullptr, out.bytes());
    reader = std::make_unique<MvKorvDwgFiler>(in.get(), false);
    return *reader;
  }
};

MvVariant sampleList() {
  MvVariant list(MvVariant::kList, MvVariant::kSystemFlag);
  list.replaceAt("Name", MvVariant("M10x40", MvVariant::kSystemFlag));
  // The '@' makes a path, not a name: D1 goes into a nested list called Parameter. An archived
  // entry whose own name contains '@' is refused on reading, as a case further down shows, so this
  // list could not come back if the sign were stored in the names.
  list.replaceAt("Parameter@D1", MvVariant(10.5, MvVariant::kSystemFlag));
  list.replaceAt("Parameter@N", MvVariant(int32_t{-7}));
  list.replaceAt("Parameter@S", MvVariant(int16_t{3}));
  list.replaceAt("Parameter@On", MvVariant(true));
  list.replaceAt("Parameter@Empty", MvVariant());
  list.replaceAt("Base", MvVariant(MvPoint(1, 2, 3)));
  list.replaceAt("Dir", MvVariant(MvVector(0, 0, -1)));
  // A sequence holds values without names, here of two different types, and is nested in the list
  // as a value.
  MvVariant seq(MvVariant::kSequence, 0);
  seq.append(MvVariant(1.0));
  seq.append(MvVariant("two"));
  list.replaceAt("Seq", seq);
  return list;
}

// Every value type, written and read back through both adapters.
template <typename RoundTrip>
void roundTripsEveryType() {
  RoundTrip rt;
  // Everything goes through the base archive type, so the same calls exercise both adapters.
  MvArchive& w = rt.writer;
  ASSERT_TRUE(w.isStoring());
  // The reading side opens no scope and still finds the values in step, so a scope leaves nothing
  // that a reader must consume.
  w.pushScope("S");
  w.write(true, "");
  w.write(static_cast<signed char>(-5), "");
  // The integer values are picked so that a wrong width or sign shows: 250 does not fit a signed
  // char, 65000 does not fit a short, -70000 needs more than 16 bits and 4000000000 is above the
  // largest int.
  w.write(static_cast<unsigned char>(250), "");
  w.write(static_cast<short>(-300), "");
  w.write(static_cast<unsigned short>(65000), "");
  w.write(-70000, "");
  w.write(4000000000u, "");
  // The sum is 0.30000000000000004, not 0.3, and it is compared exactly below. A filer that
  // rounded to fewer digits would fail.
  w.write(0.1 + 0.2, "");
  w.write("text", "");
  w.write(MvString("mv string"), "");
  w.write(MvPoint(1, -2, 3.5), "");
  w.write(MvVector(0, 1, -1), "");
  w.write(MvPlane(MvPoint(0, 0, 5), MvVector(0, 1, 1)), "");
  w.write(int64_t{-1234567890123}, "");
  // The top bit is set, so this value would come back negative from a signed reading.
  w.write(uint64_t{0xfedcba9876543210ull}, "");
  w.write(MvHnd(0x2A), "");
  w.write(MvTol(1e-6, 1e-9), "");
  w.write(MvColor(10, 20, 30), "");
  w.write(MvColor(MvColor::kByLayer), "");
  w.write(MvFileName("/tmp/a.dxf"), "");
  double e[16];
  // The sixteen elements all differ, so swapped or transposed elements would be noticed.
  for (int i = 0; i < 16; ++i) e[i] = i * 0.5;
  w.write(MvMatrix(e), "");
  w.write(MvCoSystem(MvPoint(1, 1, 1), MvVector(0, 1, 0), MvVector(-1, 0, 0), MvVector(0, 0, 1)), "");
  // Starts with a zero byte and ends with 0xff: treating the block as text would lose it at once.
  const unsigned char bin[5] = {0, 1, 2, 0xfe, 0xff};
  w.writeBin(bin, 5, "");
  w.write(sampleList(), "");
  w.popScope();

  MvArchive& r = rt.read();
  ASSERT_FALSE(r.isStoring());
  bool b = false;
  signed char sc = 0;
  unsigned char uc = 0;
  short s = 0;
  unsigned short us = 0;
  int i = 0;
  unsigned u = 0;
  double d = 0;
  char* text = nullptr;
  MvString ms;
  MvPoint p;
  MvVector v;
  MvPlane plane;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  MvHnd h;
  MvTol tol;
  MvColor c1, c2;
  MvFileName fn;
  MvMatrix m;
  MvCoSystem cs;
  unsigned char binIn[5] = {};
  MvVariant var;
  // The values are written with empty names, so order alone matches them up. The reads must follow
  // the writes one for one, and a read added in one place shifts everything after it.
  r.read(b), r.read(sc), r.read(uc), r.read(s), r.read(us), r.read(i), r.read(u), r.read(d), r.read(text);
  // Reading into a char pointer allocates the array and leaves it to the caller, so it is taken
  // into an owner straight away.
  std::unique_ptr<char[]> owned(text);
  r.read(ms), r.read(p), r.read(v), r.read(plane), r.read(i64), r.read(u64), r.read(h), r.read(tol);
  r.read(c1), r.read(c2), r.read(fn), r.read(m), r.read(cs);
  r.readBin(binIn, 5);
  r.read(var);

  EXPECT_TRUE(b);
  EXPECT_EQ(sc, -5);
  EXPECT_EQ(uc, 250);
  EXPECT_EQ(s, -300);
  EXPECT_EQ(us, 65000);
  EXPECT_EQ(i, -70000);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(d, 0.1 + 0.2);
  EXPECT_STREQ(text, "text");
  EXPECT_EQ(ms, "mv string");
  EXPECT_EQ(p, MvPoint(1, -2, 3.5));
  EXPECT_EQ(v, MvVector(0, 1, -1));
  double pa, pb, pc, pd;
  plane.getCoefficients(pa, pb, pc, pd);
  EXPECT_DOUBLE_EQ(pb, std::sqrt(0.5));
  // The normal (0,1,1) comes back with length 1, as (0, sqrt(0.5), sqrt(0.5)). The last
  // coefficient is minus its product with the point (0,0,5), that is -5 * sqrt(0.5).
  EXPECT_DOUBLE_EQ(pd, -5 * std::sqrt(0.5));
  EXPECT_EQ(i64, -1234567890123);
  EXPECT_EQ(u64, 0xfedcba9876543210ull);
  EXPECT_EQ(h, MvHnd(0x2A));
  EXPECT_EQ(tol.equalPoint(), 1e-6);
  EXPECT_EQ(tol.equalVector(), 1e-9);
  EXPECT_EQ(c1, MvColor(10, 20, 30));
  EXPECT_EQ(c2, MvColor(MvColor::kByLayer));
  EXPECT_EQ(fn.fullName(), "/tmp/a.dxf");
  EXPECT_TRUE(m.isEqualTo(MvMatrix(e), 0));
  EXPECT_EQ(cs.origin(), MvPoint(1, 1, 1));
  EXPECT_EQ(cs.yAxis(), MvVector(-1, 0, 0));
  EXPECT_EQ(std::memcmp(binIn, bin, 5), 0);
  EXPECT_EQ(var, sampleList());
}

TEST(MvKorvArchiveTest, EveryValueTypeRoundTripsThroughBothFilers) {
  roundTripsEveryType<DwgRoundTrip>();
  roundTripsEveryType<DxfRoundTrip>();
}

// The DXF groups the values make, planes included (four 40 groups).
TEST(MvKorvArchiveTest, DxfValuesAreTheirGroups) {
  DxfRoundTrip rt;
  MvArchive& w = rt.writer;
  w.write(true, "n"), w.write(static_cast<unsigned char>(7), "n"), w.write(static_cast<short>(1), "n");
  w.write(2, "n"), w.write(3.0, "n"), w.write("t", "n"), w.write(MvPoint(1, 2, 3), "n");
  w.write(MvVector(0, 0, 1), "n");
  const char bin[3] = {1, 2, 3};
  w.writeBin(bin, 3, "n");
  w.write(MvPlane(MvPoint(0, 0, 2), MvVector(0, 0, 1)), "n");
  // Called for its side effect: it moves the written groups into rt.list, which the loop walks.
  // The reader it returns is not used.
  rt.read();
  std::vector<int> codes;
  for (const resbuf* rb = rt.list.get(); rb; rb = rb->next) codes.push_back(rb->restype);
  // In order of writing: bool and unsigned char share 280, then short 70, int 90, double 40, text
  // 300, point 10, vector 210 and binary 310. A point or vector is one group here, not one for
  // each coordinate.
  EXPECT_EQ(codes, (std::vector<int>{280, 280, 70, 90, 40, 300, 10, 210, 310, 40, 40, 40, 40}));
}

// A plane through the DWG adapter keeps the framework's own filing: four doubles.
TEST(MvKorvArchiveTest, DwgPlaneIsTheFrameworksFourReals) {
  DwgRoundTrip rt;
  rt.writer.write(MvPlane(MvPoint(0, 0, 2), MvVector(0, 0, 1)), "");
  rt.read();
  double v[4];
  // Reads from the host filer beneath the adapter, so what is checked is the stored form and not
  // the adapter's own reading of it.
  for (double& x : v) ASSERT_EQ(rt.in->readDouble(&x), Kv::eOk);
  EXPECT_EQ(v[2], 1);
  // For the plane z = 2 with normal (0,0,1), the fourth number is -(1 * 2) = -2. The end-of-data
  // check after it shows that nothing besides the four reals was stored.
  EXPECT_EQ(v[3], -2);
  EXPECT_TRUE(rt.in->atEnd());
}

// Reads that do not match what was written throw MvSysErr 1; the DXF filer carries the status.
TEST(MvKorvArchiveTest, MismatchedReadsFailWithTheFilersStatus) {
  struct Case {
    const char* what;
    std::function<void(MvArchive&)> write, read;
    // eOk with an empty message marks the cases in which the groups themselves read correctly and
    // the value they form is refused, such as four zero reals that give a plane no normal.
    Kv::ErrorStatus dxfStatus;
    const char* dxfMessage;
  };
  const Case cases[] = {
      {"int read as short", [](MvArchive& a) { a.write(5, ""); },
       [](MvArchive& a) { short s; a.read(s); }, Kv::eBadDxfSequence, "Bad DXF Sequence"},
      {"16 bytes read as 12", [](MvArchive& a) { char b[16] = {}; a.writeBin(b, 16, ""); },
       [](MvArchive& a) { char b[12]; a.readBin(b, 12); }, Kv::eInvalidDxfBinaryChunk, "Invalid DXF Binary Chunk"},
      {"nothing left", [](MvArchive&) {}, [](MvArchive& a) { double d; a.read(d); }, Kv::eBadDxfSequence,
       "Bad DXF Sequence"},
      {"a plane without normal", [](MvArchive& a) { for (int i = 0; i < 4; ++i) a.write(0.0, ""); },
       [](MvArchive& a) { MvPlane p; a.read(p); }, Kv::eOk, ""},
      {"a variant of no type", [](MvArchive& a) { a.write(0u, ""); a.write(77, ""); },
       [](MvArchive& a) { MvVariant v; a.read(v); }, Kv::eOk, ""},
      {"a list with a negative count", [](MvArchive& a) { a.write(0u, ""); a.write(8, ""); a.write(-1, ""); },
       [](MvArchive& a) { MvVariant v; a.read(v); }, Kv::eOk, ""},
      {"a list entry named with '@'",
       [](MvArchive& a) { a.write(0u, ""); a.write(8, ""); a.write(1, ""); a.write("a@b", ""); a.write(0u, ""); a.write(0, ""); },
       [](MvArchive& a) { MvVariant v; a.read(v); }, Kv::eOk, ""},
      {"a list entry named twice",
       [](MvArchive& a) {
         // The layout written by hand is an unsigned number, the type (8 for a list) and the
         // count, then for each entry its name, an unsigned number and a type. Nothing follows an
         // entry of type 0.
         a.write(0u, ""), a.write(8, ""), a.write(2, "");
         for (int i = 0; i < 2; ++i) a.write("x", ""), a.write(0u, ""), a.write(0, "");
       },
       [](MvArchive& a) { MvVariant v; a.read(v); }, Kv::eOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets new filers, so the status left by one failed read cannot show up in the next.
    DxfRoundTrip dxf;
    c.write(dxf.writer);
    MvArchive& rx = dxf.read();
    try {
      c.read(rx);
      // Needed because a read that quietly succeeds would also leave eOk and an empty message,
      // which is just what five of the cases expect.
      ADD_FAILURE() << "DXF read did not fail";
    } catch (const MvSysErr& e) {
      EXPECT_EQ(e.code(), 1);
    }
    EXPECT_EQ(dxf.in->filerStatus(), c.dxfStatus);
    EXPECT_STREQ(dxf.in->errorMessage(), c.dxfMessage);

    DwgRoundTrip dwg;
    c.write(dwg.writer);
    MvArchive& rw = dwg.read();
    // For DWG the exception alone is checked; no status or message is compared.
    EXPECT_THROW(c.read(rw), MvSysErr);
  }
}

// A list entry's name is a text: it ends at a zero byte, so two names that differ only after one
// are the same name, and the list that holds both is refused (it held "x" twice).
TEST(MvKorvArchiveTest, NamesThatDifferOnlyAfterAZeroByteAreTheSameName) {
  KvDbMemoryDwgFiler out(nullptr);
  MvKorvDwgFiler writer(&out, true);
  writer.write(0u, ""), writer.write(static_cast<int>(MvVariant::kList), ""), writer.write(2, "");
  // A name passed as a C string cannot contain a zero byte, so '#' holds its place until the bytes
  // are patched.
  for (const char* name : {"x#a", "x#b"}) writer.write(name, ""), writer.write(0u, ""), writer.write(0, "");
  std::vector<unsigned char> bytes = out.bytes();
  // Replacing a byte by a byte leaves stored lengths and later positions as they were. The whole
  // stream is searched, so nothing else written here may contain the byte of '#'.
  for (unsigned char& b : bytes)
    if (b == '#') b = 0;
  KvDbMemoryDwgFiler in(nullptr, bytes);
  MvKorvDwgFiler reader(&in, false);
  MvVariant v;
  EXPECT_THROW(reader.read(v), MvSysErr);

  // One such name alone reads as its text before the zero byte, as before.
  KvDbMemoryDwgFiler out1(nullptr);
  MvKorvDwgFiler writer1(&out1, true);
  writer1.write(0u, ""), writer1.write(static_cast<int>(MvVariant::kList), ""), writer1.write(1, "");
  writer1.write("x#a", ""), writer1.write(0u, ""), writer1.write(0, "");
  bytes = out1.bytes();
  for (unsigned char& b : bytes)
    if (b == '#') b = 0;
  KvDbMemoryDwgFiler in1(nullptr, bytes);
  MvKorvDwgFiler reader1(&in1, false);
  // v was also the target of the refused read above. The count of 1 shows that nothing from that
  // attempt is left in it.
  ASSERT_NO_THROW(reader1.read(v));
  ASSERT_EQ(v.count(), 1);
  EXPECT_STREQ(v.nameAt(0), "x");
}

TEST(MvKorvArchiveTest, DwgShortReadsBackAsTheSameBitsUnsigned) {
  DwgRoundTrip rt;
  rt.writer.write(static_cast<short>(-2), "");
  unsigned short u = 0;
  rt.read().read(u);
  // -2 in 16 bits is 0xfffe, which reads as 65534 without a sign.
  EXPECT_EQ(u, 0xfffe);
}

TEST(MvKorvArchiveTest, AdaptersSwitchFilerAndDirection) {
  KvDbMemoryDwgFiler a(nullptr), b(nullptr);
  MvKorvDwgFiler f(&a, true);
  // The copy takes over the pointer and the direction: both adapters now work on the same filer a.
  MvKorvDwgFiler g(f);
  EXPECT_EQ(g.filer(), &a);
  EXPECT_TRUE(g.isStoring());
  EXPECT_EQ(g.setFiler(&b), 0);
  EXPECT_EQ(g.setStoring(false), 0);
  EXPECT_EQ(g.filer(), &b);
  EXPECT_FALSE(g.isStoring());
  // Switching g left f alone, so assigning f brings filer a back.
  g = f;
  EXPECT_EQ(g.filer(), &a);
}

}  // namespace
