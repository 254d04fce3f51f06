// The values of a group kept in one word each: texts inside the word up to its size and on the
// heap beyond, shared texts of the schema, binary data; copies, moves and comparisons behave as
// those of a std::string and a byte vector.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/kvdb_schema.h"

namespace {

TEST(FieldValues, TextsOfEverySize) {
  EXPECT_EQ(sizeof(KvDbFieldText), 8u);
  EXPECT_LE(sizeof(KvDbField), 56u);
  const std::string cases[] = {"", "0", "ABCDEF", "ABCDEFG", "Standard", std::string(300, 'x'),
                               std::string("a\0b", 3), std::string("long with \0 inside", 18), "\xC3\xA9t\xC3\xA9"};
  for (const std::string& s : cases) {
    KvDbFieldText t;
    t = s;
    EXPECT_EQ(t.size(), s.size()) << s;
    EXPECT_EQ(t.view(), s);
    EXPECT_EQ(t.c_str()[t.size()], '\0');
    EXPECT_EQ(std::string(t.c_str()), std::string(s.c_str()));
    EXPECT_EQ(t.empty(), s.empty());
    KvDbFieldText copy(t), assigned;
    assigned = t;
    EXPECT_TRUE(copy == t && assigned == t && copy == s);
    KvDbFieldText moved(std::move(copy));
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(copy.empty());
    assigned = assigned;  // itself
    EXPECT_EQ(assigned, s);
    // From a part of its own text.
    assigned = assigned.view().substr(s.empty() ? 0 : 1);
    EXPECT_EQ(assigned.view(), s.empty() ? std::string() : s.substr(1));
    moved = std::move(assigned);
    EXPECT_EQ(moved.view(), s.empty() ? std::string() : s.substr(1));
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_STREQ(moved.c_str(), "");
  }
  KvDbFieldText a, b;
  a = "ABC";
  b = static_cast<const char*>(nullptr);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(a != b && a == "ABC" && "ABC" == a && a != std::string("ABD"));
}

TEST(FieldValues, SharedMarkersCopyAsTexts) {
  const KvDbFieldText* marker = kvdbSchemaMarker("KvDbEntity");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->view(), "KvDbEntity");
  EXPECT_EQ(kvdbSchemaMarker("KvDbNoSuchThing"), nullptr);
  KvDbField f(100);
  f.text = *marker;
  KvDbField g = f;
  KvDbFieldList list{f, g};
  list.push_back(std::move(g));
  for (const KvDbField& x : list) EXPECT_EQ(x.text, "KvDbEntity");
  list[0].text = "replaced";
  EXPECT_EQ(list[0].text, "replaced");
  EXPECT_EQ(marker->view(), "KvDbEntity");
}

TEST(FieldValues, BytesAndWholeGroups) {
  const std::vector<unsigned char> data = {0x00, 0xff, 0x10, 0x00};
  KvDbField f(310);
  EXPECT_TRUE(f.bytes.empty());
  EXPECT_EQ(f.bytes, std::vector<unsigned char>());
  f.bytes.assign(data.data(), data.data() + data.size());
  EXPECT_EQ(f.bytes, data);
  EXPECT_EQ(f.bytes.vec(), data);
  KvDbField g = f;
  EXPECT_TRUE(g == f);
  g.bytes.assign(data.begin(), data.begin() + 2);
  EXPECT_FALSE(g == f);
  g = f;
  EXPECT_TRUE(g == f);
  KvDbField h = std::move(g);
  EXPECT_EQ(h.bytes, data);
  EXPECT_TRUE(g.bytes.empty());

  // A group through a result buffer and back, and one filled in place.
  KvDbField t = KvDbField::ofText(1, "a text longer than a word");
  resbuf* rb = t.toResbuf();
  KvRbChain owned(rb);
  ASSERT_NE(rb, nullptr);
  KvDbField back;
  ASSERT_TRUE(back.fromResbuf(rb));
  EXPECT_TRUE(back == t);
  owned.reset();
  resbuf on{};
  f.fill(&on);
  EXPECT_EQ(on.resval.bin.len, 4);
  ASSERT_TRUE(back.fromResbuf(&on));
  EXPECT_EQ(back.bytes, data);
}

}  // namespace
