// Attribute lists beyond the readers: arrays of items, removing tags, empty values, lists of
// lists and their duplicates, extended-data requests, and the script forms both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/blocks/attributes.h"
#include "tests/korvm/blocks/attr_entries.h"

namespace {

using Texts = std::vector<std::string>;

std::vector<std::string> entries(const mvl_al_att* list) { return attrEntries(list); }

// A list from "tag=value" texts.
mvl_al_att* listOf(const Texts& items) {
  // The builder adds behind the cursor and moves it on, so the first entry has to be remembered as
  // the head. No items give a null list; otherwise the caller frees it.
  mvl_al_att *head = nullptr, *cursor = nullptr;
  for (const std::string& item : items) {
    // Splits at the first "=", so "E=" gives an empty value. An item without one would become both
    // tag and value, because npos + 1 wraps round to 0.
    const size_t eq = item.find('=');
    mvl_al_att* e =
        mvl_al_att_build(&cursor, item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), nullptr, nullptr);
    if (!head) head = e;
  }
  return head;
}

// A chain in the host's script form, written compactly: "(" list begin, ")" list end, "." a
// dotted-pair end, "nil", "-3" the extended-data marker, "1001:x" a group with a text, anything
// else a string.
resbuf* form(const Texts& tokens) {
  KvRbChain chain;
  KvRbAppender out(chain);
  // The order of the tests matters: a text with a colon as its fifth character is taken as a group
  // with a four-digit code, so "1000:a" becomes group 1000 with "a". Plain strings must not have
  // that shape.
  for (const std::string& t : tokens) {
    if (t == "(") out.add(RTLB);
    else if (t == ")") out.add(RTLE);
    else if (t == ".") out.add(RTDOTE);
    else if (t == "nil") out.add(RTNIL);
    else if (t == "-3") out.add(-3);
    else if (t.size() > 5 && t[4] == ':') out.append(kvutBuildList(std::stoi(t.substr(0, 4)), t.substr(5).c_str(), RTNONE));
    else out.append(kvutBuildList(RTSTR, t.c_str(), RTNONE));
  }
  // Ownership passes to the caller, which puts the chain into a KvRbChain of its own.
  return chain.release();
}

// The chain written back in that notation.
std::string tokens(const resbuf* rb) {
  // Texts are written without their group code, so "1000:a" comes back as "a"; types without a
  // text here appear as their number, nil as 5019. A null chain gives an empty string.
  std::string out;
  for (; rb; rb = rb->next) {
    if (!out.empty()) out += ' ';
    if (rb->restype == RTLB) out += '(';
    else if (rb->restype == RTLE) out += ')';
    else if (rb->restype == RTSTR || rb->restype == 1000 || rb->restype == 1001) out += rb->resval.str;
    else out += std::to_string(rb->restype);
  }
  return out;
}

}  // namespace

TEST(AttributeListItems, ArraysBuildLookUpAndTagsGo) {
  // An entry with a null tag ends the array. "A" and "a" both stay in the list as written,
  // although lookups treat them as one tag.
  const mvl_al_att_item items[] = {{"A", "1", nullptr}, {"B", "2", "fb"}, {"a", "3", nullptr}, {nullptr, nullptr, nullptr}};
  mvl_al_att* cursor = nullptr;
  mvl_al_att* list = mvl_val_att_build(&cursor, items);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(entries(list), (Texts{"A=1", "B=2/fb", "a=3"}));
  char *v = nullptr, *f = nullptr, *w = nullptr;
  int position = 0;
  // Tags are found whatever their case, and the first match wins: "A" yields 1, not the 3 of "a".
  // A null pointer leaves out a part that is not wanted.
  const mvl_al_att_query found[] = {{"b", &v, &f}, {"A", &w, nullptr}, {nullptr, nullptr, nullptr}};
  EXPECT_EQ(mvl_val_att_getval(list, &position, found), 1);
  // The position counts from 1 and names the query where the search stopped: the end entry, third
  // here, when all were found, or the missing tag, second in the next lookup.
  EXPECT_EQ(position, 3);
  EXPECT_STREQ(v, "2");
  EXPECT_STREQ(f, "fb");
  EXPECT_STREQ(w, "1");
  const mvl_al_att_query missing[] = {{"A", &w, nullptr}, {"NONE", &v, nullptr}, {"B", nullptr, nullptr}, {nullptr, nullptr, nullptr}};
  EXPECT_EQ(mvl_val_att_getval(list, &position, missing), 0);
  EXPECT_EQ(position, 2);
  // Every entry of the tag goes, the first of the list included.
  EXPECT_EQ(mvl_al_att_delval(&list, "a"), 1);
  EXPECT_EQ(entries(list), (Texts{"B=2/fb"}));
  EXPECT_EQ(mvl_al_att_delval(&list, "B"), 1);
  // Removing the last entry has to set the caller's pointer to null, which is why the list is
  // passed by address.
  EXPECT_EQ(list, nullptr);
}

TEST(AttributeListItems, EmptyValuesAreNoneBlankOrDash) {
  mvl_al_att* list = listOf({"E=", "D=-", "S= ", "V=x"});
  // The tags differ in case from the list on purpose, and one that is not in the list counts as
  // empty.
  KvRbChain emptyTags(kvutBuildList(RTSTR, "E", RTSTR, "d", RTSTR, "s", RTSTR, "MISSING", RTNONE));
  KvRbChain withValue(kvutBuildList(RTSTR, "E", RTSTR, "v", RTNONE));
  EXPECT_EQ(mvl_al_all_empty(list, emptyTags.get()), 1);
  EXPECT_EQ(mvl_al_all_empty(list, withValue.get()), 0);
  // Without tags to look at the answer is 1, even though V has a value.
  EXPECT_EQ(mvl_al_all_empty(list, nullptr), 1);
  mvl_al_att_free(&list);
}

TEST(AttributeListItems, DuplicateListsGoTheFirstStays) {
  // Two lists are duplicates when they hold the same entries in any order, with tags compared
  // regardless of case but values exactly. A list that is merely part of another, in either
  // direction, is kept. The last case removes duplicates that are not neighbours: of 1, 2, 1, 2, 1
  // the first two remain.
  struct Case {
    std::vector<Texts> lists;
    std::vector<Texts> kept;
  } cases[] = {
      {{{"A=1", "B=2"}, {"b=2", "A=1"}}, {{"A=1", "B=2"}}},
      {{{"A=1"}, {"A=1", "B=2"}}, {{"A=1"}, {"A=1", "B=2"}}},
      {{{"A=1", "B=2"}, {"A=1"}}, {{"A=1", "B=2"}, {"A=1"}}},
      {{{"A=x"}, {"A=X"}}, {{"A=x"}, {"A=X"}}},
      {{{"A=1"}, {"A=2"}, {"A=1"}, {"A=2"}, {"A=1"}}, {{"A=1"}, {"A=2"}}},
  };
  for (const Case& c : cases) {
    mvl_al_atts *head = nullptr, *cursor = nullptr;
    for (const Texts& l : c.lists) {
      // The inner list is handed over here; the test frees it only through mvl_al_atts_free.
      mvl_al_atts* added = mvl_al_atts_build(&cursor, listOf(l), nullptr);
      ASSERT_NE(added, nullptr);
      if (!head) head = added;
    }
    // The head can be passed by value because the first list is never the one removed.
    EXPECT_EQ(mvl_al_del(head), 1);
    std::vector<Texts> kept;
    for (const mvl_al_atts* n = head; n; n = n->next) kept.push_back(entries(n->list));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(mvl_al_atts_free(&head), 1);
    EXPECT_EQ(head, nullptr);
  }
}

TEST(AttributeListItems, ExtendedDataRequestsTakeTheirDataOver) {
  mvl_blis_eed *head = nullptr, *cursor = nullptr;
  // After name and suffix come pairs of a mode and its values, closed by 5000. Each pair makes one
  // entry, so this call makes two.
  head = mvl_blis_eed_build(&cursor, "MVLREV", "14", 1, kvutBuildList(1000, "a", RTNONE), 2,
                            kvutBuildList(1070, 5, RTNONE), 5000);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);
  // The cursor is left on the last entry, ready for a further call to add behind it.
  EXPECT_EQ(cursor, head->next);
  EXPECT_STREQ(head->request.name, "MVLREV");
  EXPECT_STREQ(head->request.suffix, "14");
  EXPECT_EQ(head->request.mode, 1);
  EXPECT_EQ(tokens(head->request.values), "a");
  EXPECT_EQ(head->request.list, nullptr);
  EXPECT_EQ(mvl_blis_eed_free(&head), 1);
  EXPECT_EQ(head, nullptr);
}

TEST(AttributeListForms, ElementsWithAndWithoutTheirFormats) {
  mvl_al_att* cursor = nullptr;
  // Tag, value and format repeat in threes until a null tag.
  mvl_al_att* list = mvl_al_att_build(&cursor, "A", "1", nullptr, "B", "2", "f", nullptr);
  KvRbChain with, without;
  ASSERT_EQ(mvl_build_attr_list(list, with.out(), 1), 1);
  // Without formats, an entry that has one shows it in place of its value: B gives f instead of 2,
  // while A keeps 1.
  ASSERT_EQ(mvl_build_attr_list(list, without.out(), 0), 1);
  EXPECT_EQ(tokens(with.get()), "( A 1 ) ( B 2 ( FORMAT f ) )");
  EXPECT_EQ(tokens(without.get()), "( A 1 ) ( B f )");
  // The form with formats reads back to the same list.
  KvRbChain whole(form({"("}));
  // The built elements have no brackets around them, but the parser wants one enclosing list. The
  // opening bracket takes over the released chain, and the closing one is added at its end.
  whole->next = with.release();
  KvRbAppender(whole).add(RTLE);
  mvl_al_att* back = nullptr;
  resbuf* at = whole.get();
  ASSERT_EQ(mvl_att_lisp_c(&back, &at), 1);
  // Nothing follows the list, so the cursor runs off the end of the chain.
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(entries(back), entries(list));
  mvl_al_att_free(&back);
  mvl_al_att_free(&list);
}

TEST(AttributeListForms, ParsingTheScriptForm) {
  // A single element may stand without the outer brackets, and what follows a value is passed over
  // unless it is a list that starts with the wrong word. A missing value, or a chain that ends too
  // early, fails. For nil the call succeeds with no entries and leaves the cursor where it was.
  struct Case {
    Texts input;
    int result;
    Texts entries;
    std::string rest;  // what the cursor is left on
  } cases[] = {
      {{"(", "(", "A", "1", ")", "(", "B", "2", "(", "FORMAT", "x", ")", ")", ")", "after"}, 1, {"A=1", "B=2/x"}, "after"},
      {{"(", "A", "1", ")", "after"}, 1, {"A=1"}, "after"},
      {{"(", "A", "1", "extra", "(", "y", ")", ")", ")", "after"}, 1, {"A=1"}, "after"},
      {{"(", "(", "A", "1", ")", "(", "B", "2", "(", "FORM", "x", ")", ")", ")"}, 0, {"A=1"}, ""},
      {{"(", "(", "A", ")", ")"}, 0, {}, ""},
      {{"(", "A", "1"}, 0, {}, ""},
      {{"(", "A", "1", "(", "FORMAT", "x"}, 0, {}, ""},
      {{"nil"}, 1, {}, "5019"},
      {{}, 1, {}, ""},
  };
  for (const Case& c : cases) {
    KvRbChain chain(form(c.input));
    resbuf* at = chain.get();
    mvl_al_att* list = nullptr;
    EXPECT_EQ(mvl_att_lisp_c(&list, &at), c.result) << tokens(chain.get());
    // Checked after failures too: entries read before the fault stay in the list, as A=1 does in
    // the fourth case, and the caller has to free them.
    EXPECT_EQ(entries(list), c.entries) << tokens(chain.get());
    if (c.result) {
      // The rest of the chain is written out and compared by its beginning alone.
      EXPECT_EQ(at ? tokens(at).substr(0, c.rest.size()) : "", c.rest) << tokens(chain.get());
    }
    mvl_al_att_free(&list);
  }
}

TEST(AttributeListForms, ListsOfLists) {
  // The nil in the middle must come back as an empty list rather than vanish, so that the lists
  // keep their positions.
  KvRbChain value(form({"(", "(", "(", "A", "1", ")", ")", "nil", "(", "(", "B", "2", ")", "(", "C", "3", ")", ")", ")"}));
  mvl_al_atts* lists = nullptr;
  ASSERT_EQ(mvl_al_atts_lisp_c(value.get(), &lists), 1);
  std::vector<Texts> got;
  for (const mvl_al_atts* n = lists; n; n = n->next) got.push_back(entries(n->list));
  EXPECT_EQ(got, (std::vector<Texts>{{"A=1"}, {}, {"B=2", "C=3"}}));
  mvl_al_atts_free(&lists);
  // Nothing or nil: none; an ill-formed element fails.
  EXPECT_EQ(mvl_al_atts_lisp_c(nullptr, &lists), 1);
  KvRbChain nil(form({"nil"}));
  EXPECT_EQ(mvl_al_atts_lisp_c(nil.get(), &lists), 1);
  EXPECT_EQ(lists, nullptr);
  // In turn: an element that is no list, an attribute without a value, and a value that is no list
  // at all.
  for (const Texts& bad : {Texts{"(", "x", ")"}, Texts{"(", "(", "(", "A", ")", ")", ")"}, Texts{"text"}}) {
    KvRbChain chain(form(bad));
    EXPECT_EQ(mvl_al_atts_lisp_c(chain.get(), &lists), 0) << tokens(chain.get());
    // Lists gathered before a failure are released, so the next round starts from null.
    mvl_al_atts_free(&lists);
  }
}

TEST(AttributeListForms, ExtendedDataOptionValues) {
  // The data comes both in brackets and bare after its marker, and each run makes a request of its
  // own with the same name and suffix.
  KvRbChain value(form({"(", "MVLREV-NAME-LONGER-THAN-17", "SUFFIX-TOO-LONG", "(", "-3", "1001:APP", "1000:a",
                        "1000:b", ")", "-3", "1000:c", ")"}));
  resbuf* at = value.get();
  mvl_blis_eed* requests = nullptr;
  ASSERT_EQ(mvl_blis_eed_lisp_c(&requests, &at), 1);
  std::vector<std::string> got;
  for (const mvl_blis_eed* r = requests; r; r = r->next)
    got.push_back(std::string(r->request.name) + "/" + r->request.suffix + ": " + tokens(r->request.values));
  // Name and suffix are cut; the application name before the data is left out.
  EXPECT_EQ(got, (Texts{"MVLREV-NAME-LONGE/SUFFIX: a b", "MVLREV-NAME-LONGE/SUFFIX: c"}));
  mvl_blis_eed_free(&requests);

  // The first form ends before a suffix, the second has a list where the name belongs.
  for (const Texts& bad : {Texts{"(", "name", ")"}, Texts{"(", "(", ")"}}) {
    KvRbChain chain(form(bad));
    resbuf* c = chain.get();
    EXPECT_EQ(mvl_blis_eed_lisp_c(&requests, &c), 0) << tokens(chain.get());
    mvl_blis_eed_free(&requests);
  }
  resbuf* none = nullptr;
  // A null cursor counts as no requests and not as an error.
  EXPECT_EQ(mvl_blis_eed_lisp_c(&requests, &none), 1);
  EXPECT_EQ(requests, nullptr);
  // Not at a marker: no copy, the cursor stays.
  KvRbChain plain(form({"x"}));
  resbuf* c = plain.get();
  EXPECT_EQ(mvl_copy_eed(&c), nullptr);
  EXPECT_EQ(c, plain.get());
}
