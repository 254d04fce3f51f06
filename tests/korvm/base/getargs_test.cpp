// The positional and keyword argument parsers.
#include "korvm/base/getargs.h"

#include <gtest/gtest.h>

#include "chain_test_util.h"
#include "mavren/mvl_heap.h"

// A short is accepted where a real is asked for, so 2 arrives as 2.0. The second specification
// then finds the list used up: b keeps its 9 and the result is -1. pos starts at -1 and ends at 2,
// so the call sets it afresh instead of counting on from the caller's value.
TEST(GetArgs, OptionalRealMissing) {
  KvRbChain args(kvutBuildList(RTSHORT, 2, 0));
  resbuf* cur = args.get();
  int pos = -1;
  double a = 0, b = 9;
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, RTREAL, &a, 5201, &b, RTNONE), -1);
  EXPECT_EQ(a, 2.0);
  EXPECT_EQ(b, 9.0);
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(pos, 2);
}

TEST(GetArgs, EndCodesDecideAboutSurplusArguments) {
  KvRbChain args(kvutBuildList(RTSTR, "x", RTSHORT, 7, 0));
  char* text = nullptr;
  int pos = 0;
  resbuf* cur = args.get();
  // Closing the specifications with 0 makes the leftover short a failure. Closing them with RTNONE
  // accepts it and leaves cur on it for a later call.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, RTSTR, &text, 0), 0);
  EXPECT_EQ(cur, args->next);
  cur = args.get();
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, RTSTR, &text, RTNONE), 1);
  EXPECT_EQ(cur, args->next);
  EXPECT_EQ(text, args->resval.str);  // points into the argument list
  // The list has two nodes, so this is null: no specifications against no arguments counts as
  // success.
  cur = args->next->next;
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, 0), 1);
}

TEST(GetArgs, ConversionsTable) {
  const double pt[3] = {1, 2, 3};
  const int64_t ename[2] = {5, 0};
  struct Case { int code; int argType; short result; } cases[] = {
      {RTREAL, RTSHORT, 1}, {RTREAL, RTLONG, 1}, {RTANG, RTREAL, 1}, {RTREAL, RTSTR, 0},
      {RTSHORT, RTSHORT, 1}, {RTSHORT, RTLONG, 0}, {RTLONG, RTSHORT, 1}, {RTLONG, RTREAL, 0},
      {RTPOINT, RT3DPOINT, 1}, {RT3DPOINT, RTPOINT, 1}, {RT3DPOINT, RTREAL, 0},
      {RTSTR, RTSTR, 1}, {RTSTR, RTNIL, 0}, {RTENAME, RTENAME, 1}, {RTENAME, RTPICKS, 0},
      {RTPICKS, RTPICKS, 1}, {5405, RTSTR, 1}, {5403, RTNIL, 1}, {5203, RTNIL, 0},
      {5011, RTSHORT, 0}, {RTLB, RTLB, 0}, {5216, RTLB, 0}, {5200, RTSHORT, 0},
      {5600, RTSHORT, 0}, {6000, RTSHORT, 0}, {7400, RTSHORT, 0}, {8400, RTT, 0}, {8000, RTSTR, 0},
  };
  // Each row offers one argument to one specification. A short passes for RTLONG, but the long
  // 70000 is refused for RTSHORT.
  for (const Case& k : cases) {
    KvRbChain arg;
    switch (k.argType) {
      case RTSHORT: arg.reset(kvutBuildList(RTSHORT, -3, 0)); break;
      case RTLONG: arg.reset(kvutBuildList(RTLONG, 70000, 0)); break;
      case RTREAL: arg.reset(kvutBuildList(RTREAL, 1.5, 0)); break;
      case RTSTR: arg.reset(kvutBuildList(RTSTR, "s", 0)); break;
      case RTPOINT: case RT3DPOINT: arg.reset(kvutBuildList(k.argType, pt, 0)); break;
      case RTENAME: case RTPICKS: arg.reset(kvutBuildList(k.argType, ename, 0)); break;
      // Types that carry no value, such as RTNIL, RTLB and RTT, are built from the code alone.
      default: arg.reset(kvutBuildList(k.argType, 0)); break;
    }
    // One buffer serves every code in the table, so it must hold the largest result, three
    // doubles, and be aligned for them.
    alignas(8) unsigned char dest[32] = {};
    resbuf* cur = arg.get();
    int pos = 0;
    EXPECT_EQ(mvl_init_getargs(&pos, &cur, k.code, dest, 0), k.result)
        << k.code << " given " << k.argType;
    // On refusal pos is the number of the failing specification, counted from 1, and cur still
    // points at the argument that was refused.
    if (k.result == 0) {
      EXPECT_EQ(pos, 1);
      EXPECT_EQ(cur, arg.get());
    }
  }
  // Values arrive converted.
  KvRbChain args(kvutBuildList(RTSHORT, -3, RTLONG, 70000, RTPOINT, pt, 0));
  double d = 0;
  int32_t l = 0;
  double p[3] = {};
  resbuf* cur = args.get();
  int pos = 0;
  int16_t s = 0;
  // The second specification meets the long 70000 and fails, so pos is 2, cur stays on the long
  // and the point is not reached.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, RTREAL, &d, RTSHORT, &s, RT3DPOINT, p, 0), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(cur, args->next);
  EXPECT_EQ(d, -3.0);  // written before the failing specification
  // The failed call moved cur, so it is set back to the head before the list is read again with
  // types that fit.
  cur = args.get();
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, RTLONG, &l, RTREAL, &d, RT3DPOINT, p, 0), 1);
  EXPECT_EQ(l, -3);
  EXPECT_EQ(d, 70000.0);
  // The argument is an RTPOINT, yet its third coordinate is delivered as well.
  EXPECT_EQ(p[2], 3.0);
}

TEST(GetArgs, BooleanRewritesTheArgument) {
  KvRbChain args(kvutBuildList(RTT, RTNIL, 0));
  int16_t a = -1, b = -1;
  resbuf* cur = args.get();
  int pos = 0;
  // T gives 1 and nil gives 0. The third specification has no argument left, so the result is -1
  // and b keeps the 0 from the second.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, 8000, &a, 8200, &b, 8200, &b, 0), -1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  // Both nodes were changed in place to shorts, so whoever reads the list after the call no longer
  // finds T or nil in it.
  EXPECT_EQ(codesOf(args.get()), (std::vector<int>{RTSHORT, RTSHORT}));
  EXPECT_EQ(args->resval.i16, 1);
}

TEST(GetArgs, SkipAnyArgument) {
  const double pt[3] = {1, 2, 0};
  KvRbChain args(kvutBuildList(RTLB, RTPOINT, pt, RTPOINT, pt, RTLE, RTSTR, "after", 0));
  char* text = nullptr;
  resbuf* cur = args.get();
  int pos = 0;
  // 7000 passes over the whole parenthesised list, both points included, as one argument. 7200 has
  // nothing left to skip and the call still succeeds.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, 7000, RTSTR, &text, 7200, 0), 1);
  EXPECT_STREQ(text, "after");
  KvRbChain open(kvutBuildList(RTLB, RTSHORT, 1, 0));
  cur = open.get();
  // Without a closing RTLE the skip runs off the end, so the call fails with cur null instead of
  // on the argument.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, 7000, 0), 0);
  EXPECT_EQ(cur, nullptr);
}

TEST(GetArgs, NilAcceptedLeavesTheDestination) {
  KvRbChain args(kvutBuildList(RTNIL, RTNIL, 0));
  double d = 4;
  char* s = nullptr;
  resbuf* cur = args.get();
  int pos = 0;
  // Success does not show whether a value was written, so a caller must preset the destination to
  // recognise nil.
  EXPECT_EQ(mvl_init_getargs(&pos, &cur, 5401, &d, 5605, &s, 0), 1);
  EXPECT_EQ(d, 4.0);
  EXPECT_EQ(s, nullptr);
}

namespace {

// ((KEY v ...) ...) built from sublists given as chains of values.
KvRbChain assocArg(std::initializer_list<std::pair<const char*, resbuf*>> subs) {
  KvRbChain arg;
  KvRbAppender out(arg);
  out.add(RTLB);
  // A key "P" with the shorts 1 and 2 becomes RTLB, RTLB, "P", 1, 2, RTLE, RTLE.
  for (auto& [key, values] : subs) {
    out.append(kvutBuildList(RTLB, RTSTR, key, 0));
    out.append(values);
    out.add(RTLE);
  }
  out.add(RTLE);
  return arg;
}

}  // namespace

TEST(GetAssocArgs, OptionalKeywordAbsent) {
  KvRbChain arg = assocArg({{"Str", kvutBuildList(RTSTR, "text", 0)}});
  resbuf* holder = arg.get();
  const char* fail = "x";
  char* str = nullptr;
  char* dest = nullptr;
  // An absent optional keyword gives 2 instead of 1, and fail is cleared because no keyword
  // failed.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "str", RTSTR, &str, "DESTCP", 5205, &dest,
                                  nullptr), 2);
  EXPECT_STREQ(str, "text");
  EXPECT_EQ(dest, nullptr);
  EXPECT_EQ(fail, nullptr);
  EXPECT_EQ(holder, nullptr);  // the last lookup found nothing

  KvRbChain nil(kvutNewRb(RTNIL));
  holder = nil.get();
  str = nullptr;
  // A nil argument gives 3 even though "STR" is asked for with a plain RTSTR, and nothing is
  // written.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "STR", RTSTR, &str, nullptr), 3);
  EXPECT_EQ(str, nullptr);
  EXPECT_EQ(holder, nullptr);
}

TEST(GetAssocArgs, PointFromNumbers) {
  double pt[3] = {9, 9, 9};
  const char* fail = nullptr;
  KvRbChain two = assocArg({{"P", kvutBuildList(RTSHORT, 1, RTSHORT, 2, 0)}});
  resbuf* holder = two.get();
  // Two numbers are enough for a 3D point. The missing z is written as 0, which the preset 9 makes
  // visible.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "p", RT3DPOINT, pt, nullptr), 1);
  EXPECT_EQ(pt[0], 1.0);
  EXPECT_EQ(pt[1], 2.0);
  EXPECT_EQ(pt[2], 0.0);
  EXPECT_EQ(holder, two->next->next);  // the keyword element of the last lookup

  KvRbChain one = assocArg({{"P", kvutBuildList(RTSHORT, 1, 0)}});
  holder = one.get();
  const char* key = "p";
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, key, RT3DPOINT, pt, nullptr), 0);
  // This compares pointers: fail is the caller's own key string, not a copy or the text in the
  // list.
  EXPECT_EQ(fail, key);
}

TEST(GetAssocArgs, GroupChoosesByValues) {
  struct Case { KvRbChain arg; short result; bool realSet; int listLength; } cases[] = {
      {assocArg({{"K", kvutBuildList(RTREAL, 2.5, 0)}}), 1, true, -1},
      {assocArg({{"K", kvutBuildList(RTREAL, 2.5, RTSTR, "x", 0)}}), 0, false, -1},
      {assocArg({{"K", kvutBuildList(RTSHORT, 1, RTSHORT, 2, 0)}}), 1, false, 2},
      // A short finds no node of its own type first: the list node takes it before the real.
      {assocArg({{"K", kvutBuildList(RTSHORT, 3, 0)}}), 1, false, 1},
      {assocArg({{"K", kvutBuildList(RTSTR, "a", RTSTR, "b", 0)}}), 1, false, 2},
      {assocArg({{"K", kvutBuildList(RTT, 0)}}), 0, false, -1},
  };
  // The values after the keyword decide which member of the group is filled: a single real goes to
  // real, while two shorts go to the list. A real followed by a string fits neither, and both
  // destinations stay untouched.
  for (Case& k : cases) {
    double real = 0;
    KvRbChain list;
    resbuf* holder = k.arg.get();
    const char* fail = nullptr;
    EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "k", 7001, RTREAL, &real, 7000, list.out(), 7002,
                                    nullptr), k.result);
    EXPECT_EQ(real != 0, k.realSet);
    // The length counts only the values, without keyword or parentheses; -1 stands for no list
    // delivered.
    EXPECT_EQ(list ? static_cast<int>(codesOf(list.get()).size()) : -1, k.listLength);
  }
}

TEST(GetAssocArgs, KeysIgnoreCaseAndLength) {
  std::string longKey(60, 'K');
  KvRbChain arg = assocArg({{longKey.c_str(), kvutBuildList(RTSHORT, 1, 0)},
                        {"count", kvutBuildList(RTSHORT, -4, 0)},
                        {"flag", kvutBuildList(RTT, 0)}});
  int32_t count = 0;
  int16_t flag = 0;
  resbuf* holder = arg.get();
  const char* fail = nullptr;
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "COUNT", 6000, &count, "Flag", 8000, &flag,
                                  nullptr), 1);
  EXPECT_EQ(count, -4);
  EXPECT_EQ(flag, 1);
  holder = arg.get();
  // The list holds this 60-letter key with a short after it, yet asking for it fails, while the
  // entries behind it were found above.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, longKey.c_str(), RTSHORT, &flag, nullptr), 0);
  EXPECT_EQ(fail, longKey.c_str());
}

TEST(GetAssocArgs, BadSpecificationsAndShapes) {
  KvRbChain arg = assocArg({{"A", kvutBuildList(RTSHORT, 1, 0)}});
  int16_t v = 0;
  const char* fail = nullptr;
  for (int code : {5000, 5011, 8400, 6800, 9000, 5450}) {
    // The call moves holder, so each code starts again from the head.
    resbuf* holder = arg.get();
    EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "A", code, &v, nullptr), 0) << code;
  }
  // A sublist passed over that is never closed.
  KvRbChain open(kvutBuildList(RTLB, RTLB, RTSTR, "B", RTSHORT, 1, 0));
  resbuf* holder = open.get();
  // The search has to pass over the "B" sublist and runs out of nodes, which gives -1 instead of
  // the 0 of an ordinary failure.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "A", RTSHORT, &v, nullptr), -1);
  // The argument is not a list of sublists.
  KvRbChain flat(kvutBuildList(RTLB, RTSTR, "A", RTSHORT, 1, RTLE, 0));
  holder = flat.get();
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "A", RTSHORT, &v, nullptr), 0);
  holder = nullptr;
  // A null argument fails with 0, unlike an RTNIL node, which gives 3.
  EXPECT_EQ(mvl_init_getassocargs(&fail, &holder, "A", RTSHORT, &v, nullptr), 0);
}

TEST(ListArgs, StringAndIntLists) {
  KvRbChain strs(kvutBuildList(RTLB, RTSTR, "a", RTNIL, RTSTR, "b", RTLE, RTSHORT, 1, 0));
  char** array = nullptr;
  resbuf* cur = strs.get();
  EXPECT_EQ(mvl_init_stringlist(&cur, &array, 1), 0);
  EXPECT_EQ(array, nullptr);
  // The same cur works again, so the refused call did not move it. The list has three elements but
  // the nil is not counted, so 2 is enough.
  EXPECT_EQ(mvl_init_stringlist(&cur, &array, 2), 2);
  ASSERT_NE(array, nullptr);
  EXPECT_STREQ(array[0], "a");
  EXPECT_STREQ(array[1], "b");
  EXPECT_EQ(array[2], nullptr);
  EXPECT_EQ(cur->restype, RTSHORT);
  mvl_free(array);

  const double pt[3] = {1.9, -2.7, 70000};
  KvRbChain ints(kvutBuildList(RT3DPOINT, pt, RTLB, RTSHORT, 4, RTSHORT, 5, RTLE, RTNIL, 0));
  int16_t* values = nullptr;
  cur = ints.get();
  EXPECT_EQ(mvl_init_intlist(&cur, &values, 0), 1);
  // Reals are cut toward zero and held to the 16-bit range: 1.9 gives 1, -2.7 gives -2 and 70000
  // gives 32767. A -1 ends the array.
  EXPECT_EQ(std::vector<int16_t>(values, values + 4), (std::vector<int16_t>{1, -2, 32767, -1}));
  mvl_free(values);
  EXPECT_EQ(mvl_init_intlist(&cur, &values, 0), 1);
  EXPECT_EQ(std::vector<int16_t>(values, values + 3), (std::vector<int16_t>{4, 5, -1}));
  mvl_free(values);
  // With 0 as the last parameter nil is refused and cur stays on it. With 1 it is accepted as an
  // empty array holding just the closing -1, which the caller still has to free.
  EXPECT_EQ(mvl_init_intlist(&cur, &values, 0), 0);
  EXPECT_EQ(mvl_init_intlist(&cur, &values, 1), 1);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(cur, nullptr);
  mvl_free(values);
}
