// The host's automation objects over real documents: the application's interfaces, the documents
// collection, documents' New, Open, FullName, Close and SaveAs, the SDI modes, and every failure
// leaving the documents as they were.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_automation.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/registry_fixture.h"

namespace {

// One reference to an automation object, given back at the end of the scope.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** out() {
    if (p) p->Release();
    p = nullptr;
    return &p;
  }
  T* operator->() const { return p; }
};

// A BSTR argument, freed at the end of the scope.
struct Text {
  BSTR b = nullptr;
  explicit Text(const std::string& utf8) { EXPECT_EQ(kvwinBstrFromUtf8(utf8.data(), utf8.size(), &b), S_OK); }
  Text(const Text&) = delete;
  ~Text() { SysFreeString(b); }
  operator BSTR() const { return b; }
};

// A variant that owns a text.
struct TextVariant {
  VARIANT v;
  explicit TextVariant(const std::string& utf8) : v(kvwinVariantBstr(nullptr)) {
    EXPECT_EQ(kvwinBstrFromUtf8(utf8.data(), utf8.size(), &v.bstrVal), S_OK);
  }
  TextVariant(const TextVariant&) = delete;
  ~TextVariant() { VariantClear(&v); }
  operator VARIANT() const { return v; }
};

std::string fullName(IKorvDocument* d) {
  BSTR b = nullptr;
  if (FAILED(d->get_FullName(&b))) return "<failed>";
  std::string s;
  kvwinUtf8FromBstr(b, &s);
  SysFreeString(b);
  return s;
}

void setSdi(int16_t value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  ASSERT_EQ(kvedSetVar("SDI", &rb), RTNORM);
}

std::string eval(KvApDocument* d, const char* expr) {
  std::string printed;
  EXPECT_TRUE(d->lispEnv()->evaluate(expr, &printed)) << expr;
  return printed;
}

class Automation : public EditorTest {
 protected:
  void SetUp() override {
    // New documents note the start-up type and the last template in the user's profile.
    config = std::make_unique<korvtest::PrivateConfigDir>("automation");
    EditorTest::SetUp();
    dir = ::testing::TempDir() + "korv_automation_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(kvedGetKorvWinApp()->getIDispatch(false)->QueryInterface(IID_IKorvApplication,
                                                                      reinterpret_cast<void**>(app.out())),
              S_OK);
    ASSERT_EQ(app->get_Documents(docs.out()), S_OK);
  }
  void TearDown() override {
    setSdi(0);
    EditorTest::TearDown();
    std::filesystem::remove_all(dir);
    config.reset();
  }
  std::unique_ptr<korvtest::PrivateConfigDir> config;
  // A drawing file with one line (the first document saved under the name, then closed).
  std::string lineDrawing(const std::string& name) {
    KvApDocument* d = kvDocManagerPtr()->newDocument();
    eval(d, "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))");
    EXPECT_EQ(kvDocManagerPtr()->saveDocument(d, (dir + name).c_str()), RTNORM);
    kvDocManagerPtr()->closeDocument(d);
    return dir + name;
  }
  // The windows spelling of a path of the test folder: "\" between the folders.
  static std::string backslashed(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  LONG count() {
    LONG n = -1;
    EXPECT_EQ(docs->get_Count(&n), S_OK);
    return n;
  }

  std::string dir;
  Ref<IKorvApplication> app;
  Ref<IKorvDocuments> docs;
};

}  // namespace

TEST_F(Automation, ApplicationAnswersItsInterfacesAndTheActiveDocument) {
  IDispatch* dispatch = kvedGetKorvWinApp()->getIDispatch(false);
  Ref<IUnknown> unknown;
  EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.out())), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.p), static_cast<void*>(app.p));
  void* none = &none;
  EXPECT_EQ(dispatch->QueryInterface(IID_IKorvDocument, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(dispatch->QueryInterface(IID_IKorvApplication, nullptr), E_POINTER);

  Ref<IKorvDocument> active, first;
  ASSERT_EQ(app->get_ActiveDocument(active.out()), S_OK);
  EXPECT_EQ(fullName(active.p), "");  // never saved
  ASSERT_EQ(docs->Item(kvwinVariantLong(0), first.out()), S_OK);
  EXPECT_EQ(first.p, active.p);  // one object a drawing
  Ref<IKorvDocuments> again;
  ASSERT_EQ(app->get_Documents(again.out()), S_OK);
  Ref<IKorvDocuments> queried;
  EXPECT_EQ(again->QueryInterface(IID_IKorvDocuments, reinterpret_cast<void**>(queried.out())), S_OK);

  kvDocManagerPtr()->closeAll();
  EXPECT_EQ(app->get_ActiveDocument(active.out()), E_FAIL);
  EXPECT_EQ(active.p, nullptr);
  // The object of a closed drawing stays callable and says so.
  EXPECT_EQ(fullName(first.p), "<failed>");
  BSTR name = nullptr;
  EXPECT_EQ(first->get_FullName(&name), RPC_E_DISCONNECTED);
  EXPECT_EQ(first->SaveAs(Text(dir + "x.dxf"), kvwinVariantMissing(), kvwinVariantMissing()), RPC_E_DISCONNECTED);
  EXPECT_EQ(first->Close(kvwinVariantBool(false), kvwinVariantMissing()), RPC_E_DISCONNECTED);
}

TEST_F(Automation, CollectionCountsOpensAndAddsRealDrawings) {
  std::string a = lineDrawing("a.dxf"), b = lineDrawing("b.dxf");
  ASSERT_EQ(count(), 1);
  Ref<IKorvDocument> opened, item, same;
  // Folders separated by "\", read-only as a 16-bit integer, the password left out.
  ASSERT_EQ(docs->Open(Text(backslashed(a)), kvwinVariantShort(1), kvwinVariantMissing(), opened.out()), S_OK);
  EXPECT_EQ(fullName(opened.p), a);
  EXPECT_EQ(count(), 2);
  KvApDocument* current = kvDocManagerPtr()->curDocument();
  EXPECT_TRUE(current->isReadOnly());
  EXPECT_EQ(eval(current, "(cdr (assoc 0 (entget (entlast))))"), "\"LINE\"");
  ASSERT_EQ(docs->Item(kvwinVariantShort(1), item.out()), S_OK);
  EXPECT_EQ(item.p, opened.p);
  // A drawing open already is made current, not opened twice; a password is not looked at.
  kvDocManagerPtr()->activateDocument(doc);
  ASSERT_EQ(docs->Open(Text(a), kvwinVariantMissing(), TextVariant("secret"), same.out()), S_OK);
  EXPECT_EQ(same.p, opened.p);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), current);

  // Add: from a template drawing (untitled, with its content), or from scratch.
  Ref<IKorvDocument> fromTemplate, scratch, empty;
  ASSERT_EQ(docs->Add(TextVariant(backslashed(b)), fromTemplate.out()), S_OK);
  EXPECT_EQ(fullName(fromTemplate.p), "");
  EXPECT_EQ(eval(kvDocManagerPtr()->curDocument(), "(cdr (assoc 0 (entget (entlast))))"), "\"LINE\"");
  ASSERT_EQ(docs->Add(kvwinVariantMissing(), scratch.out()), S_OK);
  EXPECT_EQ(eval(kvDocManagerPtr()->curDocument(), "(entlast)"), "nil");
  ASSERT_EQ(docs->Add(TextVariant(""), empty.out()), S_OK);
  EXPECT_EQ(count(), 5);
}

TEST_F(Automation, CollectionFailuresChangeNothing) {
  std::string a = lineDrawing("a.dxf");
  std::ofstream(dir + "broken.dxf") << "0\nSECTION\n2\nNOTHING\n";
  Ref<IKorvDocument> d;
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT want;
  } cases[] = {
      {"index past the end", docs->Item(kvwinVariantLong(1), d.out()), DISP_E_BADINDEX},
      {"negative index", docs->Item(kvwinVariantLong(-1), d.out()), DISP_E_BADINDEX},
      {"index as text", docs->Item(TextVariant("0"), d.out()), DISP_E_TYPEMISMATCH},
      {"no out parameter", docs->Item(kvwinVariantLong(0), nullptr), E_POINTER},
      {"missing file", docs->Open(Text(dir + "none.dxf"), kvwinVariantMissing(), kvwinVariantMissing(), d.out()),
       E_FAIL},
      {"unreadable file", docs->Open(Text(dir + "broken.dxf"), kvwinVariantMissing(), kvwinVariantMissing(), d.out()),
       E_FAIL},
      {"empty name", docs->Open(Text(""), kvwinVariantMissing(), kvwinVariantMissing(), d.out()), E_INVALIDARG},
      {"read-only as text", docs->Open(Text(a), TextVariant("1"), kvwinVariantMissing(), d.out()),
       DISP_E_TYPEMISMATCH},
      {"password as number", docs->Open(Text(a), kvwinVariantMissing(), kvwinVariantLong(1), d.out()),
       DISP_E_TYPEMISMATCH},
      {"missing template", docs->Add(TextVariant(dir + "none.dxf"), d.out()), E_FAIL},
      {"template as number", docs->Add(kvwinVariantLong(3), d.out()), DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(d.p, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), doc);

  // A name that is not valid UTF-16 is refused before anything is tried.
  const OLECHAR lone[] = {0xD800};
  BSTR bad = SysAllocStringLen(lone, 1);
  EXPECT_EQ(docs->Open(bad, kvwinVariantMissing(), kvwinVariantMissing(), d.out()),
            HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
  SysFreeString(bad);
  EXPECT_EQ(count(), 1);
}

TEST_F(Automation, SdiChoosesWhetherADocumentsNewAndOpenAddOrReplace) {
  std::string a = lineDrawing("a.dxf");
  Ref<IKorvDocument> active, added, replacing, opened;
  ASSERT_EQ(app->get_ActiveDocument(active.out()), S_OK);

  // SDI 0: beside the document.
  ASSERT_EQ(active->New(Text(""), added.out()), S_OK);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(fullName(active.p), "");  // still there

  // SDI 1: in place of it; the replaced document's object is disconnected.
  setSdi(1);
  ASSERT_EQ(added->New(Text(backslashed(a)), replacing.out()), S_OK);
  EXPECT_EQ(count(), 2);
  BSTR name = nullptr;
  EXPECT_EQ(added->get_FullName(&name), RPC_E_DISCONNECTED);
  EXPECT_EQ(eval(kvDocManagerPtr()->curDocument(), "(cdr (assoc 0 (entget (entlast))))"), "\"LINE\"");
  ASSERT_EQ(replacing->Open(Text(a), kvwinVariantMissing(), opened.out()), S_OK);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(fullName(opened.p), a);
  EXPECT_EQ(replacing->get_FullName(&name), RPC_E_DISCONNECTED);

  // A drawing with changes not saved is not replaced.
  KvApDocument* current = kvDocManagerPtr()->curDocument();
  eval(current, "(entmake '((0 . \"POINT\") (10 1.0 1.0 0.0)))");
  Ref<IKorvDocument> refused;
  EXPECT_EQ(opened->New(Text(""), refused.out()), E_FAIL);
  EXPECT_EQ(opened->Open(Text(dir + "none.dxf"), kvwinVariantMissing(), refused.out()), E_FAIL);
  EXPECT_EQ(refused.p, nullptr);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(kvDocManagerPtr()->curDocument(), current);
  EXPECT_EQ(fullName(opened.p), a);

  // Nor is a drawing replaced when the new one cannot be made.
  kvdbSetDbmod(current->database(), 0);
  EXPECT_EQ(opened->Open(Text(dir + "none.dxf"), kvwinVariantMissing(), refused.out()), E_FAIL);
  EXPECT_EQ(opened->New(Text(dir + "none.dxf"), refused.out()), E_FAIL);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(fullName(opened.p), a);
}

TEST_F(Automation, SaveAsWritesDxfUnderTheNameAndCloseSavesOrNot) {
  Ref<IKorvDocument> d;
  ASSERT_EQ(app->get_ActiveDocument(d.out()), S_OK);
  eval(doc, "(entmake '((0 . \"LINE\") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))");
  for (LONG type : {kKvSaveAsDrawing, kKvSaveAsDxf, kKvSaveAsTemplate}) {
    std::string file = dir + "saved" + std::to_string(type) + ".dwg";
    ASSERT_EQ(d->SaveAs(Text(backslashed(file)), kvwinVariantLong(type), kvwinVariantMissing()), S_OK);
    EXPECT_EQ(fullName(d.p), file);
    std::ifstream in(file);
    std::string first, second;
    in >> first >> second;
    EXPECT_EQ(first + " " + second, "0 SECTION") << type;  // DXF text whatever the type says
  }
  std::string s = dir + "left-out.dxf";
  EXPECT_EQ(d->SaveAs(Text(s), kvwinVariantMissing(), kvwinVariantMissing()), S_OK);

  // Failures: nothing written, the name stays.
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT want;
  } cases[] = {
      {"unknown type", d->SaveAs(Text(dir + "t.dxf"), kvwinVariantLong(5), kvwinVariantMissing()), E_INVALIDARG},
      {"type as text", d->SaveAs(Text(dir + "t.dxf"), TextVariant("13"), kvwinVariantMissing()), DISP_E_TYPEMISMATCH},
      {"third argument", d->SaveAs(Text(dir + "t.dxf"), kvwinVariantLong(13), kvwinVariantLong(1)), E_INVALIDARG},
      {"empty name", d->SaveAs(Text(""), kvwinVariantLong(13), kvwinVariantMissing()), E_INVALIDARG},
      {"no folder", d->SaveAs(Text(dir + "no/t.dxf"), kvwinVariantLong(13), kvwinVariantMissing()), E_FAIL},
      {"close flag as text", d->Close(TextVariant("no"), kvwinVariantMissing()), DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_FALSE(std::filesystem::exists(dir + "t.dxf"));
  EXPECT_EQ(fullName(d.p), s);

  // Close: left out with changes not saved keeps the drawing open; false drops the changes.
  eval(doc, "(entmake '((0 . \"POINT\") (10 1.0 1.0 0.0)))");
  auto size = std::filesystem::file_size(s);
  EXPECT_EQ(d->Close(kvwinVariantMissing(), kvwinVariantMissing()), E_FAIL);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(d->Close(kvwinVariantBool(false), kvwinVariantMissing()), S_OK);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(std::filesystem::file_size(s), size);

  // true saves first, under the name given; an untitled drawing without a name stays open.
  Ref<IKorvDocument> e;
  ASSERT_EQ(docs->Add(kvwinVariantMissing(), e.out()), S_OK);
  EXPECT_EQ(e->Close(kvwinVariantBool(true), kvwinVariantMissing()), E_FAIL);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(e->Close(kvwinVariantShort(1), TextVariant(backslashed(dir + "closed.dxf"))), S_OK);
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "closed.dxf"));
}

TEST_F(Automation, ReadOnlyDrawingIsNotSavedOverItsOwnFile) {
  std::string a = lineDrawing("a.dxf");
  auto before = std::filesystem::last_write_time(a);
  Ref<IKorvDocument> d;
  ASSERT_EQ(docs->Open(Text(a), kvwinVariantBool(true), kvwinVariantMissing(), d.out()), S_OK);
  KvApDocument* opened = kvDocManagerPtr()->curDocument();
  EXPECT_EQ(d->SaveAs(Text(backslashed(a)), kvwinVariantLong(kKvSaveAsDxf), kvwinVariantMissing()), E_ACCESSDENIED);
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(opened, nullptr), RTERROR);  // the host's own saves too
  EXPECT_EQ(d->Close(kvwinVariantBool(true), kvwinVariantMissing()), E_FAIL);
  EXPECT_EQ(std::filesystem::last_write_time(a), before);
  // Under another name it saves, and that file is its own from then on, saved as any other.
  EXPECT_EQ(d->SaveAs(Text(dir + "copy.dxf"), kvwinVariantLong(kKvSaveAsDxf), kvwinVariantMissing()), S_OK);
  EXPECT_EQ(fullName(d.p), dir + "copy.dxf");
  EXPECT_FALSE(opened->isReadOnly());
  EXPECT_EQ(kvDocManagerPtr()->saveDocument(opened, nullptr), RTNORM);
}
