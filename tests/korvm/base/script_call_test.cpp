// The calling convention's chain work: list shape, unwrapping of group-code lists, argument
// helpers and the trace flag.
#include "korvm/base/script_call.h"

#include <gtest/gtest.h>

#include "chain_test_util.h"

TEST(ScriptCall, ListLength) {
  KvRbChain nested(kvutBuildList(RTLB, RTSHORT, 1, RTLB, RTSHORT, 2, RTSHORT, 3, RTLE, RTSHORT, 4,
                             RTLE, 0));
  resbuf* cur = nested->next;
  int count = -1;
  EXPECT_EQ(mvl_listlength(&cur, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cur, nth(nested.get(), 7));  // the outer list end

  KvRbChain withVoid(kvutBuildList(RTSHORT, 1, RTVOID, RTLE, 0));
  cur = withVoid.get();
  EXPECT_EQ(mvl_listlength(&cur, &count), 0);
  EXPECT_EQ(cur->restype, RTVOID);

  KvRbChain unclosed(kvutBuildList(RTSHORT, 1, RTLB, RTSHORT, 2, RTLE, 0));
  cur = unclosed.get();
  EXPECT_EQ(mvl_listlength(&cur, &count), -1);
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(count, 2);

  KvRbChain dotted(kvutBuildList(RTSTR, "a", RTDOTE, 0));
  cur = dotted.get();
  EXPECT_EQ(mvl_listlength(&cur, &count), 1);
  EXPECT_EQ(count, 1);

  for (int refused : {-5, 2000, 5000, 5011, 5014, 5020, 5022}) {
    KvRbChain rb(kvutNewRb(refused));
    cur = rb.get();
    EXPECT_EQ(mvl_listlength(&cur, &count), 0) << refused;
  }
}

TEST(ScriptCall, UnwrapsOnlyListsThatStartWithAGroupCode) {
  KvRbChain args(kvutBuildList(RTSTR, "s", RTLB, RTDXF0, "LINE", 8, "0", RTLE, RTLB, RTREAL, 1.0,
                           RTLE, 0));
  resbuf* head = mvl_unwrap_group_lists(args.get());
  EXPECT_EQ(head, args.get());
  EXPECT_EQ(codesOf(head), (std::vector<int>{RTSTR, 0, 8, RTLB, RTREAL, RTLE}));

  // A leading list begin stays linked in front of the returned chain, for the host to release.
  KvRbChain lead(kvutBuildList(RTLB, 62, 1, RTLB, 8, "A", RTLE, RTLE, RTSHORT, 3, 0));
  head = mvl_unwrap_group_lists(lead.get());
  EXPECT_EQ(head, lead->next);
  EXPECT_EQ(codesOf(head), (std::vector<int>{62, 8, RTSHORT}));

  // An unclosed group list loses only its list begin.
  KvRbChain open(kvutBuildList(RTSHORT, 1, RTLB, 8, "A", 0));
  EXPECT_EQ(codesOf(mvl_unwrap_group_lists(open.get())), (std::vector<int>{RTSHORT, 8}));
}

TEST(ScriptCall, ArgumentHelpers) {
  KvRbChain args(kvutBuildList(RTSTR, "a", RTSTR, "b", RTSHORT, 1, RTT, RTNIL, 0));
  resbuf* cur = args.get();
  int count = 0;
  EXPECT_EQ(mvl_checkargrep(&cur, RTSTR, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(cur->restype, RTSHORT);

  short v = 7;
  EXPECT_EQ(mvl_conv_RTT_RTNIL(nullptr, &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(mvl_conv_RTT_RTNIL(nth(args.get(), 3), &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(mvl_conv_RTT_RTNIL(nth(args.get(), 4), &v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(mvl_conv_RTT_RTNIL(args.get(), &v), 0);

  // The rest from "b" on is detached; the host's list ends at the former "b" element.
  resbuf* b = args->next;
  KvRbChain rest(mvl_corrgetargs(b));
  EXPECT_EQ(codesOf(args.get()), (std::vector<int>{RTSTR, RTSHORT}));
  EXPECT_EQ(codesOf(rest.get()), (std::vector<int>{RTSTR, RTSHORT, RTT, RTNIL}));
  EXPECT_STREQ(rest->resval.str, "b");
  EXPECT_EQ(mvl_corrgetargs(nullptr), nullptr);
}

TEST(ScriptCall, StatusesAndTrace) {
  EXPECT_EQ(mvl_returnrsrslt(), 0);
  EXPECT_EQ(mvl_returnrserr(), 3);
  EXPECT_EQ(mvl_set_mvl_trace(0), 1);
  EXPECT_EQ(mvl_set_mvl_trace(-1), 0);
  EXPECT_EQ(mvl_set_mvl_trace(0x10005), 1);
  EXPECT_EQ(mvl_set_mvl_trace(-7), 5);
  EXPECT_EQ(mvl_set_mvl_trace(1), 1);
}
