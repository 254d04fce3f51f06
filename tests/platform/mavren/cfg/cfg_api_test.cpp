// Creating and removing objects, typed values, script data, working copies.
#include <cmath>
#include <limits>

#include "cfg_test_support.h"

namespace {

// The request holds its fields in another order than these parameters: move comes before type. A
// null type leaves the choice to the parent section, and move names the sibling the new object
// goes before.
MvlCfgObject* make(MvlCfgObject* parent, const char* name, const char* type, uint16_t clear = 0, uint16_t set = 0,
                   const char* move = nullptr) {
  MvlCfgNewReq req{name, move, type, clear, set};
  return mvl_cfgnew(parent, &req);
}

TEST_F(CfgTest, NewObjectsTakeTypeAndFlags) {
  start();
  MvlCfgObject* oswiz = mvl_cfggetat(nullptr, "mvl@oswiz");
  // Section and entries as the per-command snap settings make them.
  MvlCfgObject* sec = make(oswiz, "Osmode4Cmds", nullptr, 0x1020, 0x2010);
  ASSERT_NE(sec, nullptr);
  EXPECT_TRUE(sec->isSection());
  // A new object takes the low six flag bits of its parent, loses those in clear and then gains
  // those in set. Of 0x1020 only 0x20 lies within 0x3F; 0x2010 then adds 0x10 and 0x2000.
  EXPECT_EQ(sec->flags(), (oswiz->flags() & 0x3F & ~0x1020) | 0x2010);
  MvlCfgObject* line = make(sec, "LINE", "MvlCfgString", 0x20, 0x3010);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->type(), MvlCfgType::String);
  // Names are found without regard to case, so "line" reaches LINE.
  ASSERT_EQ(mvl_cfgset(sec, "line", "-39"), 1);
  EXPECT_EQ(text("mvl@oswiz@Osmode4Cmds@LINE"), "-39");
  // The change was made two levels down; the mark travels up to the sections above.
  EXPECT_TRUE(oswiz->flags() & MVLCFG_KEYCHG);

  // The wanted type counts only where made is true; refused rows carry Section merely to fill the
  // field.
  struct Row {
    const char* parent;
    const char* name;
    const char* type;
    bool made;
    MvlCfgType want;
  };
  // Type names match in any case, with or without the MvlCfg prefix. A name already there answers
  // the existing object if the type agrees or is left out, and is refused if the type differs.
  // Empty names, a leading blank, brackets, a semicolon and a line break are refused.
  const Row rows[] = {
      {"mvl@Drawing", "Scale", nullptr, true, MvlCfgType::Real},  // the section's "[->MvlCfgReal]"
      {"mvl@Paths", "Extra", nullptr, true, MvlCfgType::Path},
      {"mvl@OSWiz", "Count", "Short", true, MvlCfgType::Short},
      {"mvl@OSWiz", "Flag", "mvlcfgbool", true, MvlCfgType::Bool},
      {"mvl@OSWiz", "List", "MvlCfgList", true, MvlCfgType::Section},
      {"mvl@OSWiz", "UseFilter", "MvlCfgBool", true, MvlCfgType::Bool},  // exists: answered
      {"mvl@Drawing", "Mvl_Fiso", nullptr, true, MvlCfgType::Real},    // its variant answers
      {"mvl@Drawing", "CLineLen", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", "UseFilter", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", "OSWiz1", "MvlCfgString", false, MvlCfgType::Section},
      {"mvl@OSWiz", "Odd", "MvlCfgNothing", false, MvlCfgType::Section},
      {"mvl@OSWiz", "", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", " lead", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", "a[b]", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", "a;b", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz", "a\nb", "MvlCfgShort", false, MvlCfgType::Section},
      {"mvl@OSWiz@UseFilter", "Below", "MvlCfgShort", false, MvlCfgType::Section},  // a key holds nothing
      {"", "newapp", nullptr, false, MvlCfgType::Section},  // applications come from tables
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.parent) + " / " + r.name);
    MvlCfgObject* o = make(mvl_cfggetat(nullptr, r.parent), r.name, r.type);
    ASSERT_EQ(o != nullptr, r.made);
    if (o) {
      EXPECT_EQ(o->type(), r.want);
    }
  }
  // The answer is the existing object itself, stored under the name with its "%M" suffix, not a
  // second one.
  EXPECT_EQ(make(mvl_cfggetat(nullptr, "mvl@Drawing"), "Mvl_Fiso", nullptr), mvl_cfggetat(nullptr, "mvl@Drawing@Mvl_Fiso%M"));
  EXPECT_EQ(make(nullptr, "x", nullptr), nullptr);
  EXPECT_EQ(mvl_cfgnew(oswiz, nullptr), nullptr);
  // Two keys and the section PolarDist, as before the row that asked for OSWiz1 as a string.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1")->childCount(), 3u);  // nothing made by a refusal
  // MOVE places the object before the named sibling.
  MvlCfgObject* first = make(oswiz, "First", "Short", 0, 0, "cardnum");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(oswiz->child(0), first);
}

TEST_F(CfgTest, RunTimeObjectsAddedLater) {
  start();
  MvlCfgObject* trans = mvl_cfggetat(nullptr, "mvl@tools@trans");
  // mvl_cfgcreate makes an object without a parent, which the caller owns until mvl_cfgadd answers
  // 1.
  std::unique_ptr<MvlCfgObject> key(mvl_cfgcreate("Bool", "textnorm"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->type(), MvlCfgType::Bool);
  EXPECT_EQ(key->flags(), MVLCFG_DEL | MVLCFG_EDIT | MVLCFG_CFG);
  ASSERT_EQ(key->setString("1"), 1);
  ASSERT_EQ(mvl_cfgadd(trans, key.get()), 1);
  // Released only after the add has succeeded; from here on the section owns the key and deletes
  // it.
  MvlCfgObject* added = key.release();
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@tools@trans@TEXTNORM"), added);
  EXPECT_EQ(mvl_cfgadd(trans, added), 0);  // attached already
  // A refused add leaves the object with its caller, so the twin can be offered to a key and to
  // the root as well, and is still freed at the end.
  std::unique_ptr<MvlCfgObject> twin(mvl_cfgcreate("MvlCfgString", "textnorm"));
  EXPECT_EQ(mvl_cfgadd(trans, twin.get()), 0);  // the name is taken
  EXPECT_EQ(mvl_cfgadd(mvl_cfggetat(nullptr, "mvl@tools@trans@attprompts"), twin.get()), 0);
  EXPECT_EQ(mvl_cfgadd(mvl_cfggetat(nullptr, ""), twin.get()), 0);
  std::unique_ptr<MvlCfgObject> list(mvl_cfgcreate("MvlCfgList", "Recent"));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->className(), "MvlCfgList");
  for (const char* bad : {"MvlCfgNothing", "", "Cfg"}) EXPECT_EQ(mvl_cfgcreate(bad, "x"), nullptr) << bad;
  EXPECT_EQ(mvl_cfgcreate("Short", "a]b"), nullptr);
  EXPECT_EQ(mvl_cfgcreate(nullptr, "x"), nullptr);
  // A section cannot be put below itself.
  MvlCfgObject* inner = mvl_cfgcreate("Object", "Inner");
  ASSERT_EQ(mvl_cfgadd(list.get(), inner), 1);
  // After the add above, inner belongs to list. Putting list below it would close a circle of
  // owners.
  EXPECT_EQ(mvl_cfgadd(inner, list.get()), 0);
}

TEST_F(CfgTest, WhateverIsMadeCanBeReadBack) {
  start();
  MvlCfgObject* top = make(mvl_cfggetat(nullptr, "mvl"), "deep", nullptr);
  MvlCfgObject* s = top;
  int levels = 0;
  // Nests sections until one is refused, which finds the depth limit without naming it. The check
  // on levels ends the loop if there is no limit.
  while (MvlCfgObject* next = make(s, "s", nullptr)) {
    s = next;
    ASSERT_LT(++levels, 1000);
  }
  // The deepest section allowed must still take a key, or it could not hold anything.
  ASSERT_NE(make(s, "k", "Short"), nullptr);
  // A short is passed as a pointer to an int16_t; an int would not do.
  const int16_t four = 4;
  ASSERT_EQ(mvl_cfgset(s, "k", &four), 1);
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  // Captures what the restart prints. Empty output means the file just written was read without a
  // complaint.
  KvHostOutputCapture out;
  start();
  EXPECT_EQ(out.text(), "");
  std::string path = "mvl@deep";
  for (int i = 0; i < levels; ++i) path += "@s";
  EXPECT_EQ(shortValue((path + "@k").c_str()), 4);
}

TEST_F(CfgTest, NamesWithAtInScriptSection) {
  start();
  MvlCfgObject* scr = make(make(mvl_cfggetat(nullptr, "mvl"), "temp", nullptr), "mvlscr", nullptr);
  ASSERT_NE(scr, nullptr);
  // Here "@" is part of the name, though it parts the levels of a path. Next to the section "a"
  // the path "a@b" could mean either; "a" holds no "b", so the lookup must come to the key with
  // the full name.
  MvlCfgObject* ab = make(scr, "a@b", "String");
  MvlCfgObject* a = make(scr, "a", nullptr);
  MvlCfgObject* path = make(a, "PATH", "Path");
  ASSERT_TRUE(ab && a && path);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@temp@mvlscr@a@b"), ab);
  EXPECT_EQ(mvl_cfggetat(nullptr, "MVL@TEMP@MVLSCR@A@PATH"), path);
  EXPECT_EQ(mvl_cfggetat(scr, "a"), a);
}

TEST_F(CfgTest, RemovingObjects) {
  start();
  MvlCfgObject* trans = mvl_cfggetat(nullptr, "mvl@tools@trans");
  mvl_cfgonchg(mvl_cfggetat(nullptr, "mvl"), 1);
  EXPECT_EQ(mvl_cfgdel(mvl_cfggetat(trans, "attprompts")), 1);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@tools@trans@attprompts"), nullptr);
  // Removing a key counts as a change of the sections above it, though no value was set.
  EXPECT_TRUE(mvl_cfggetat(nullptr, "mvl@tools")->flags() & MVLCFG_KEYCHG);
  EXPECT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl@tools")), 1);
  // The section went with everything below it. The pointer trans is no longer valid, so the check
  // goes by path.
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@tools@trans"), nullptr);
  EXPECT_EQ(mvl_cfgonchg(mvl_cfggetat(nullptr, "mvl"), 0), 1);
  EXPECT_EQ(mvl_cfgdel(nullptr), 0);
  // Neither an application nor the root can be removed.
  EXPECT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "mvl")), 0);
  EXPECT_EQ(mvl_cfgdel(mvl_cfggetat(nullptr, "")), 0);
  // The removal is kept over a restart: the section does not come back with stored values.
  ASSERT_EQ(mvl_cfgapp_term("mvl"), 1);
  start();
  EXPECT_NE(mvl_cfggetat(nullptr, "mvl@tools@trans@attprompts"), nullptr);  // the table brings it back
}

TEST_F(CfgTest, TypedValuesAreChecked) {
  start();
  // Through a typed pointer any number other than 0 makes a boolean 1, so 5 is stored as 1. Text
  // is stricter: "2" is refused further down.
  const int16_t five = 5, big = 300;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A boolean holds 0 or 1.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@oswiz@usefilter", &five), 1);
  EXPECT_EQ(shortValue("mvl@oswiz@usefilter"), 1);
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@Dialog@3DMedium", &big), 1);
  EXPECT_EQ(shortValue("mvl@Dialog@3DMedium"), 300);
  EXPECT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &nan), 0);
  EXPECT_EQ(mvl_cfgset(nullptr, "mvl@OSWiz@OSWiz1@Osmode", &inf), 0);
  // Neither refused value has touched the old one.
  EXPECT_EQ(real("mvl@OSWiz@OSWiz1@Osmode"), 39.0);
  // A section has no value to set, a missing key is not made on the way, and a null pointer is
  // refused.
  EXPECT_EQ(mvl_cfgset(nullptr, "mvl@oswiz", &five), 0);
  EXPECT_EQ(mvl_cfgset(nullptr, "mvl@oswiz@missing", &five), 0);
  EXPECT_EQ(mvl_cfgset(nullptr, "mvl@oswiz@cardnum", nullptr), 0);

  MvlCfgObject* shortKey = mvl_cfggetat(nullptr, "mvl@oswiz@cardnum");
  MvlCfgObject* boolKey = mvl_cfggetat(nullptr, "mvl@oswiz@usefilter");
  MvlCfgObject* realKey = mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1@Osmode");
  MvlCfgObject* textKey = mvl_cfggetat(nullptr, "mvl@CLine@CLineSep");
  int32_t i = 0;
  double d = 0;
  std::string s;
  // 40000 is over the 32767 a short can hold, while -32768 is the lowest it takes. Values are
  // refused, not cut or rounded, so 2.5 fails too.
  EXPECT_EQ(shortKey->setInt(40000), 0);
  EXPECT_EQ(shortKey->setInt(-32768), 1);
  EXPECT_EQ(shortKey->setOther(2.5), 0);
  EXPECT_EQ(shortKey->setString("12"), 1);
  // The text must be a number to its end; after the refusal the key still holds 12.
  EXPECT_EQ(shortKey->setString("12x"), 0);
  EXPECT_EQ(shortKey->getInt(&i), 1);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(boolKey->setString("0"), 1);
  EXPECT_EQ(boolKey->setString("2"), 0);
  EXPECT_EQ(boolKey->getOther(&d), 1);
  EXPECT_EQ(d, 0.0);
  // A real is given as an integer only if it is whole: 39 is, 39.5 below is not.
  EXPECT_EQ(realKey->getInt(&i), 1);
  EXPECT_EQ(i, 39);
  EXPECT_EQ(realKey->setOther(39.5), 1);
  EXPECT_EQ(realKey->getInt(&i), 0);
  EXPECT_EQ(realKey->setInt(4), 1);
  EXPECT_EQ(realKey->getString(s), 1);
  // A whole real is written without a decimal point.
  EXPECT_EQ(s, "4");
  EXPECT_EQ(textKey->setInt(1), 0);
  // A rectangle kept as text reads back unchanged.
  EXPECT_EQ(textKey->setString("1,3,2,4"), 1);
  EXPECT_EQ(textKey->getString(s), 1);
  EXPECT_EQ(s, "1,3,2,4");
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@oswiz")->setString("x"), 0);
}

// Returns the object's value as a chain that the caller must free, which the tests do by wrapping
// it in a KvRbChain.
resbuf* chainOf(MvlCfgObject* o) {
  resbuf* rb = nullptr;
  EXPECT_EQ(mvl_getlispdata(o, &rb), 1);
  return rb;
}

TEST_F(CfgTest, ScriptDataBothWays) {
  start();
  // ModPath refers to this path, and the script data gives it with the reference filled in.
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@mavrenpath", "/m/"), 1);
  struct Row {
    const char* path;
    int16_t code;
  };
  const Row rows[] = {
      {"mvl@oswiz@usefilter", RTSHORT},
      {"mvl@Dialog@DclColBG", RTSHORT},
      {"mvl@OSWiz@OSWiz1@Osmode", RTREAL},
      {"mvl@CLine@CLineSep", RTSTR},
      {"mvl@Paths@ModPath", RTSTR},
  };
  for (const Row& r : rows) {
    KvRbChain rb(chainOf(mvl_cfggetat(nullptr, r.path)));
    ASSERT_NE(rb, nullptr) << r.path;
    EXPECT_EQ(rb->restype, r.code) << r.path;
    EXPECT_EQ(rb->next, nullptr);
  }
  KvRbChain mod(chainOf(mvl_cfggetat(nullptr, "mvl@Paths@ModPath")));
  EXPECT_STREQ(mod->resval.str, "/m/mvl\\");
  mod.reset();

  // A section: ("name" . value) pairs, its sections only when asked deep.
  MvlCfgObject* polar = mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1@PolarDist");
  resbuf* pairs = chainOf(polar);
  KvRbChain ownedPairs(pairs);
  int n = 0;
  for (resbuf* p = pairs; p; p = p->next) ++n;
  // Two keys, M and I, at four elements each: RTLB, the name, the value, RTDOTE.
  EXPECT_EQ(n, 8);
  EXPECT_EQ(pairs->restype, RTLB);
  EXPECT_STREQ(pairs->next->resval.str, "M");
  EXPECT_EQ(pairs->next->next->resval.real, 10.0);
  EXPECT_EQ(pairs->next->next->next->restype, RTDOTE);
  // The same chain read back stores the same values; changed it stores the change.
  pairs->next->next->resval.real = 12.5;
  // The chain is only read; it stays with the caller, who frees it below.
  EXPECT_EQ(mvl_setlispdata(polar, pairs), 1);
  EXPECT_EQ(real("mvl@OSWiz@OSWiz1@PolarDist@M"), 12.5);
  ownedPairs.reset();
  MvlCfgObject* wiz1 = mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1");
  // Takes a value and a mask of the bits to change and answers the old properties. This clears the
  // deep bit alone; the call below puts all bits back. The setting is global, so leaving it
  // changed would alter later results.
  uint16_t old = mvl_cfgproperties(0, MVLCFG_PROP_DEEP);
  KvRbChain flat(chainOf(wiz1));
  mvl_cfgproperties(old, 0xFFFF);
  resbuf* deep = chainOf(wiz1);
  KvRbChain ownedDeep(deep);
  int nf = 0, nd = 0;
  for (resbuf* p = flat.get(); p; p = p->next) ++nf;
  for (resbuf* p = deep; p; p = p->next) ++nd;
  EXPECT_EQ(nf, 8);
  // The 8 of the flat chain, then the section PolarDist: 3 for its opening, name and end, and 8
  // for its two pairs.
  EXPECT_EQ(nd, 8 + 3 + 8);
  EXPECT_EQ(mvl_setlispdata(wiz1, deep), 1);
  flat.reset();
  ownedDeep.reset();

  // Bad script data stores nothing at all.
  resbuf* bad = kvutBuildList(RTLB, RTSTR, "M", RTREAL, 1.0, RTDOTE, RTLB, RTSTR, "I", RTSTR, "x", RTDOTE, 0);
  KvRbChain ownedBad(bad);
  EXPECT_EQ(mvl_setlispdata(polar, bad), 0);
  EXPECT_EQ(real("mvl@OSWiz@OSWiz1@PolarDist@M"), 12.5);
  ownedBad.reset();
  resbuf* unknown = kvutBuildList(RTLB, RTSTR, "Q", RTREAL, 1.0, RTDOTE, 0);
  KvRbChain ownedUnknown(unknown);
  // A name the section does not have is an error, not a request to make the key.
  EXPECT_EQ(mvl_setlispdata(polar, unknown), 0);
  ownedUnknown.reset();

  // Keys take one element; a point also as numbers up to the list end.
  struct KeyRow {
    const char* path;
    resbuf* data;
    int ok;
  };
  MvlCfgObject* pt = make(mvl_cfggetat(nullptr, "mvl@OSWiz"), "Base", "Point");
  ASSERT_NE(pt, nullptr);
  // Nil is 0 for a boolean. A short takes a whole real such as 3.0, but neither 70000 nor a text.
  // A point needs at least two numbers, and a missing third one becomes 0.
  const KeyRow keys[] = {
      {"mvl@oswiz@usefilter", kvutBuildList(RTNIL, 0), 1},
      {"mvl@oswiz@cardnum", kvutBuildList(RTLONG, int32_t(70000), 0), 0},
      {"mvl@oswiz@cardnum", kvutBuildList(RTREAL, 3.0, 0), 1},
      {"mvl@oswiz@cardnum", kvutBuildList(RTSTR, "3", 0), 0},
      {"mvl@OSWiz@OSWiz1@Osmode", kvutBuildList(RTSHORT, 4, 0), 1},
      {"mvl@CLine@CLineSep", kvutBuildList(RTSTR, "/", 0), 1},
      {"mvl@CLine@CLineSep", kvutBuildList(RTSHORT, 4, 0), 0},
      {"mvl@OSWiz@Base", kvutBuildList(RTSHORT, 1, RTREAL, 2.5, RTLE, 0), 1},
      {"mvl@OSWiz@Base", kvutBuildList(RTSHORT, 1, RTLE, 0), 0},
  };
  for (const KeyRow& k : keys) {
    KvRbChain owned(k.data);
    EXPECT_EQ(mvl_setlispdata(mvl_cfggetat(nullptr, k.path), k.data), k.ok) << k.path;
  }
  EXPECT_EQ(shortValue("mvl@oswiz@usefilter"), 0);
  EXPECT_EQ(shortValue("mvl@oswiz@cardnum"), 3);
  EXPECT_EQ(text("mvl@CLine@CLineSep"), "/");
  // An empty path means the object itself; a point answers three doubles.
  const double* p = static_cast<const double*>(mvl_cfgget(pt, ""));
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 2.5);
  EXPECT_EQ(p[2], 0.0);
  EXPECT_EQ(mvl_setlispdata(pt, nullptr), 0);
  EXPECT_EQ(mvl_getlispdata(nullptr, nullptr), 0);

  // The second argument picks what is listed: 2 the sections, 1 the keys. OSWiz holds one section
  // among its keys.
  KvRbChain all(mvl_cfgget_keys(mvl_cfggetat(nullptr, "mvl@OSWiz"), 2));
  ASSERT_NE(all, nullptr);
  EXPECT_STREQ(all->resval.str, "OSWiz1");
  EXPECT_EQ(all->next, nullptr);
  all.reset();
  KvRbChain keysOnly(mvl_cfgget_keys(mvl_cfggetat(nullptr, "mvl@OSWiz@OSWiz1"), 1));
  n = 0;
  for (resbuf* q = keysOnly.get(); q; q = q->next) ++n;
  EXPECT_EQ(n, 2);
  keysOnly.reset();
  EXPECT_EQ(mvl_cfgget_keys(mvl_cfggetat(nullptr, "mvl@oswiz@cardnum"), 0), nullptr);
}

TEST_F(CfgTest, WorkingCopyCarriesChanges) {
  start();
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@mavrenpath", "/m/"), 1);
  MvlCfgObject* section = mvl_cfggetat(nullptr, "mvl@tools@trans");
  ASSERT_EQ(mvl_cfgonchg(section, 1), 1);
  // Mode 4 holds back writing to disk. The old mode is kept so that it can be set again at the
  // end.
  int16_t prev = mvl_cfgupd(4);
  // The copy has no parent and belongs to the test; what is done to it does not show in the
  // section until mvl_cfgadjust.
  std::unique_ptr<MvlCfgObject> copy(section->copy(1));
  ASSERT_EQ(mvl_cfgonchg(copy.get(), 1), 1);
  // Even without a parent the copy can fill in the path that its text refers to.
  EXPECT_STREQ(static_cast<char*>(mvl_cfgget(copy.get(), "userpath")), "/m/translator\\");
  // With zeros Flags changes nothing and only reads. Both bits of 0x300 are clear in a new copy,
  // and set once a key has been changed and another added.
  EXPECT_EQ(copy->Flags(0, 0, 0) & 0x300, 0);
  // The dialog edits the copy only.
  ASSERT_EQ(mvl_cfggetat(copy.get(), "attprompts")->setString("0"), 1);
  MvlCfgObject* added = make(copy.get(), "ignorecase", "MvlCfgBool", 0, 0x3010);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(added->setString("1"), 1);
  EXPECT_EQ(shortValue("mvl@tools@trans@attprompts"), 1);
  EXPECT_EQ(mvl_cfggetat(nullptr, "mvl@tools@trans@ignorecase"), nullptr);
  EXPECT_EQ(copy->Flags(0, 0, 0) & 0x300, 0x300);
  // Carries the values of the copy into the section. Keys whose value is the same are not marked
  // as changed.
  ASSERT_EQ(mvl_cfgadjust(section, copy.get(), 0, 0), 1);
  EXPECT_EQ(shortValue("mvl@tools@trans@attprompts"), 0);
  EXPECT_EQ(shortValue("mvl@tools@trans@ignorecase"), 1);
  EXPECT_TRUE(mvl_cfggetat(section, "attprompts")->flags() & MVLCFG_CHANGED);
  EXPECT_FALSE(mvl_cfggetat(section, "Onlinetranslation")->flags() & MVLCFG_CHANGED);
  EXPECT_FALSE(mvl_cfggetat(section, "userpath")->flags() & MVLCFG_CHANGED);
  // The text with the reference is kept; had the filled-in path been carried over, the key would
  // no longer follow mavrenpath.
  EXPECT_EQ(mvl_cfggetat(section, "userpath")->rawText(), "$mavren'translator\\");
  // Held back while the dialog ran; written when the mode comes back.
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/mvl.cfg"));
  mvl_cfgupd(prev);
  EXPECT_NE(slurp(m_dir + "/mvl.cfg").find("ignorecase [MvlCfgBool]= 1"), std::string::npos);
  // Removing what the copy lacks, and carrying only changed keys.
  std::unique_ptr<MvlCfgObject> second(section->copy(1));
  mvl_cfgonchg(second.get(), 1);
  mvl_cfgdel(mvl_cfggetat(second.get(), "ignorecase"));
  const int16_t one = 1;
  // The section changes after the copy was made: it now holds 1, the copy still 0.
  ASSERT_EQ(mvl_cfgset(section, "attprompts", &one), 1);
  // The first 1 removes what the copy lacks, the second carries only keys changed in the copy.
  // ignorecase therefore goes, while the copy's old 0 for attprompts does not overwrite the 1.
  ASSERT_EQ(mvl_cfgadjust(section, second.get(), 1, 1), 1);
  EXPECT_EQ(mvl_cfggetat(section, "ignorecase"), nullptr);
  EXPECT_EQ(shortValue("mvl@tools@trans@attprompts"), 1);  // unchanged in the copy: kept
  EXPECT_EQ(mvl_cfgadjust(nullptr, second.get(), 0, 0), 0);
  EXPECT_EQ(mvl_cfgonchg(nullptr, 1), -1);
}

TEST_F(CfgTest, ListingShowsTree) {
  start();
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(mvl_cfglist_rek(mvl_cfggetat(nullptr, "mvl@OSWiz"), f, 0), 1);
  // The listing left the position at the end of the file, so reading starts only after going back.
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  std::fclose(f);
  EXPECT_NE(out.find("[OSWiz]"), std::string::npos) << out;
  // Each level is indented by two blanks: UseFilter lies one below OSWiz, M three below it,
  // through OSWiz1 and PolarDist, hence six.
  EXPECT_NE(out.find("\n  UseFilter = 1 (MvlCfgBool"), std::string::npos) << out;
  EXPECT_NE(out.find("\n      M = 10 (MvlCfgReal"), std::string::npos) << out;
  EXPECT_EQ(mvl_cfglist_rek(nullptr, stdout, 0), 0);
}

}  // namespace
