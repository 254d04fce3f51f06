/*
 * Checks how message maps find the text for a number: in a catalogue file when one is available,
 * else in the default given with the entry. The file-scope maps and entries link themselves up as
 * they are constructed, so their order of declaration is part of the test data. The fixture writes
 * small catalogues to a temporary folder, and useCatalogues points KORV_MSG_DIR at them or away.
 * The cases then compare texts, ownership, sorted id lookup, joined keyword lists and the global
 * list of maps.
 */
#include "korvm/base/message_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "mavren/mvl_msg.h"

namespace fs = std::filesystem;

namespace {

// Declared as the system's units declare them: a header, then its entries.
MvMsgMap g_map("message_map_test", "korvtestcat");
MvMsgMapDefEntry g_hello(1, "Hello default");
// Number 2 is in neither catalogue, so the default must appear even with catalogues on.
MvMsgMapDefEntry g_missing(2, "Only default");
MvMsgMapEntry g_plain(3);
MvMsgMapKorvMKeyEntry g_yes(10, "Yes _Yes");
MvMsgMapKorvMKeyEntry g_no(11, "No _NO");
MvMsgMapDefEntry g_a(20, "Alpha");
MvMsgMapDefEntry g_b(21, "Beta");

// An entry belongs to the map constructed last before it, so moving this line would change the
// owner of the entries around it.
MvMsgMap g_modMap("message_map_test", "korvtestcat", "korvtestmod");
MvMsgMapDefEntry g_modEntry(1, "Module default");

MvMsgMapIdEntry* g_idArray[3];
// The map has room for three entries, which arrive as 30, 10, 20 to show that insertion sorts them
// by id.
MvMsgIdMap g_idMap("message_map_test", 3, g_idArray, "korvtestcat");
MvMsgMapIdEntry g_id30(30, 1);
MvMsgMapIdEntry g_id10(10, 2);
MvMsgMapIdEntry g_id20(20, 3);
MvMsgMapIdEntry g_id20again(20, 20);  // duplicate: the first wins
MvMsgMapIdEntry g_id40(40, 21);       // map full: not inserted

class MessageMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    m_dir = fs::temp_directory_path() / ("korv_mmap_" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "enu" / "korvtestmod");
    std::ofstream(m_dir / "enu" / "korvtestcat.msg") << "1 Hello from catalogue\n3 Plain text\n10 Ja _Yes\n20 Alfa\n";
    // Number 1 is in both files with different texts, so the text read shows which file was used.
    std::ofstream(m_dir / "enu" / "korvtestmod" / "korvtestcat.msg") << "1 Module text\n";
  }
  void TearDown() override {
    unsetenv("KORV_MSG_DIR");
    mvl_msg_release_memory(0);
    fs::remove_all(m_dir);
  }
  void useCatalogues(bool on) {
    if (on)
      setenv("KORV_MSG_DIR", m_dir.c_str(), 1);
    else
      unsetenv("KORV_MSG_DIR");
    // Without this, texts loaded under the previous setting could still answer the next lookup.
    mvl_msg_release_memory(0);
  }
  fs::path m_dir;
};

TEST_F(MessageMapTest, TextsComeFromTheCatalogueElseTheDefault) {
  struct Case {
    const MvMsgMapEntry* entry;
    bool catalogues;
    const char* text;
    bool found;
  } cases[] = {
      {&g_hello, true, "Hello from catalogue", true},   {&g_hello, false, "Hello default", false},
      {&g_missing, true, "Only default", false},        {&g_plain, true, "Plain text", true},
      {&g_plain, false, "", false},                     {&g_modEntry, true, "Module text", true},
      {&g_modEntry, false, "Module default", false},    {&g_yes, true, "Ja _Yes", true},
  };
  for (const Case& c : cases) {
    useCatalogues(c.catalogues);
    EXPECT_STREQ(c.entry->text(), c.text) << c.entry->number();
    // found() is static and reports on the latest lookup, so it has to follow the text() call of
    // the same entry.
    EXPECT_EQ(MvMsgMapEntry::found(), c.found) << c.entry->number();
  }
}

TEST_F(MessageMapTest, EntriesKnowTheirMapAndClass) {
  EXPECT_EQ(g_hello.owner(), &g_map);
  EXPECT_EQ(g_modEntry.owner(), &g_modMap);
  EXPECT_STREQ(*g_yes.className(), "MvMsgMapKorvMKeyEntry");
  EXPECT_STREQ(*g_plain.className(), "MvMsgMapEntry");
  EXPECT_STREQ(*g_id10.className(), "MvMsgMapIdEntry");
  EXPECT_EQ(g_plain.defaultText(), nullptr);
  // Entries chain newest first.
  EXPECT_EQ(g_map.firstEntry(), &g_b);
  // With catalogues on, g_yes would read "Ja _Yes" and the comparisons below would fail.
  useCatalogues(false);
  EXPECT_TRUE(g_yes.equals("Yes _Yes"));
  EXPECT_FALSE(g_yes.equals("yes"));
  EXPECT_FALSE(g_yes.equals("Yes"));
}

TEST_F(MessageMapTest, ControlIdMapIsSortedAndSearched) {
  ASSERT_EQ(g_idMap.count(), 3);
  EXPECT_EQ(g_idMap.at(0), &g_id10);
  EXPECT_EQ(g_idMap.at(1), &g_id20);
  EXPECT_EQ(g_idMap.at(2), &g_id30);
  struct Case {
    int32_t id;
    int32_t expected;
  } cases[] = {{20, 1}, {25, ~2}, {5, ~0}, {35, ~3}, {10, 0}, {30, 2}, {40, ~3}};
  // A hit gives the index, a miss the complement of the place where the id would go: 25 belongs
  // between 20 and 30, at index 2, so ~2. The complement keeps a miss before index 0 (~0, that is
  // -1) apart from a hit at 0.
  for (const Case& c : cases) EXPECT_EQ(g_idMap.find(c.id), c.expected) << c.id;
  useCatalogues(true);
  // Id 20 was declared with message 3 and again with message 20; "Alfa" here would mean that the
  // duplicate had won.
  EXPECT_STREQ(g_idMap.text(20), "Plain text");
  EXPECT_STREQ(g_idMap.text(40), "");

  MvMsgMapIdEntry* none[1];
  MvMsgIdMap empty("message_map_test", 1, none, "korvtestcat");
  EXPECT_EQ(empty.find(7), -1);
}

TEST_F(MessageMapTest, KeywordListsJoinEntries) {
  struct Case {
    bool catalogues;
    int display;
    int count;
    const char* expected;
  } cases[] = {
      {false, 1, 2, "Yes _Yes/No _NO"},
      {true, 1, 2, "Ja _Yes/No _NO"},
      {false, 0, 2, "Alpha Beta _Alpha Beta"},
      {true, 0, 2, "Alfa Beta _Alpha Beta"},
      {false, 1, 1, "/Alpha/"},
      {false, 0, 1, "Alpha _Alpha"},
  };
  // With display set the texts are joined by slashes, and a single one is enclosed in them.
  // Otherwise the current texts come first, then an underscore and the defaults: "Alfa Beta _Alpha
  // Beta", where Beta has no catalogue text.
  for (const Case& c : cases) {
    useCatalogues(c.catalogues);
    char buf[kMvlMsgKeyBufferSize];
    if (c.count == 1)
      mvl_msgkey_format1(buf, c.display, &g_a);
    else if (c.display)
      mvl_msgkey_format2(buf, c.display, &g_yes, &g_no);
    else
      mvl_msgkey_format2(buf, c.display, &g_a, &g_b);
    EXPECT_STREQ(buf, c.expected);
  }
  // Long lists are cut to the buffer instead of overrunning it.
  useCatalogues(false);
  std::string longText(300, 'x');
  MvMsgMap longMap("message_map_test", "korvtestcat");
  MvMsgMapDefEntry l1(1, longText.c_str()), l2(2, longText.c_str());
  char buf[kMvlMsgKeyBufferSize + 8];
  std::memset(buf, '#', sizeof buf);
  mvl_msgkey_format4(buf, 0, &l1, &l2, &l1, &l2);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(kMvlMsgKeyBufferSize - 1));
  // The terminator takes index size - 1, so this is the first byte past the buffer and must keep
  // its fill.
  EXPECT_EQ(buf[kMvlMsgKeyBufferSize], '#');
}

TEST(MessageMapListTest, ADestroyedMapLeavesTheList) {
  MvMsgMap* before = MvMsgMap::head();
  {
    MvMsgMap local("message_map_test", "korvtestcat");
    EXPECT_EQ(MvMsgMap::head(), &local);
    EXPECT_EQ(local.previous(), before);
  }
  // The block has ended, so the destructor has run; a head still pointing at local would dangle.
  EXPECT_EQ(MvMsgMap::head(), before);
}

}  // namespace
