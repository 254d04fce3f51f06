// Extended data: order kept exactly, one application replaced or removed, registration, the
// size limit, entity names stored as handles, and the application filter of kvdbEntGetX.
#include "db_test_util.h"

namespace {
const double P0[3] = {0, 0, 0}, P1[3] = {1, 2, 3};

// RTNONE closes the variadic argument list, so the result is a chain with a single string. The
// returned owner is a temporary at the call sites, and it lives until the end of the full
// expression, long enough for the kvdbEntGetX call that borrows its pointer.
KvRbChain appFilter(const char* pattern) { return KvRbChain(kvutBuildList(RTSTR, pattern, RTNONE)); }
}  // namespace

class XDataTest : public DbTest {
 protected:
  // Both names are registered first because data under an unregistered application is refused with
  // KVDB_ERRNO_XDATA_APPID. The line made afterwards carries no extended data yet.
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_EQ(kvdbRegApp("MAVREN_MVLODEF_13"), RTNORM);
    ASSERT_EQ(kvdbRegApp("MAVREN_MVLOREF_13"), RTNORM);
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, P0, 11, P1, RTNONE));
    ASSERT_EQ(kvdbEntMake(l.get()), RTNORM);
    ASSERT_TRUE(lastName(e));
  }
  // Entity name of the line made in SetUp; the tests attach their extended data to it.
  kds_name e;
};

TEST_F(XDataTest, GroupsComeBackInTheirOrder) {
  // The length is given apart from the bytes, so the chunk is exactly 3 bytes without the
  // terminating zero.
  kv_binary chunk = {3, const_cast<char*>("abc")};
  // The values cover different storage kinds: 100000 does not fit in 16 bits and so needs 1071
  // rather than 1070, and 2.5 and 0.125 are exact in binary, so rounding cannot blur the
  // comparison.
  KvRbChain x(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1002, "{", 1000, "HIER", 1070, 2, 1002, "}", 1002, "{",
                     1000, "REACTOR", 1005, "1F", 1002, "}", 1011, P1, 1042, 2.5, 1071, 100000, 1004, &chunk,
                     1040, 0.125, RTNONE));
  ASSERT_EQ(kvdbEntMod(x.get()), RTNORM) << kvdbGetErrno();
  KvRbChain got(kvdbEntGetX(e, appFilter("*").get()));
  const resbuf* xs = xgroup(got.get(), -3);
  ASSERT_NE(xs, nullptr);
  // The input starts with the entity name, so the comparison begins at -3 in both chains.
  const resbuf* want = group(x.get(), -3);
  EXPECT_TRUE(sameChain(xs, want));
  // Without an application list no extended data is listed.
  KvRbChain plain(kvdbEntGet(e));
  EXPECT_EQ(xgroup(plain.get(), -3), nullptr);
}

TEST_F(XDataTest, OneApplicationReplacedOrRemovedOthersKept) {
  KvRbChain both(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1000, "A", 1001, "MAVREN_MVLOREF_13", 1005, "2A",
                        RTNONE));
  ASSERT_EQ(kvdbEntMod(both.get()), RTNORM);
  // Replace the first; its place is kept.
  KvRbChain rep(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1000, "B", 1070, 7, RTNONE));
  // The list names only the first application; the second must survive although it is not
  // mentioned.
  ASSERT_EQ(kvdbEntMod(rep.get()), RTNORM);
  KvRbChain got(kvdbEntGetX(e, appFilter("MAVREN_*").get()));
  EXPECT_STREQ(xgroup(got.get(), 1001, 0)->resval.str, "MAVREN_MVLODEF_13");
  EXPECT_STREQ(xgroup(got.get(), 1000)->resval.str, "B");
  EXPECT_EQ(xgroup(got.get(), 1070)->resval.i16, 7);
  EXPECT_STREQ(xgroup(got.get(), 1001, 1)->resval.str, "MAVREN_MVLOREF_13");
  // The application name alone removes that application's data.
  KvRbChain del(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", RTNONE));
  ASSERT_EQ(kvdbEntMod(del.get()), RTNORM);
  KvRbChain after(kvdbEntGetX(e, appFilter("*").get()));
  EXPECT_STREQ(xgroup(after.get(), 1001, 0)->resval.str, "MAVREN_MVLOREF_13");
  EXPECT_EQ(xgroup(after.get(), 1001, 1), nullptr);
  // The filter selects by wildcard pattern, case ignored.
  KvRbChain some(kvdbEntGetX(e, appFilter("mavren_mvlodef*").get()));
  EXPECT_EQ(xgroup(some.get(), -3), nullptr);
  // The class interface sees the same.
  KvDbObjectId id;
  kvdbGetObjectId(id, e);
  KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
  KvRbChain x(ent->xData("MAVREN_MVLOREF_13"));
  ASSERT_TRUE(x);
  // This chain starts directly at the 1001 group, with no -3 in front.
  EXPECT_EQ(x.get()->restype, 1001);
  EXPECT_STREQ(x.get()->next->resval.str, "2A");
  EXPECT_EQ(ent->xData("MAVREN_MVLODEF_13"), nullptr);
}

TEST_F(XDataTest, RefusedDataChangesNothing) {
  // This value is the baseline that must still be there after all the refusals below.
  KvRbChain ok(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1000, "keep", RTNONE));
  ASSERT_EQ(kvdbEntMod(ok.get()), RTNORM);
  std::string big(200, 'x');
  struct Case {
    const char* what;
    resbuf* list;
    int err;
  } cases[] = {
      {"unregistered", kvutBuildList(-1, e, -3, 1001, "NOT_REGISTERED", 1000, "x", RTNONE), KVDB_ERRNO_XDATA_APPID},
      {"group before application", kvutBuildList(-1, e, -3, 1000, "x", RTNONE), KVDB_ERRNO_XDATA_APPID},
      {"not an xdata code", kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 40, 1.0, RTNONE), KVDB_ERRNO_XDATA_TYPE},
      {"closing brace first", kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1002, "}", RTNONE),
       KVDB_ERRNO_XDATA_NESTING},
      {"bad handle", kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLODEF_13", 1005, "XYZ", RTNONE), KVDB_ERRNO_XDATA_TYPE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table holds raw chains, so each one gets its owner here and is freed at the end of its
    // turn.
    KvRbChain owned(c.list);
    EXPECT_EQ(kvdbEntMod(c.list), RTERROR);
    EXPECT_EQ(kvdbGetErrno(), c.err);
  }
  // Over the 16 KB limit: 100 strings of 200 characters.
  KvRbChain tooBig(kvutBuildList(-1, e, -3, 1001, "MAVREN_MVLOREF_13", RTNONE));
  KvRbAppender out(tooBig);
  // 100 x 200 gives 20000 characters, above 16384 even before any overhead for each group.
  for (int i = 0; i < 100; ++i) out.append(kvutBuildList(1000, big.c_str(), RTNONE));
  EXPECT_EQ(kvdbEntMod(tooBig.get()), RTERROR);
  EXPECT_EQ(kvdbGetErrno(), KVDB_ERRNO_XDATA_SIZE);
  KvRbChain got(kvdbEntGetX(e, appFilter("*").get()));
  EXPECT_STREQ(xgroup(got.get(), 1000)->resval.str, "keep");
  // MAVREN_MVLOREF_13 occurs only in the oversized list, so a second 1001 group would mean that
  // part of it had been stored.
  EXPECT_EQ(xgroup(got.get(), 1001, 1), nullptr);
}

TEST_F(XDataTest, EntityNamesAreStoredAsHandles) {
  KvDbObjectId id;
  kvdbGetObjectId(id, e);
  KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForWrite);
  ASSERT_TRUE(ent);
  // setXData takes the list from 1001 on, without the -1 and -3 groups that kvdbEntMod needs.
  KvRbChain x(kvutBuildList(1001, "MAVREN_MVLODEF_13", 1000, "REACTOR", RTENAME, e, RTNONE));
  ASSERT_EQ(ent->setXData(x.get()), Kv::eOk);
  KvRbChain got(ent->xData());
  const resbuf* h = group(got.get(), 1005);
  ASSERT_NE(h, nullptr);
  // The text is turned back into a handle before comparing, so the spelling of its digits does not
  // matter.
  EXPECT_EQ(id.handle(), KvDbHandle(h->resval.str));
}
