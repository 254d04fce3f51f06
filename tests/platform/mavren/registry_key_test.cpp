/*
 * Writes typed values through one registry key object, reloads the registry from its file and
 * reads them back through a second one, then walks subkeys. The records to write form a linked
 * list through next, which SetValue takes in one call and the test frees afterwards. Reading works
 * on a current value: SearchValue selects it and the GetCurrentValue calls read it, so the search
 * must come first. In the same way GetFirstSubKey starts the walk that GetNextSubKey continues.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mavren/mvl_heap.h"
#include "mavren/mvx_reg_key.h"
#include "win/kvwin_registry.h"
#include "tests/support/registry_fixture.h"

namespace fs = std::filesystem;

namespace {

using RegKeyTest = korvtest::PrivateRegistryTest;

// The zeroed record has a null next, so it ends the list until another is linked on. Name and data
// come from the mvl heap because mvl_regvaluebufdel releases them.
mvl_regvaluebuf* record(const char* name, uint32_t type) {
  auto* r = static_cast<mvl_regvaluebuf*>(mvl_calloc(1, sizeof(mvl_regvaluebuf)));
  r->name = mvl_strdup(name);
  r->type = type;
  return r;
}

TEST_F(RegKeyTest, TypedValuesSurviveAReload) {
  {
    MvxRegKey key;
    ASSERT_EQ(key.InitKey("Software\\Test\\App", 0, 0), MvxRegKey::kOK);
    mvl_regvaluebuf* s = record("Name", REG_SZ);
    s->data.string = mvl_strdup("Grüße");
    mvl_regvaluebuf* d = record("Count", REG_DWORD);
    // 65537 needs more than 16 bits; cut to 16 it would read back as 1.
    d->data.number = 65537;
    d->size = 4;
    s->next = d;
    mvl_regvaluebuf* m = record("List", REG_MULTI_SZ);
    m->data.string = static_cast<char*>(mvl_calloc(1, 8));
    // The seven bytes hold "ab", "cd" and the empty string that ends the list. No size is set, so
    // that double zero is what marks the end.
    std::memcpy(m->data.string, "ab\0cd\0\0", 7);
    d->next = m;
    mvl_regvaluebuf* b = record("Bytes", REG_BINARY);
    b->size = 3;
    b->data.bytes = static_cast<unsigned char*>(mvl_malloc(3));
    // The first byte is 0, so the length can only come from size.
    std::memcpy(b->data.bytes, "\x00\x01\xff", 3);
    m->next = b;
    mvl_regvaluebuf* e = record("Expand", REG_EXPAND_SZ);
    e->data.string = mvl_strdup("%HOME%\\x");
    b->next = e;
    EXPECT_EQ(key.SetValue(s), MvxRegKey::kOK);
    mvl_regvaluebufdel(s);
  }
  kvwinRegReload();  // read everything back from the file
  MvxRegKey key;
  // The full root name reaches the key written above without one, so HKEY_CURRENT_USER is the
  // default root. The last argument, 1, opens it read-only.
  ASSERT_EQ(key.InitKey("HKEY_CURRENT_USER\\Software\\Test\\App", 0, 1), MvxRegKey::kOK);
  uint32_t type = 0;
  char* text = nullptr;
  // Lower case finds "Name": value names ignore case.
  ASSERT_EQ(key.SearchValue("name"), MvxRegKey::kOK);
  EXPECT_EQ(key.GetCurrentValueType(&type), MvxRegKey::kOK);
  EXPECT_EQ(type, REG_SZ);
  ASSERT_EQ(key.GetCurrentValueString(&text), MvxRegKey::kOK);
  EXPECT_STREQ(text, "Grüße");
  mvl_free(text);
  uint32_t n = 0;
  // A string is not converted to a number; the wrong getter answers kTYPE.
  EXPECT_EQ(key.GetCurrentValueDWORD(&n), MvxRegKey::kTYPE);
  ASSERT_EQ(key.SearchValue("Count"), MvxRegKey::kOK);
  EXPECT_EQ(key.GetCurrentValueDWORD(&n), MvxRegKey::kOK);
  EXPECT_EQ(n, 65537u);
  ASSERT_EQ(key.SearchValue("List"), MvxRegKey::kOK);
  mvl_regstringbuf* list = nullptr;
  ASSERT_EQ(key.GetCurrentValueMultiString(&list), MvxRegKey::kOK);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->string, "ab");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->string, "cd");
  EXPECT_EQ(list->next->next, nullptr);
  mvl_regstringbufdel(list);
  ASSERT_EQ(key.SearchValue("Bytes"), MvxRegKey::kOK);
  unsigned char bytes[8] = {};
  // Goes in as the buffer's capacity and comes back as the number of bytes stored, here 3.
  uint32_t size = sizeof bytes;
  EXPECT_EQ(key.GetCurrentValueBinary(bytes, &size), MvxRegKey::kOK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(bytes[2], 0xff);
  ASSERT_EQ(key.SearchValue("Expand"), MvxRegKey::kOK);
  key.GetCurrentValueType(&type);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(key.SearchValue("Missing"), MvxRegKey::kNOTFOUND);

  // Read-only keys refuse writes; missing keys cannot be opened for reading.
  mvl_regvaluebuf* s = record("X", REG_SZ);
  s->data.string = mvl_strdup("y");
  EXPECT_EQ(key.SetValue(s), MvxRegKey::kWRITE);
  mvl_regvaluebufdel(s);
  MvxRegKey missing;
  EXPECT_EQ(missing.InitKey("Software\\Nothing", 0, 1), MvxRegKey::kNOTFOUND);
  // With 1 as the second argument a missing key is created, even when opened for reading.
  EXPECT_EQ(missing.InitKey("Software\\Nothing", 1, 1), MvxRegKey::kOK);
  EXPECT_TRUE(kvwinRegKeyExists("HKCU\\Software\\Nothing"));
}

TEST_F(RegKeyTest, SubKeysAreWalkedInOrder) {
  for (const char* k : {"HKLM\\Software\\P\\8\\B", "HKLM\\Software\\P\\8\\A", "HKLM\\Software\\P\\8\\A\\Deep"})
    ASSERT_TRUE(kvwinRegCreateKey(k));
  MvxRegKey key;
  ASSERT_EQ(key.InitKey("HKEY_LOCAL_MACHINE\\Software\\P\\8", 0, 1), MvxRegKey::kOK);
  EXPECT_STREQ(key.FullKeyPath(), "HKEY_LOCAL_MACHINE\\Software\\P\\8");
  char name[64];
  ASSERT_EQ(key.GetFirstSubKey(name, sizeof name), MvxRegKey::kOK);
  // B was created before A, so the walk follows creation order rather than the alphabet. "Deep"
  // lies one level further down and is not reported.
  EXPECT_STREQ(name, "B");
  ASSERT_EQ(key.GetNextSubKey(name, sizeof name), MvxRegKey::kOK);
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(key.GetNextSubKey(name, sizeof name), MvxRegKey::kNOTFOUND);
}

}  // namespace
