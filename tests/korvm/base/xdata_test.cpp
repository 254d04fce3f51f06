// Extended data under the system's application names: ids, writing by mode, long texts, reading
// by pattern, erasing, locked layers, refused explicit ids, the variadic writer, the script form
// and cloned extension dictionaries; long texts through a saved drawing and ezdxf.
#include "korvm/base/xdata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "tests/support/module_fixture.h"
#include "tests/support/run_program.h"

namespace {

const double kP0[3] = {0, 0, 0};
const double kP1[3] = {10, 0, 0};

// The helpers form a round trip with two independent ways back: write goes through the writer
// under test, stored looks at the database object directly, and read goes through mvl_rxdata. A
// mistake shared by writer and reader therefore still shows up in stored.
class Xdata : public korvtest::ModuleComponentsTest {
 protected:
  // Makes a line on the layer and returns its entity name in out. ASSERT_EQ leaves only this
  // helper when it fails, so the calling test would run on with a name that was not set.
  void line(kds_name out, const char* layer = "0") {
    KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, kP0, 11, kP1, RTNONE));
    ASSERT_EQ(kvdbEntMakeX(list.get(), out), RTNORM);
  }
  // A request for name and suffix on the entity.
  static MvlXdataRequest request(const kds_name ent, const char* name, const char* suffix, int16_t mode = 0,
                                 int16_t flags = MVL_XD_WRITE_THROUGH) {
    // Zeroing matters for the copies below: memcpy writes no terminator, so a text shorter than
    // its field ends at the zero bytes left here.
    MvlXdataRequest r{};
    r.entity[0] = ent[0];
    r.entity[1] = ent[1];
    // Fixed-size fields: a text that fills one has no terminator.
    std::memcpy(r.name, name, std::min(std::strlen(name), sizeof r.name));
    std::memcpy(r.suffix, suffix, std::min(std::strlen(suffix), sizeof r.suffix));
    r.flags = flags;
    r.mode = mode;
    return r;
  }
  // Writes the values (a chain handed over) with the mode.
  int write(const kds_name ent, const char* name, const char* suffix, int16_t mode, resbuf* values, int split = 0) {
    MvlXdataRequest r = request(ent, name, suffix, mode);
    // The request takes the chain over; the caller must not free it or use it again, whatever the
    // result.
    r.values = values;
    // A split other than 0 lets long texts be cut into pieces. The last 0 ends the variadic values
    // before the first one, so only r.values supplies data.
    int ok = mvl_vwxdata_wrap(&r, split, 0);
    // With write-through nothing may come back to the caller: no entity list is left over and the
    // values are used up, so write has nothing to free.
    EXPECT_EQ(r.list, nullptr);
    EXPECT_EQ(r.values, nullptr);
    return ok;
  }
  // The stored data of an application as "code:value" items.
  static std::string stored(const kds_name ent, const char* app) {
    KvDbObjectId id;
    kvdbGetObjectId(id, ent);
    KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead, true);
    KvRbChain data(obj->xData(app));
    // The first element carries the application name and is skipped, so the items begin with the
    // values. An application without data gives an empty string.
    return describe(data.get() ? data.get()->next : nullptr);
  }
  // Walks the chain to its very end, so a block taken out of a larger list is shown together with
  // all that follows it. A null chain gives an empty string.
  static std::string describe(const resbuf* rb) {
    std::string out;
    for (; rb; rb = rb->next) {
      if (!out.empty()) out += " ";
      out += std::to_string(rb->restype) + ":";
      switch (kvutCodeKind(rb->restype)) {
        case KvRbKind::Text: out += rb->resval.str; break;
        case KvRbKind::Short: out += std::to_string(rb->resval.i16); break;
        case KvRbKind::Long: out += std::to_string(rb->resval.i32); break;
        // std::to_string prints six decimals, so 2.25 is expected as 2.250000 in the tests.
        case KvRbKind::Real: out += std::to_string(rb->resval.real); break;
        // Only x and y are shown; a wrong z would not be noticed here.
        case KvRbKind::Point: out += std::to_string(rb->resval.point[0]) + "," + std::to_string(rb->resval.point[1]); break;
        default: break;
      }
    }
    return out;
  }
  // Reads name and suffix (joining long texts when asked) into "code:value" items.
  std::string read(const kds_name ent, const char* name, const char* suffix, int join = 0, int* count = nullptr) {
    MvlXdataRequest r = request(ent, name, suffix, 0, 0);
    // Starts at a value that is no valid count, so a reader that leaves it unset is noticed by the
    // tests that compare it.
    int n = -1;
    // Finding no data is also a success: the result is 1 and the values are an empty chain.
    EXPECT_EQ(mvl_rxdata(&r, join, &n), 1);
    if (count) *count = n;
    KvRbChain values(r.values);
    return describe(values.get());
  }
  KvHostOutputCapture output;
};

std::string repeat(const char* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

TEST_F(Xdata, ApplicationIdsAndTheirParts) {
  // An id is a fixed start of 7 characters, the name in capitals, an underscore and the suffix.
  // The longest accepted parts give 7 + 17 + 1 + 6 = 31 characters, which fill id[32] together
  // with the terminator. One more character in either part is refused, as is a null part.
  const struct {
    const char* name;
    const char* suffix;
    int result;
    const char* id;
  } cases[] = {
      {"part", "13", 1, "MAVREN_PART_13"},
      {"abcdefghijklmnopq", "123456", 1, "MAVREN_ABCDEFGHIJKLMNOPQ_123456"},  // 31 characters
      {"abcdefghijklmnopqr", "13", 0, nullptr},                             // name of 18
      {"part", "1234567", 0, nullptr},                                       // suffix of 7
      {nullptr, "13", 0, nullptr},
      {"part", nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    char id[32] = "";
    EXPECT_EQ(mvl_xdata_appidname(c.name, c.suffix, 0, id), c.result) << (c.name ? c.name : "null");
    if (c.id) {
      EXPECT_STREQ(id, c.id);
    }
  }
  char id[32];
  // This search must stay ahead of the registering call below. Up to here the id was only formed
  // with mode 0, so a record found now would come from that mode.
  KvRbChain none(kvdbTblSearch("APPID", "MAVREN_PART_13", 0));
  EXPECT_FALSE(none);  // mode 0 does not register
  ASSERT_EQ(mvl_xdata_appidname("part", "13", 1, id), 1);
  KvRbChain registered(kvdbTblSearch("APPID", "MAVREN_PART_13", 0));
  EXPECT_TRUE(registered);
  EXPECT_EQ(mvl_xdata_appidname("part", "13", 1, id), 1);  // already there
  EXPECT_EQ(mvl_xdata_appidname("pa*", "13", 1, id), 0);    // a pattern is no application

  // Splitting copies no more than the request's fields hold (17 and 7 characters).
  struct Fields {
    // All members are char arrays, so there is no padding and each guard begins at the byte right
    // after its field. A split that writes one byte too many changes an 'x' in the guard.
    char name[18];
    char nameGuard[4];
    char suffix[8];
    char suffixGuard[4];
  } f;
  // Filling the fields with 'x' also means that the texts compare equal only if the split writes
  // its own terminators.
  std::memset(&f, 'x', sizeof f);
  ASSERT_EQ(mvl_rxappid2applver("MAVREN_ABCDEFGHIJKLMNOPQRSTUVWXYZ_123456789", f.name, f.suffix), 1);
  // The 26 letters are cut to the first 17 and the nine digits to the first 7, each leaving one
  // byte for the terminator.
  EXPECT_STREQ(f.name, "ABCDEFGHIJKLMNOPQ");
  EXPECT_STREQ(f.suffix, "1234567");
  EXPECT_EQ(std::string(f.nameGuard, 4), "xxxx");
  EXPECT_EQ(std::string(f.suffixGuard, 4), "xxxx");
  // The fields still hold the longer texts from before, so the short ones must be terminated anew.
  ASSERT_EQ(mvl_rxappid2applver("MAVREN_PART_13", f.name, f.suffix), 1);
  EXPECT_STREQ(f.name, "PART");
  EXPECT_STREQ(f.suffix, "13");
  EXPECT_EQ(mvl_rxappid2applver(nullptr, f.name, f.suffix), 0);
}

TEST_F(Xdata, WriteReplaceAppendAndErase) {
  kds_name ent;
  line(ent);
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "a", RTNONE)), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:a");
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_APPEND, kvutBuildList(1070, 5, RTNONE)), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:a 1070:5");
  // Replacing drops the whole block, including the 1070 appended above, and not just the groups
  // whose code comes again.
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "b", RTNONE)), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:b");
  // Appending to an application without data makes its block.
  ASSERT_EQ(write(ent, "other", "13", MVL_XD_APPEND, kvutBuildList(1000, "c", RTNONE)), 1);
  EXPECT_EQ(stored(ent, "MAVREN_OTHER_13"), "1000:c");
  EXPECT_EQ(read(ent, "part", "13"), "1000:b");
  // Values given as a whole data section lose its -3 and 1001.
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE,
                  kvutBuildList(-3, 1001, "MAVREN_PART_13", 1000, "d", RTNONE)),
            1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:d");
  // Mode 0 removes the application's data from the drawing.
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_ERASE, nullptr), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "");
  // Erasing one application leaves the blocks of the others on the same entity alone.
  EXPECT_EQ(stored(ent, "MAVREN_OTHER_13"), "1000:c");

  // Without write-through the entity's list comes back with the block, nothing is written.
  MvlXdataRequest r = request(ent, "other", "13", MVL_XD_APPEND, 0);
  r.values = kvutBuildList(1000, "e", RTNONE);
  ASSERT_EQ(mvl_vwxdata_wrap(&r, 0, 0), 1);
  // Without write-through the list belongs to the caller, so a chain takes it here.
  KvRbChain list(r.list);
  EXPECT_EQ(stored(ent, "MAVREN_OTHER_13"), "1000:c");
  // pos goes in as the place where the search starts and comes back at the 1001 of the block
  // found; end comes back at the block's last element.
  resbuf* pos = list.get();
  resbuf* end = nullptr;
  int hasSection = 0, found = 0;
  EXPECT_EQ(mvl_wxsucheappid("MAVREN_OTHER_13", &pos, &end, &hasSection, &found), 1);
  EXPECT_EQ(hasSection, 1);
  // describe runs on to the end of the list, so this comparison relies on the block being the last
  // one in it.
  EXPECT_EQ(describe(pos->next), "1000:c 1000:e");
  EXPECT_EQ(mvl_entmod(list.get()), RTNORM);
  EXPECT_EQ(stored(ent, "MAVREN_OTHER_13"), "1000:c 1000:e");
  // A caller's list that lacks the block is completed from the drawing first.
  KvRbChain own(kvdbEntGet(ent));
  MvlXdataRequest c = request(ent, "other", "13", MVL_XD_APPEND, 0);
  // kvdbEntGet brings no extended data, so this list starts without the block: c and e in the
  // result come from the drawing and f from the values. The chain releases the list because the
  // request carries it from here, and c.list is owned anew after the call.
  c.list = own.release();
  c.values = kvutBuildList(1000, "f", RTNONE);
  ASSERT_EQ(mvl_vwxdata_wrap(&c, 0, 0), 1);
  KvRbChain completed(c.list);
  pos = completed.get();
  ASSERT_EQ(mvl_wxsucheappid("MAVREN_OTHER_13", &pos, &end, &hasSection, &found), 1);
  EXPECT_EQ(describe(pos->next), "1000:c 1000:e 1000:f");

  // Reading an entity without the application's data gives no values; erasing it is done.
  kds_name bare;
  line(bare);
  EXPECT_EQ(read(bare, "part", "13"), "");
  MvlXdataRequest e = request(bare, "part", "13");
  EXPECT_EQ(mvl_erase_xdata(&e), 1);
  // This request names no entity, as both parts of the entity name are zero. Erasing reports 1
  // here too.
  MvlXdataRequest nothing{};
  std::strcpy(nothing.name, "part");
  std::strcpy(nothing.suffix, "13");
  EXPECT_EQ(mvl_erase_xdata(&nothing), 1);
}

TEST_F(Xdata, LongTextsAreSplitAndJoined) {
  kds_name ent;
  line(ent);
  std::string text = repeat("0123456789", 60);  // 600 characters
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, text.c_str(), 1070, 1, RTNONE), 1), 1);
  // The 600 characters are cut at 253 and 506, which leaves 600 - 506 = 94 for the last piece.
  std::string a = text.substr(0, 253), b = text.substr(253, 253), c = text.substr(506);
  ASSERT_EQ(c.size(), 94u);
  // The pieces stand as separate 1000 groups between two marker texts, which are 1000 groups
  // themselves. Joining on reading removes the markers; without it they come back like other
  // texts.
  std::string run = "1000:MAVREN_LONGSTRING_START 1000:" + a + " 1000:" + b + " 1000:" + c + " 1000:MAVREN_LONGSTRING_END";
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), run + " 1070:1");
  EXPECT_EQ(read(ent, "part", "13", 1), "1000:" + text + " 1070:1");
  EXPECT_EQ(read(ent, "part", "13", 0), run + " 1070:1");
  // Texts of 253 bytes stay as they are.
  std::string fits(253, 'x');
  ASSERT_EQ(write(ent, "part", "14", MVL_XD_REPLACE, kvutBuildList(1000, fits.c_str(), RTNONE), 1), 1);
  // No markers either: a text that fits is stored as a plain group even when splitting is asked
  // for.
  EXPECT_EQ(stored(ent, "MAVREN_PART_14"), "1000:" + fits);

  // Pieces of UTF-8 texts end before a character that would not fit whole.
  for (const char* ch : {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Appended: the sum is a copy in which GCC 12 at -O3 sees an out-of-bounds offset (a false warning).
    std::string wide = std::string("a").append(repeat(ch, 150));
    // With the four-byte character the text has 1 + 150 * 4 = 601 bytes. The first piece takes the
    // 'a' and 63 characters, exactly 253 bytes. The next can hold only 63 whole characters, so it
    // ends at 252 bytes, and 96 bytes remain for the last.
    ASSERT_EQ(write(ent, "wide", "1", MVL_XD_REPLACE, kvutBuildList(1000, wide.c_str(), RTNONE), 1), 1);
    KvDbObjectId id;
    kvdbGetObjectId(id, ent);
    KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead);
    KvRbChain data(obj->xData("MAVREN_WIDE_1"));
    std::string joined;
    int pieces = 0;
    // Starts behind the application name and the start marker and stops before the last element,
    // the end marker, so only the pieces are seen.
    for (const resbuf* rb = data.get()->next->next; rb && rb->next; rb = rb->next) {
      std::string piece = rb->resval.str;
      EXPECT_LE(piece.size(), 253u);
      // In UTF-8 the bytes that continue a character have 10 as their top two bits, which the mask
      // 0xC0 leaves as 0x80. A piece must not begin with one.
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80u) << "a piece starts inside a character";
      joined += piece;
      ++pieces;
    }
    EXPECT_EQ(joined, wide);
    EXPECT_GE(pieces, 2);
    EXPECT_EQ(read(ent, "wide", "1", 1), "1000:" + wide);
  }
}

TEST_F(Xdata, WildcardSuffixReadsAndErasesEveryVersion) {
  kds_name ent;
  line(ent);
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "v13", RTNONE)), 1);
  ASSERT_EQ(write(ent, "part", "14", MVL_XD_REPLACE, kvutBuildList(1000, "v14", 1070, 2, RTNONE)), 1);
  ASSERT_EQ(write(ent, "parts", "13", MVL_XD_REPLACE, kvutBuildList(1000, "other", RTNONE)), 1);
  int count = 0;
  // Under a pattern each block is preceded by two 5005 items, the name and the suffix, so the
  // values can be told apart. PARTS is left out because the underscore after the name is part of
  // what must match.
  EXPECT_EQ(read(ent, "part", "*", 0, &count), "5005:PART 5005:13 1000:v13 5005:PART 5005:14 1000:v14 1070:2");
  // Counts the applications found, not the values: there are three values here but two blocks.
  EXPECT_EQ(count, 2);
  // A suffix without wildcards can mean one application only, so the values come without the 5005
  // items.
  EXPECT_EQ(read(ent, "part", "13", 0, &count), "1000:v13");
  EXPECT_EQ(count, 1);
  // A pattern that matches one application still names it.
  EXPECT_EQ(read(ent, "part", "1?", 0, &count), "5005:PART 5005:13 1000:v13 5005:PART 5005:14 1000:v14 1070:2");

  MvlXdataRequest e = request(ent, "part", "*");
  ASSERT_EQ(mvl_erase_xdata(&e), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "");
  EXPECT_EQ(stored(ent, "MAVREN_PART_14"), "");
  EXPECT_EQ(stored(ent, "MAVREN_PARTS_13"), "1000:other");
}

TEST_F(Xdata, LockedLayersStayLocked) {
  // The 4 in group 70 is the bit that marks a layer as locked.
  KvRbChain layer(kvutBuildList(RTDXF0, "LAYER", 2, "LOCKED", 70, 4, RTNONE));
  ASSERT_EQ(kvdbEntMake(layer.get()), RTNORM);
  layer.reset();
  kds_name ent;
  line(ent, "LOCKED");
  // Looks the layer up anew at each call, so it sees the flags as they are then and not as they
  // were when the test began.
  auto locked = [] {
    KvRbChain rec(kvdbTblSearch("LAYER", "LOCKED", 0));
    return (mvl_entassoc(70, rec.get())->resval.i16 & 4) != 0;
  };
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "a", RTNONE)), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:a");
  // The write has to get through to an entity on a locked layer and still leave the lock set; both
  // are checked after each kind of change.
  EXPECT_TRUE(locked());
  MvlXdataTarget target{{ent[0], ent[1]}, nullptr};
  KvRbChain blocks(kvutBuildList(1001, "MAVREN_PART_13", 1000, "b", 1001, "MAVREN_OTHER_13", 1000, "c", RTNONE));
  char id[32];
  // mvl_RXadd_xdata is given finished ids and, as the bad block below shows, fails on one that is
  // not registered. The other id must therefore be registered before the call.
  ASSERT_EQ(mvl_xdata_appidname("other", "13", 1, id), 1);
  // The target only borrows the list; blocks stays the owner and is looked at again after the
  // call.
  target.list = blocks.get();
  ASSERT_EQ(mvl_RXadd_xdata(&target), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:b");
  EXPECT_EQ(stored(ent, "MAVREN_OTHER_13"), "1000:c");
  EXPECT_TRUE(locked());
  EXPECT_EQ(codesOf(blocks.get()).size(), 4u);  // the caller's list joined again
  MvlXdataRequest e = request(ent, "part", "13");
  ASSERT_EQ(mvl_erase_xdata(&e), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "");
  EXPECT_TRUE(locked());
  // A block the host refuses stops the writing.
  KvRbChain bad(kvutBuildList(1001, "MAVREN_NOT_REGISTERED", 1000, "x", RTNONE));
  target.list = bad.get();
  EXPECT_EQ(mvl_RXadd_xdata(&target), 0);
  // The lock must be set again on the failing path too.
  EXPECT_TRUE(locked());
  // A list without any 1001 holds no block to write, which counts as success, unlike the target
  // without entity and list below.
  KvRbChain noBlock(kvutBuildList(1000, "x", RTNONE));
  target.list = noBlock.get();
  EXPECT_EQ(mvl_RXadd_xdata(&target), 1);
  MvlXdataTarget zero{};
  EXPECT_EQ(mvl_RXadd_xdata(&zero), 0);
}

TEST_F(Xdata, ExplicitIdOfThirtyTwoCharactersIsRefused) {
  kds_name ent;
  line(ent);
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "kept", RTNONE)), 1);
  // Name and suffix still point to the block that holds "kept". If one of the calls fell back to
  // them instead of refusing the id, that block would be read, erased or replaced.
  MvlXdataRequest r = request(ent, "part", "13", MVL_XD_REPLACE, MVL_XD_EXPLICIT_ID | MVL_XD_WRITE_THROUGH);
  std::memset(r.explicitId, 'A', sizeof r.explicitId);  // 32 characters, no terminator
  int count = -1;
  EXPECT_EQ(mvl_rxdata(&r, 0, &count), 0);
  EXPECT_EQ(mvl_erase_xdata(&r), 0);
  r.values = kvutBuildList(1000, "new", RTNONE);
  EXPECT_EQ(mvl_vwxdata_wrap(&r, 0, 0), 0);
  // The values are used up even when the request is refused, so the caller must not free them
  // after a failure. They have to be built again for the next call.
  EXPECT_EQ(r.values, nullptr);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:kept");
  // An explicit id of 31 characters is used.
  std::memset(r.explicitId, 0, sizeof r.explicitId);
  std::strcpy(r.explicitId, "MAVREN_PART_13");
  r.values = kvutBuildList(1000, "explicit", RTNONE);
  EXPECT_EQ(mvl_vwxdata_wrap(&r, 0, 0), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:explicit");
}

TEST_F(Xdata, VariadicValuesAtPointerWidth) {
  kds_name ent;
  line(ent);
  MvlXdataRequest r = request(ent, "part", "13", MVL_XD_REPLACE);
  const double pt[3] = {1.5, 2.5, 0};
  std::string text = "pointer";
  // The group code decides how the argument after it is read: a pointer for texts and points, an
  // integer for 1070 and 1071, a double for 1040. 100000 does not fit in 16 bits, so it shows that
  // 1071 is kept at full width. The list must end with 0.
  ASSERT_EQ(mvl_vwxdata_wrap(&r, 0, 1000, text.c_str(), 1010, pt, 1070, 7, 1071, 100000, 1040, 2.25, 1000, "end", 0), 1);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"),
            "1000:pointer 1010:1.500000,2.500000 1070:7 1071:100000 1040:2.250000 1000:end");
  MvlXdataRequest bad = request(ent, "part", "13", MVL_XD_REPLACE);
  // A code the writer does not take refuses the whole call, and the data stored before stays as it
  // was.
  EXPECT_EQ(mvl_vwxdata_wrap(&bad, 0, 1004, "x", 0), 0);
  EXPECT_EQ(stored(ent, "MAVREN_PART_13"), "1000:pointer 1010:1.500000,2.500000 1070:7 1071:100000 1040:2.250000 1000:end");
  MvlXdataRequest mode = request(ent, "part", "13", 5);
  EXPECT_EQ(mvl_vwxdata_wrap(&mode, 0, 1000, "x", 0), 0);
}

TEST_F(Xdata, EntityListsScriptFormAndFilters) {
  kds_name ent;
  line(ent);
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, "a", RTNONE)), 1);
  ASSERT_EQ(write(ent, "other", "13", MVL_XD_REPLACE, kvutBuildList(1070, 1, RTNONE)), 1);
  // Taken before and compared after the call, to see that mvl_entgetx leaves the trace setting as
  // it found it.
  short trace = mvl_set_mvl_trace(-1);
  MvlEntgetxRequest get;
  get.entity[0] = ent[0];
  get.entity[1] = ent[1];
  get.pattern = "MAVREN_P*";
  // With 2 the entity name comes before the data section; with 0, further down, the section comes
  // alone. The pattern lets PART through and drops OTHER.
  get.what = 2;
  KvRbChain named(mvl_entgetx(&get));
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(codesOf(named.get()), (std::vector<int>{-1, -3, 1001, 1000}));
  EXPECT_EQ(mvl_set_mvl_trace(-1), trace);
  // The pattern from a group when none is given; no pattern: no data.
  resbuf group{};
  group.restype = 1001;
  // The group is on the stack and its text is a literal, so it is only lent to the request and
  // must not be handed to an owning chain.
  group.resval.str = const_cast<char*>("MAVREN_OTHER_13");
  get.pattern = nullptr;
  get.patternGroup = &group;
  get.what = 0;
  KvRbChain other(mvl_entgetx(&get));
  EXPECT_EQ(codesOf(other.get()), (std::vector<int>{-3, 1001, 1070}));
  get.patternGroup = nullptr;
  get.what = 1;
  KvRbChain plain(mvl_entgetx(&get));
  EXPECT_EQ(mvl_entassoc(-3, plain.get()), nullptr);
  MvlEntgetxRequest empty;
  // Without an entity there is no list, and the status tells this apart as -1.
  EXPECT_EQ(mvl_entgetx(&empty), nullptr);
  EXPECT_EQ(empty.status, -1);

  // The script form: (-3 ("ID" values...) ...).
  get.pattern = "*";
  KvRbChain whole(mvl_entgetx(&get));
  // The conversion gets the address of the head and may change it, so the chain gives the list up
  // first and takes over whatever head comes back.
  resbuf* list = whole.release();
  ASSERT_EQ(mvl_correct_dxflist(&list), 1);
  whole.reset(list);
  resbuf* begin = list;
  while (begin && begin->restype != RTLB) begin = begin->next;
  ASSERT_NE(begin, nullptr);
  // The outer list holds -3 as a short and then one inner list for each application: its id as a
  // string in place of the 1001, followed by its values under their own codes. The last RTLE
  // closes the outer list and is the end of the chain.
  EXPECT_EQ(codesOf(begin), (std::vector<int>{RTLB, RTSHORT, RTLB, RTSTR, 1000, RTLE, RTLB, RTSTR, 1070, RTLE, RTLE}));
  EXPECT_EQ(begin->next->resval.i16, -3);
  KvRbChain noData(kvdbEntGet(ent));
  resbuf* unchanged = noData.get();
  // A list without extended data is no error: the call succeeds and adds no brackets.
  EXPECT_EQ(mvl_correct_dxflist(&unchanged), 1);
  EXPECT_EQ(mvl_entassoc(RTLB, noData.get()), nullptr);

  KvRbChain blocks(kvutBuildList(1001, "A_1", 1000, "x", 1001, "B_1", 1000, "y", 1001, "A_2", RTNONE));
  resbuf* head = blocks.release();
  ASSERT_EQ(mvl_xdata_filterapps(&head, "A_*"), 1);
  blocks.reset(head);
  // B_1 goes together with its value, while A_2 stays although it has no values.
  EXPECT_EQ(describe(head), "1001:A_1 1000:x 1001:A_2");
  KvRbChain notData(kvutBuildList(1000, "x", RTNONE));
  // A list that does not begin with a 1001 is refused.
  EXPECT_EQ(mvl_xdata_filterapps(notData.inout(), "*"), 0);

  // Locating blocks: the block and its last element, or the list's last element twice.
  resbuf* pos = head;
  resbuf* end = nullptr;
  // Set to 1 beforehand so that the 0 expected below must come from the call; this list has no -3
  // in front of its blocks.
  int hasSection = 1, found = 0;
  EXPECT_EQ(mvl_wxsucheappid("A_1", &pos, &end, &hasSection, &found), 1);
  EXPECT_EQ(hasSection, 0);
  EXPECT_STREQ(pos->resval.str, "A_1");
  EXPECT_STREQ(end->resval.str, "x");
  // Each search moves pos, so it has to be put back to the head before the next one.
  pos = head;
  EXPECT_EQ(mvl_wxsucheappid("C_1", &pos, &end, &hasSection, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pos, end);
  EXPECT_STREQ(pos->resval.str, "A_2");
  // A block without values ends where it begins, not with the application after it.
  pos = head;
  EXPECT_EQ(mvl_wxsucheappid("A_2", &pos, &end, &hasSection, &found), 1);
  EXPECT_EQ(pos, end);
  KvRbChain emptyFirst(kvutBuildList(1001, "E_1", 1001, "F_1", 1000, "y", RTNONE));
  pos = emptyFirst.get();
  EXPECT_EQ(mvl_wxsucheappid("E_1", &pos, &end, &hasSection, &found), 1);
  EXPECT_EQ(pos, end);
  EXPECT_STREQ(end->resval.str, "E_1");

  MvlXdataRequest r = request(ent, "other", "13", 0, MVL_XD_WITH_ENAME);
  ASSERT_EQ(mvl_retxdata(&r, &pos, &end, &hasSection, &found), 1);
  // pos and end point into this list, so they are valid only as long as this chain lives.
  KvRbChain fetched(r.list);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(codesOf(r.list), (std::vector<int>{-1, -3, 1001, 1070}));
}

TEST_F(Xdata, ClonedExtensionDictionaryHasNoOwner) {
  kds_name ent;
  line(ent);
  KvDbObjectId id;
  kvdbGetObjectId(id, ent);
  KvDbObjectId dict;
  {
    // The inner block closes the entity again before the dictionary is opened for writing.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    ASSERT_EQ(e->createExtensionDictionary(), Kv::eOk);
    dict = e->extensionDictionary();
  }
  {
    auto* rec = new KvDbXrecord;
    KvRbChain data(kvutBuildList(1, "kept", RTNONE));
    ASSERT_EQ(rec->setFromRbChain(data.get()), Kv::eOk);
    // Declared in this block so that the dictionary is closed before it is cloned.
    KvDbObjectPointer<KvDbDictionary> d(dict, KvDb::kForWrite);
    KvDbObjectId recId;
    ASSERT_EQ(d->setAt("R", rec, recId), Kv::eOk);
    // After setAt the record belongs to the database, so it is closed here and not deleted.
    rec->close();
  }
  KvDbObjectId clone;
  ASSERT_EQ(mvl_clone_xdict(dict, &clone), 1);
  EXPECT_NE(clone, dict);
  EXPECT_TRUE(clone.stub()->owner.isNull());
  KvDbObjectPointer<KvDbDictionary> copy(clone, KvDb::kForRead);
  KvDbObjectId recId;
  ASSERT_EQ(copy->getAt("R", recId), Kv::eOk);
  // The clone is a deep one: the record inside it has the new dictionary as its owner, not the old
  // one.
  EXPECT_EQ(recId.stub()->owner, clone);
  KvDbObjectPointer<KvDbDictionary> nod(kvdbWorkingDatabase()->namedObjectsDictionaryId(), KvDb::kForRead);
  EXPECT_FALSE(nod->has(clone));
  EXPECT_EQ(mvl_clone_xdict(KvDbObjectId(), &clone), 0);
}

TEST_F(Xdata, LongTextsSurviveASavedDrawingAndEzdxfReadsThem) {
  kds_name ent;
  line(ent);
  std::string text = repeat("abcdefghij", 60);
  ASSERT_EQ(write(ent, "part", "13", MVL_XD_REPLACE, kvutBuildList(1000, text.c_str(), 1070, 3, RTNONE), 1), 1);
  // The entity name is good only for the drawing that is open now. The handle is saved with the
  // entity, so it finds the line again after reopening and also in ezdxf.
  std::string handle;
  {
    KvDbObjectId id;
    kvdbGetObjectId(id, ent);
    handle = id.handle().text();
  }
  // The process id in the name keeps test runs at the same time from using one file.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("korv_xdata_" + std::to_string(::getpid()) + ".dxf");
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, file.c_str()), RTNORM);

  // Where ezdxf cannot be imported only this part is left out; saving and reopening are still
  // tested.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    std::string out;
    std::string cmd = "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
                      "e=d.entitydb[sys.argv[2]]; print([(c, len(v) if c == 1000 else v) for c, v in "
                      "e.get_xdata('MAVREN_PART_13')])\" '" +
                      file.string() + "' " + handle;
    ASSERT_EQ(korvtest::runProgram(cmd, &out), 0) << out;
    // 23 and 21 are the lengths of the start and end markers; the pieces between them add up to
    // 253 + 253 + 94 = 600.
    EXPECT_EQ(out, "[(1000, 23), (1000, 253), (1000, 253), (1000, 94), (1000, 21), (1070, 3)]\n");
  }

  KvApDocument* reopened = kvDocManagerPtr()->openDocument(file.c_str());
  ASSERT_NE(reopened, nullptr);
  kds_name again;
  ASSERT_EQ(kvdbHandEnt(handle.c_str(), again), RTNORM);
  EXPECT_EQ(read(again, "part", "13", 1), "1000:" + text + " 1070:3");
  std::filesystem::remove(file);
}
