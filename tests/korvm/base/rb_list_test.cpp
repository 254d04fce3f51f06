// The result-buffer list library.
#include "korvm/base/rb_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chain_test_util.h"
#include "mavren/mvl_heap.h"

namespace {

// (1 (2 3) 4) as shorts.
KvRbChain nestedList() {
  // The closing 0 stands where a type code is expected and so ends the arguments. The chain has
  // eight elements, and both sublist brackets are elements of their own, so positions in the chain
  // differ from positions in the list.
  return KvRbChain(kvutBuildList(RTLB, RTSHORT, 1, RTLB, RTSHORT, 2, RTSHORT, 3, RTLE, RTSHORT, 4,
                             RTLE, 0));
}

}  // namespace

TEST(RbList, AssocSearches) {
  EXPECT_EQ(mvl_entassoc(8, nullptr), nullptr);
  const double origin[3] = {0, 0, 0};
  KvRbChain c(kvutBuildList(RTDXF0, "LINE", 8, "A", 10, origin, 8, "B", RTLE, 0));
  EXPECT_STREQ(mvl_entassoc(8, c.get())->resval.str, "A");
  EXPECT_STREQ(mvl_entassoclast(8, c.get())->resval.str, "B");
  // The number counts the matches from 1: 2 gives the second match "B" and 3 finds nothing. 0 is
  // accepted too and gives the first match.
  EXPECT_STREQ(mvl_entassocnth(8, c.get(), 0)->resval.str, "A");
  EXPECT_STREQ(mvl_entassocnth(8, c.get(), 2)->resval.str, "B");
  EXPECT_EQ(mvl_entassocnth(8, c.get(), 3), nullptr);
  EXPECT_EQ(mvl_endlist(c.get())->restype, RTLE);
  EXPECT_EQ(mvl_rbprev(c.get(), nth(c.get(), 2)), nth(c.get(), 1));
  EXPECT_EQ(mvl_rbprev(c.get(), c.get()), nullptr);
}

// The result is the predecessor of the match, so the caller can cut or insert there. A match at
// the head has no predecessor and gives null, just as a code that does not occur (62), so null
// alone does not tell the two apart.
TEST(RbList, AssocLastGivesTheElementBefore) {
  const double pt[3] = {1, 2, 3};
  KvRbChain c(kvutBuildList(8, "0", 10, pt, RTLE, 0));
  EXPECT_EQ(mvl_assoclast(c.get(), RTLE), nth(c.get(), 1));
  EXPECT_EQ(mvl_assoclast(c.get(), 10), nth(c.get(), 0));
  EXPECT_EQ(mvl_assoclast(c.get(), 8), nullptr);
  EXPECT_EQ(mvl_assoclast(c.get(), 62), nullptr);
}

TEST(RbList, NthStepsOverSublists) {
  KvRbChain c = nestedList();
  // The walk starts behind the outer list begin, where the list reads 1, (2 3), 4. Index 2 lands
  // on 4 because the sublist counts as one item; index 3 meets the closing RTLE and gives -2; a
  // negative index gives 0. A landsOnShort of 0 means that the position is not checked.
  struct Case { int n; short result; int landsOnShort; } cases[] = {
      {0, 1, 1}, {2, 1, 4}, {3, -2, 0}, {-1, 0, 0}};
  for (const Case& k : cases) {
    resbuf* cur = c->next;
    EXPECT_EQ(mvl_kds_nth(k.n, &cur), k.result) << k.n;
    if (k.landsOnShort) {
      EXPECT_EQ(cur->resval.i16, k.landsOnShort) << k.n;
    }
  }
  resbuf* cur = c->next;
  EXPECT_EQ(mvl_kds_nth(1, &cur), 1);
  EXPECT_EQ(cur->restype, RTLB);  // a sublist is reached at its list begin
  cur = nullptr;
  EXPECT_EQ(mvl_kds_nth(0, &cur), -1);
  // RTVOID ends the walk early: index 2 stops on it and returns 0, but the cursor has moved by
  // then. A caller must look at the result before using the cursor.
  KvRbChain v(kvutBuildList(RTSHORT, 1, RTVOID, RTSHORT, 2, 0));
  cur = v.get();
  EXPECT_EQ(mvl_kds_nth(2, &cur), 0);
  EXPECT_EQ(cur->restype, RTVOID);
}

TEST(RbList, ListEndCountsAgainstTheExpectedEnd) {
  KvRbChain ab(kvutBuildList(RTSTR, "a", RTSTR, "b", RTLE, 0));
  KvRbChain open(kvutBuildList(RTSTR, "a", RTLB, RTSHORT, 1, RTLE, RTVOID, 0));
  KvRbChain none(kvutNewRb(RTNONE));
  // With closed set, the items must end at an RTLE; without it, at the end of the chain, an RTVOID
  // or an RTNONE. The count is written even when the end is the wrong one, and a sublist counts
  // once: "a" and (1) make 2.
  struct Case { resbuf* chain; int closed; short result; int count; } cases[] = {
      {ab.get(), 1, 1, 2}, {ab.get(), 0, 0, 2}, {open.get(), 0, 1, 2}, {open.get(), 1, 0, 2},
      {nullptr, 0, 1, 0}, {nullptr, 1, 0, 0}, {none.get(), 0, 1, 0}, {none.get(), 1, 0, 0}};
  for (const Case& k : cases) {
    resbuf* cur = k.chain;
    int count = -1;
    EXPECT_EQ(mvl_listend(&cur, &count, k.closed), k.result);
    EXPECT_EQ(count, k.count);
  }
}

TEST(RbList, RestypeFormatTable) {
  // Plain is the basic value type of a code; kept is the result when the second argument asks to
  // preserve special codes. RTANG, for example, reads as RTREAL or stays RTANG. A bare 0 gives
  // RTSTR both ways, while RTDXF0 survives in the second.
  struct Case { int code; short plain; short kept; } cases[] = {
      {RTREAL, RTREAL, RTREAL}, {RTANG, RTREAL, RTANG}, {40, RTREAL, RTREAL},
      {1041, RTREAL, RTREAL}, {239, RTREAL, RTREAL}, {RTDXF0, RTSTR, RTDXF0}, {0, RTSTR, RTSTR},
      {1004, 104, 104}, {1005, RTSTR, RTSTR}, {104, 104, 104}, {105, RTSTR, RTSTR},
      {-4, RTSTR, RTSTR}, {410, RTSTR, RTSTR}, {70, RTSHORT, RTSHORT}, {1070, RTSHORT, RTSHORT},
      {1071, RTLONG, RTLONG}, {95, RTLONG, RTLONG}, {RTPICKS, RTENAME, RTPICKS},
      {-1, RTENAME, RTENAME}, {330, RTENAME, RTENAME}, {RTPOINT, RT3DPOINT, RTPOINT},
      {10, RT3DPOINT, RT3DPOINT}, {1011, RT3DPOINT, RT3DPOINT}, {310, 104, 104}, {282, 280, 280},
      {-3, RTNIL, RTNIL}, {RTLB, RTNIL, RTLB}, {2000, RTNIL, 2000}};
  for (const Case& k : cases) {
    EXPECT_EQ(mvl_restype_format(k.code, 0), k.plain) << k.code;
    EXPECT_EQ(mvl_restype_format(k.code, 1), k.kept) << k.code;
  }
}

TEST(RbList, CopyStopsBeforeTheStopElementOrFails) {
  char xyz[] = "xyz";
  const kv_binary chunk{3, xyz};
  KvRbChain c(kvutBuildList(RTSTR, "a", 1004, &chunk, RTSHORT, 5, RTLE, 0));
  EXPECT_EQ(mvl_copylist(nullptr, nullptr), nullptr);
  EXPECT_EQ(mvl_copylist(c.get(), c.get()), nullptr);
  // The stop element is found by address, not by type: this RTLE looks like the one in the chain
  // but does not belong to it, so the copy fails.
  KvRbChain foreign(kvutNewRb(RTLE));
  EXPECT_EQ(mvl_copylist(c.get(), foreign.get()), nullptr);
  KvRbChain part(mvl_copylist(c.get(), nth(c.get(), 3)));
  EXPECT_EQ(codesOf(part.get()), (std::vector<int>{RTSTR, 1004, RTSHORT}));
  EXPECT_STREQ(part->resval.str, "a");
  // Strings and binary data must be duplicated, since the copy and the source are held by separate
  // owners.
  EXPECT_NE(part->resval.str, c->resval.str);
  EXPECT_NE(part->next->resval.bin.data, c->next->resval.bin.data);
  EXPECT_EQ(std::memcmp(part->next->resval.bin.data, "xyz", 3), 0);
  KvRbChain all(mvl_copylist(c.get(), nullptr));
  EXPECT_EQ(codesOf(all.get()).size(), 4u);
}

TEST(RbList, BuildListAppendsBehindTheHolder) {
  resbuf* holder = nullptr;
  const char text[] = "abc";
  // Here each type code takes a value, even RTLB and RTLE, which get a dummy 0. Only the last 0 is
  // the terminator; without the dummies the list would end too early.
  KvRbChain c(mvl_buildlist(&holder, RTLB, 0, RTSTR, text, RTLE, 0, 0));
  ASSERT_TRUE(c);
  EXPECT_EQ(codesOf(c.get()), (std::vector<int>{RTLB, RTSTR, RTLE}));
  EXPECT_NE(c->next->resval.str, text);
  EXPECT_STREQ(c->next->resval.str, "abc");
  EXPECT_EQ(holder, nth(c.get(), 2));

  char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<char>(i);
  kv_binary chunk{20, bytes};
  const double pt[3] = {1, 2, 3};
  const int64_t name[2] = {77, 0};
  // The holder points to the last element, so the new ones are linked behind it and belong to c.
  // The return value is the first new element, not the head of the whole chain.
  resbuf* more = mvl_buildlist(&holder, 1004, &chunk, RTDXF0, "LINE", 62, 300000, RTREAL, 2.5,
                               10, pt, -1, name, 1071, 70000, RTNIL, 0, RTNONE);
  ASSERT_EQ(more, nth(c.get(), 3));
  EXPECT_EQ(codesOf(more), (std::vector<int>{1004, 0, 62, RTREAL, 10, -1, 1071, RTNIL}));
  EXPECT_EQ(more->resval.bin.len, 20);
  EXPECT_NE(more->resval.bin.data, bytes);
  // The first byte is 0, so the data has to be copied by its length and not as a string.
  EXPECT_EQ(std::memcmp(more->resval.bin.data, bytes, 20), 0);
  EXPECT_STREQ(nth(more, 1)->resval.str, "LINE");
  // Code 62 holds 16 bits: 300000 - 4 * 65536 = 37856, which reads as -27680 when signed. Code
  // 1071 below holds 32 bits and keeps its 70000.
  EXPECT_EQ(nth(more, 2)->resval.i16, static_cast<int16_t>(300000));
  EXPECT_EQ(nth(more, 3)->resval.real, 2.5);
  EXPECT_EQ(nth(more, 4)->resval.point[2], 3.0);
  EXPECT_EQ(nth(more, 5)->resval.name[0], 77);
  EXPECT_EQ(nth(more, 6)->resval.i32, 70000);

  // A null point fails: what was made before it stays linked behind the holder.
  resbuf* before = holder;
  EXPECT_EQ(mvl_buildlist(&holder, RTSHORT, 1, 10, static_cast<const double*>(nullptr), 0),
            nullptr);
  EXPECT_EQ(before->next, holder);
  EXPECT_EQ(holder->restype, RTSHORT);
  EXPECT_EQ(holder->next, nullptr);
}

TEST(RbList, ParenAndUnparen) {
  resbuf* lb = nullptr;
  resbuf* last = nullptr;
  EXPECT_EQ(mvl_paren(kvutBuildList(RTSHORT, 1, RTSHORT, 2, 0), &lb, &last), 1);
  KvRbChain wrapped(lb);
  EXPECT_EQ(codesOf(lb), (std::vector<int>{RTLB, RTSHORT, RTSHORT, RTLE}));
  EXPECT_EQ(last, nth(lb, 3));
  last = nullptr;
  EXPECT_EQ(mvl_paren(nullptr, &lb, &last), 1);
  KvRbChain empty(lb);
  EXPECT_EQ(codesOf(lb), (std::vector<int>{RTLB, RTLE}));

  KvRbChain held(kvutBuildList(RTLB, RTSTR, "a", RTSTR, "b", RTLE, RTSTR, "c", 0));
  resbuf* holder = held.get();
  resbuf* rest = nullptr;
  EXPECT_EQ(mvl_unparen(&holder, &rest), 1);
  KvRbChain inner(holder);
  EXPECT_EQ(codesOf(holder), (std::vector<int>{RTSTR, RTSTR}));
  EXPECT_STREQ(rest->resval.str, "c");

  KvRbChain unclosed(kvutBuildList(RTLB, RTSTR, "a", 0));
  KvRbChain emptyList(kvutBuildList(RTLB, RTLE, 0));
  // Failure clears the holder, so the elements must have another owner, as they do here. An empty
  // list counts as a failure, unlike in mvl_unwrap_list.
  for (resbuf* bad : {unclosed.get(), emptyList.get(), held->next, static_cast<resbuf*>(nullptr)}) {
    holder = bad;
    EXPECT_EQ(mvl_unparen(&holder, nullptr), 0);
    EXPECT_EQ(holder, nullptr);
  }
}

TEST(RbList, ReorgMovesDottedEnds) {
  // The dot moves behind the element that follows it, turning a . b into a b dot. It needs a
  // neighbour on both sides; at the front or the back the call returns 0.
  KvRbChain c(kvutBuildList(RTLB, RTSTR, "a", RTDOTE, RTSTR, "b", 0));
  EXPECT_EQ(mvl_reorg(c.get()), 1);
  EXPECT_EQ(codesOf(c.get()), (std::vector<int>{RTLB, RTSTR, RTSTR, RTDOTE}));
  EXPECT_STREQ(nth(c.get(), 2)->resval.str, "b");
  KvRbChain front(kvutBuildList(RTDOTE, RTSTR, "b", 0));
  EXPECT_EQ(mvl_reorg(front.get()), 0);
  KvRbChain back(kvutBuildList(RTSTR, "a", RTDOTE, 0));
  EXPECT_EQ(mvl_reorg(back.get()), 0);
}

TEST(RbList, ReverseInPlaceAndCopied) {
  KvRbChain c(kvutBuildList(RTLB, RTSHORT, 1, RTSHORT, 2, RTLE, 0));
  resbuf* copy = nullptr;
  EXPECT_EQ(mvl_reverse(c.get(), &copy), 1);
  KvRbChain rc(copy);
  // Only the order is reversed; the brackets are not exchanged, so the result starts with RTLE.
  EXPECT_EQ(codesOf(copy), (std::vector<int>{RTLE, RTSHORT, RTSHORT, RTLB}));
  EXPECT_EQ(copy->next->resval.i16, 2);
  EXPECT_EQ(codesOf(c.get()), (std::vector<int>{RTLB, RTSHORT, RTSHORT, RTLE}));
  // Reversing in place makes the old head the tail. The chain gives up its pointer first and takes
  // the new head afterwards, or it would own just the last element.
  resbuf* holder = c.release();
  mvl_rev(&holder);
  c.reset(holder);
  EXPECT_EQ(codesOf(holder), (std::vector<int>{RTLE, RTSHORT, RTSHORT, RTLB}));
  copy = c.get();
  EXPECT_EQ(mvl_reverse(nullptr, &copy), 1);
  EXPECT_EQ(copy, nullptr);
}

TEST(RbList, DeleteGroups) {
  const kds_name id = {42, 0};
  KvRbChain hatch(kvutBuildList(-1, id, RTDXF0, "hatch", 5, "1F", 76, 1, 8, "0", -2, id, 0));
  // The head itself (-1) is deleted, so ownership goes in and the remaining head comes back. Code
  // 76 stays for a hatch, whose name is recognised in lower case, but goes for a LINE.
  hatch.reset(mvl_delsupfldxf(hatch.release()));
  EXPECT_EQ(codesOf(hatch.get()), (std::vector<int>{0, 76, 8}));
  KvRbChain line(kvutBuildList(-1, id, RTDXF0, "LINE", 76, 1, 8, "0", 0));
  line.reset(mvl_delsupfldxf(line.release()));
  EXPECT_EQ(codesOf(line.get()), (std::vector<int>{0, 8}));
  const int codes[] = {8};
  KvRbChain only(kvutBuildList(8, "A", 8, "B", 0));
  // When every element matches, null comes back and nothing is left to own.
  EXPECT_EQ(mvl_assolis_del(only.release(), codes, 1), nullptr);
}

TEST(RbList, KommaString) {
  char* text = nullptr;
  KvRbChain c(kvutBuildList(RTSTR, "a", RTSTR, "", RTSTR, "bc", 0));
  EXPECT_EQ(mvl_kommastring(c.get(), &text), 1);
  EXPECT_STREQ(text, "a,,bc");
  mvl_free(text);
  // The pointer still holds the freed text at this point; failure has to overwrite it with null.
  EXPECT_EQ(mvl_kommastring(nullptr, &text), 0);
  EXPECT_EQ(text, nullptr);
  KvRbChain mixed(kvutBuildList(RTSTR, "a", RTREAL, 1.0, 0));
  EXPECT_EQ(mvl_kommastring(mixed.get(), &text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST(RbList, ReplaceText) {
  KvRbChain c(kvutBuildList(RTSTR, "old", 0));
  int severity = 0, number = 0;
  // The texts grow, shrink and become empty in turn. The string is read from the element again on
  // each pass, so it may move when replaced.
  for (const char* next : {"longer text", "abc", ""}) {
    EXPECT_EQ(mvl_rbstr_replace(c->resval.str, next, c.get(), &severity, &number), 1);
    EXPECT_STREQ(c->resval.str, next);
  }
  EXPECT_EQ(severity, 0);
}

TEST(RbList, UnwrapListTakesOffOneLevel) {
  struct Case {
    const char* what;
    resbuf* chain;
    short result;
    std::vector<int> types;  // of the chain afterwards
  };
  // Only a chain that is exactly one closed list without a dot is unwrapped. Otherwise the result
  // is 0 and the chain stays as it was.
  const Case cases[] = {
      {"one list", kvutBuildList(RTLB, RTSTR, "a", RTSHORT, 1, RTLE, 0), 1, {RTSTR, RTSHORT}},
      {"one list with a nested one", kvutBuildList(RTLB, RTLB, RTSTR, "a", RTLE, RTLE, 0), 1, {RTLB, RTSTR, RTLE}},
      {"an empty list", kvutBuildList(RTLB, RTLE, 0), 1, {}},
      {"a dotted pair", kvutBuildList(RTLB, RTSHORT, 1, RTDOTE, RTSTR, "x", RTLE, 0), 0,
       {RTLB, RTSHORT, RTDOTE, RTSTR, RTLE}},
      {"two lists", kvutBuildList(RTLB, RTSTR, "a", RTLE, RTLB, RTLE, 0), 0, {RTLB, RTSTR, RTLE, RTLB, RTLE}},
      {"no list", kvutBuildList(RTSTR, "a", RTSTR, "b", 0), 0, {RTSTR, RTSTR}},
      {"an open list", kvutBuildList(RTLB, RTSTR, "a", 0), 0, {RTLB, RTSTR}},
  };
  for (const Case& c : cases) {
    KvRbChain chain(c.chain);
    // The head changes when the brackets go, so the chain passes its pointer for update. For the
    // empty list that leaves null with result 1, whereas a chain that is null from the start gives
    // 0.
    EXPECT_EQ(mvl_unwrap_list(chain.inout()), c.result) << c.what;
    std::vector<int> types;
    for (resbuf* r = chain.get(); r; r = r->next) types.push_back(r->restype);
    EXPECT_EQ(types, c.types) << c.what;
  }
  resbuf* none = nullptr;
  EXPECT_EQ(mvl_unwrap_list(&none), 0);
}
