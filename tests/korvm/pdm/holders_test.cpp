// The ground rules of the client interface: counted objects, the holder of one reference, the
// holder of a text in both forms, the drawing descriptor and the key map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvm/pdm/kvnv_pdm.h"
#include "korvm/pdm/pdm_bstr.h"
#include "korvm/pdm/pdm_key_map.h"

namespace {

// A descriptor that says when it goes.
struct Probe : KvNvPDMDrawingDescriptor {
  explicit Probe(bool* gone) : KvNvPDMDrawingDescriptor("", "", "", 0, 0, "", "", ""), m_gone(gone) {}
  ~Probe() override { *m_gone = true; }
  bool* m_gone;
};

// The references an object holds (asked without changing them).
template <class T>
int32_t refsOf(T* p) {
  p->addRef();
  return p->release();
}

// An automation object that counts and never goes.
struct Automation : IUnknown {
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

std::u16string units(BSTR b) { return std::u16string(b, SysStringLen(b)); }

}  // namespace

TEST(PdmCounting, ObjectsStartAtOneAndGoWithTheReleaseThatReachesZero) {
  bool gone = false;
  auto* p = new Probe(&gone);
  EXPECT_EQ(p->addRef(), 2);
  EXPECT_EQ(p->release(), 1);
  EXPECT_FALSE(gone);
  EXPECT_EQ(p->release(), 0);  // the creator's reference
  EXPECT_TRUE(gone);
}

TEST(PdmCounting, HolderKeepsExactlyOneReference) {
  bool goneA = false, goneB = false;
  auto* a = new Probe(&goneA);
  auto* b = new Probe(&goneB);
  {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> held;
    held.set(a);  // a reference of its own
    EXPECT_EQ(refsOf(a), 2);
    held.set(a);  // the same object again changes nothing
    EXPECT_EQ(refsOf(a), 2);
    held.set(b);
    EXPECT_EQ(refsOf(a), 1);
    EXPECT_EQ(refsOf(b), 2);
    held.assign(a);  // takes over the caller's reference of a, gives b's back
    EXPECT_EQ(refsOf(b), 1);
    EXPECT_EQ(held.get(), a);
  }
  EXPECT_TRUE(goneA);  // the holder gave the taken reference back
  EXPECT_FALSE(goneB);
  {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> held;
    *held.out() = b;  // an out parameter fills the holder
  }
  EXPECT_TRUE(goneB);

  Automation x, y;
  {
    KvNvCOMPtr<IUnknown> held;
    held.attach(&x);  // takes over x's reference
    EXPECT_EQ(x.refs, 1u);
    held.set(&y);  // gives x's back through Release, adds one to y through AddRef
    EXPECT_EQ(x.refs, 0u);
    EXPECT_EQ(y.refs, 2u);
  }
  EXPECT_EQ(y.refs, 1u);
}

TEST(PdmDescriptor, KeepsItsFieldsAndTellsTheFileToOpen) {
  struct Case {
    const char* fullName;
    const char* directory;
    const char* fileName;
    const char* toOpen;
  } cases[] = {
      {"C:\\parts\\a.dwg", "D:\\other", "b.dwg", "C:\\parts\\a.dwg"},
      {"", "", "b.dwg", "b.dwg"},
      {"", "D:\\parts", "b.dwg", "D:\\parts\\b.dwg"},
      {"", "D:\\parts", "", "D:\\parts\\"},
  };
  for (const Case& c : cases) {
    auto* d = new KvNvPDMDrawingDescriptor(c.fullName, c.directory, c.fileName, 1, 0, "dwg", "part", "iso.dwt");
    EXPECT_EQ(d->fullPathToOpen(), c.toOpen) << c.fullName << "|" << c.directory << "|" << c.fileName;
    EXPECT_EQ(d->metric, 1);
    EXPECT_EQ(d->readOnly, 0);
    EXPECT_EQ(d->fileType, "dwg");
    EXPECT_EQ(d->kind, "part");
    EXPECT_EQ(d->templateName, "iso.dwt");
    EXPECT_EQ(d->release(), 0);
  }
}

TEST(PdmText, ConvertsBothWaysAndGivesAnEmptyTextNotNull) {
  KvNvPDM_BSTR empty(MvString(""));
  ASSERT_NE(empty.wide(), nullptr);
  EXPECT_EQ(SysStringLen(empty.wide()), 0u);

  KvNvPDM_BSTR narrow(MvString("Zeichnung \xC3\xA4.dwg"));
  BSTR w = narrow.wide();
  EXPECT_EQ(units(w), u"Zeichnung \u00E4.dwg");
  EXPECT_EQ(narrow.wide(), w);  // kept
  narrow.setNarrow("b.dxf");    // frees the old BSTR
  EXPECT_EQ(units(narrow.wide()), u"b.dxf");

  BSTR given = SysAllocString(u"\u20AC 5");
  KvNvPDM_BSTR wide(given);
  EXPECT_EQ(given, nullptr);  // the holder owns it now
  EXPECT_EQ(wide.narrow(), "\xE2\x82\xAC 5");
  BSTR other = SysAllocString(u"x");
  wide.takeWide(other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(wide.narrow(), "x");
}

TEST(PdmText, RefusesTextThatIsNotValidInsteadOfCuttingIt) {
  KvNvPDM_BSTR bad(MvString("Caf\xE9"));
  EXPECT_EQ(bad.wide(), nullptr);
  EXPECT_EQ(bad.result(), HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
  const OLECHAR lone[] = {u'a', 0xDC00};
  BSTR b = SysAllocStringLen(lone, 2);
  KvNvPDM_BSTR held(b);
  EXPECT_EQ(held.narrow(), "");
  EXPECT_TRUE(FAILED(held.result()));
}

TEST(PdmKeyMap, AnswersByKeyInKeyOrder) {
  KvNvPDMKeyMapImpl map;
  MvString value, key;
  EXPECT_FALSE(map.getAt(-1, 0, value, key));  // an empty map has no first entry
  EXPECT_TRUE(map.put("drawing", "b", 0));
  EXPECT_TRUE(map.put("part", "a", 0));
  EXPECT_TRUE(map.put("drawing", "B", 0));
  EXPECT_TRUE(map.put("other", "a", 0));  // an existing key keeps its value
  EXPECT_EQ(map.count(0), 3);

  // Key order is byte order: "B" before "a" before "b".
  std::vector<std::string> order;
  for (int i = 0; map.getAt(i, 0, value, key); ++i) order.push_back(std::string(key.c_str()) + "=" + value.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"B=drawing", "a=part", "b=drawing"}));
  ASSERT_TRUE(map.getAt(-5, 0, value, key));  // a negative place gives the first
  EXPECT_EQ(key, "B");
  EXPECT_FALSE(map.getAt(3, 0, value, key));

  std::vector<MvString> keys{"kept"};
  EXPECT_TRUE(map.keysOf("drawing", 0, keys));
  EXPECT_EQ(keys, (std::vector<MvString>{"kept", "B", "b"}));
  keys.clear();
  EXPECT_TRUE(map.keysOf("Drawing", 0, keys));  // values compare with their case
  EXPECT_TRUE(keys.empty());

  value = "stale";
  EXPECT_TRUE(map.get("missing", 0, value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(map.get("a", 0, value));
  EXPECT_EQ(value, "part");
  EXPECT_EQ(map.remove("a", 0), 1);
  EXPECT_EQ(map.remove("a", 0), 0);
  EXPECT_EQ(map.count(0), 2);

  // Only table 0 exists.
  keys.clear();
  value = "untouched";
  EXPECT_FALSE(map.put("v", "k", 1));
  EXPECT_EQ(map.count(1), 0);
  EXPECT_FALSE(map.getAt(0, 1, value, key));
  EXPECT_FALSE(map.keysOf("drawing", 1, keys));
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(map.get("b", 1, value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(map.remove("b", 1), 0);
  EXPECT_EQ(map.count(0), 2);
}
