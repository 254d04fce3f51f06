// The map of a settings object: names without regard to case, values of six kinds that refuse
// values of another kind, and the assignment and read marks the filing and the import use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvm/app/settings_map.h"

using mvlcfgutilsvc::DwgSettingsMap;

TEST(SettingsMap, TypedValuesByNameWithoutRegardToCase) {
  DwgSettingsMap map;
  EXPECT_TRUE(map.setDouble("Scale", 2.5, false));
  EXPECT_TRUE(map.setLong("Count", 7, false));
  EXPECT_TRUE(map.setShort("Small", -3, false));
  EXPECT_TRUE(map.setBool("Flag", true, false));
  EXPECT_TRUE(map.setString("Text", "abc", false));
  // A null string is a value of its own: it is accepted, counts toward the size and reads back
  // with true. A true result from getString is therefore no promise that the pointer can be used.
  EXPECT_TRUE(map.setString("Nothing", nullptr, false));
  EXPECT_TRUE(map.setId("Ref", KvDbObjectId(), false));
  double d = 0;
  int32_t l = 0;
  int16_t s = 0;
  bool b = false;
  const char* t = nullptr;
  EXPECT_TRUE(map.getDouble("SCALE", d));
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(map.getLong("count", l));
  EXPECT_EQ(l, 7);
  EXPECT_TRUE(map.getShort("SMALL", s));
  EXPECT_EQ(s, -3);
  EXPECT_TRUE(map.getBool("flag", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(map.getString("TEXT", t));
  EXPECT_STREQ(t, "abc");
  // Here t still points at "abc" from the read before, so the null check below shows that
  // getString wrote the null out instead of leaving the argument alone.
  EXPECT_TRUE(map.getString("nothing", t));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(map.size(), 7u);
  // typeOf answers with one fixed code for each kind, and with 0 for a name the map does not hold.
  struct Case { const char* name; int32_t type; } types[] = {
      {"scale", 40}, {"COUNT", 90}, {"small", 63}, {"Flag", 280}, {"text", 5}, {"REF", 340}, {"absent", 0}};
  for (const Case& c : types) EXPECT_EQ(map.typeOf(c.name), c.type) << c.name;
  // The map's order ignores case, whatever case the names were set in.
  std::vector<std::string> names;
  for (const auto& [name, w] : map.entries()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "Flag", "Nothing", "Ref", "Scale", "Small", "Text"}));
}

TEST(SettingsMap, AValueOfAnotherKindIsRefusedAndTheOldOneStays) {
  DwgSettingsMap map;
  ASSERT_TRUE(map.setDouble("COUNT", 1.5, false));
  // The first setter fixes the kind of the entry. No conversion is tried, although 5 would fit
  // into a double, and the stored 1.5 stays.
  EXPECT_FALSE(map.setLong("Count", 5, false));
  EXPECT_FALSE(map.setString("count", "5", false));
  EXPECT_FALSE(map.setBool("count", true, false));
  double d = 0;
  int32_t l = 0;
  EXPECT_TRUE(map.getDouble("Count", d));
  EXPECT_EQ(d, 1.5);
  // getLong gives false for a wrong kind as well as for a missing name; typeOf tells the two
  // apart.
  EXPECT_FALSE(map.getLong("Count", l));
  EXPECT_FALSE(map.getLong("absent", l));
  EXPECT_EQ(map.typeOf("count"), 40);
  EXPECT_EQ(map.size(), 1u);
}

TEST(SettingsMap, AssignmentTakesExactlyTheOtherMapsNamesAndValues) {
  DwgSettingsMap target, source;
  target.setDouble("Kept", 1.0, false);
  target.setLong("Retyped", 1, false);
  target.setString("Dropped", "x", false);
  source.setDouble("kept", 2.0, false);
  // Assignment is not bound by the kind check: this entry goes from long to string, which
  // setString on the target would refuse.
  source.setString("RETYPED", "now a text", false);
  source.setBool("Added", true, false);
  target.assignFrom(source);
  double d = 0;
  const char* t = nullptr;
  bool b = false;
  EXPECT_TRUE(target.getDouble("Kept", d));
  EXPECT_EQ(d, 2.0);
  EXPECT_TRUE(target.getString("Retyped", t));
  EXPECT_STREQ(t, "now a text");
  EXPECT_TRUE(target.getBool("added", b));
  EXPECT_EQ(target.typeOf("Dropped"), 0);
  // Kept, Retyped and Added make three; a plain merge would leave Dropped as a fourth.
  EXPECT_EQ(target.size(), 3u);
}

TEST(SettingsMap, ReadMarksKeepOnlyWhatWasRead) {
  DwgSettingsMap map;
  map.setLong("Stale", 1, false);
  map.setLong("Fresh", 1, false);
  // The last argument sets the read mark. Setting the name in another case marks and overwrites
  // the entry already there, so no second one appears.
  EXPECT_TRUE(map.setLong("FRESH", 2, true));
  EXPECT_TRUE(map.setDouble("New", 3.0, true));
  // Entries without a mark are dropped and the marks of the others are cleared. A mark left
  // standing would carry an entry through the next pass even if that pass never read it.
  map.keepReadOnly();
  EXPECT_EQ(map.typeOf("Stale"), 0);
  int32_t l = 0;
  EXPECT_TRUE(map.getLong("Fresh", l));
  EXPECT_EQ(l, 2);
  EXPECT_EQ(map.size(), 2u);
  for (const auto& [name, w] : map.entries()) EXPECT_FALSE(w.readMark) << name;
}
