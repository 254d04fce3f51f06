// The drawing settings store with the main module loaded: settings objects made through the
// service survive a DXF save and reopen (also as proxies without the module), undo with their
// keep flag and write-blocks (not during KNVIEWOUT); their filing refuses what it does not know
// and keeps newer objects as proxies; the per-document caches follow the documents; an older
// format save leaves an extension record that the reopened drawing replaces.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/lisp/kvlisp.h"
#include "korvm/app/settings_object.h"
#include "korvm/app/settings_service.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_services.h"
#include "win/kvwin_system.h"

namespace {

// SetUp loads the module before it asks for the service, because the service comes from that
// module. The tests share the one svc pointer and do not own it.
class SettingsStore : public MainModuleTest {
 protected:
  void SetUp() override {
    MainModuleTest::SetUp();
    load();
    svc = mvlCfgUSvc();
  }

  // What a script gets for an expression, as prin1 prints it.
  std::string eval(const char* expression) {
    // A failed evaluation is noted as a test failure but does not stop the test; the caller then
    // compares whatever out holds.
    std::string out;
    EXPECT_TRUE(KvLispEnv::current()->evaluate(expression, &out)) << expression << output.text();
    return out;
  }

  std::string path(const char* name) { return cfgDir + "/" + name; }

  // Walks from the named objects dictionary through "KNV" to "KvNvSettings" and closes each parent
  // once the child has been fetched. The result is null when a level is missing; otherwise it is
  // open for read, and the caller has to close it, or a later open for write can fail.
  KvDbDictionary* openSettingsDictionary(KvDbDatabase* db) {
    KvDbDictionary* nod = nullptr;
    KvDbDictionary* base = nullptr;
    KvDbDictionary* settings = nullptr;
    if (kvdbOpenObject(nod, db->namedObjectsDictionaryId(), KvDb::kForRead) != Kv::eOk) return nullptr;
    nod->getAt("KNV", base, KvDb::kForRead);
    nod->close();
    if (!base) return nullptr;
    base->getAt("KvNvSettings", settings, KvDb::kForRead);
    base->close();
    return settings;
  }

  // The kind of the entry of a name in the drawing's settings dictionary ("" when absent).
  std::string entryKind(KvDbDatabase* db, const char* name) {
    KvDbDictionary* dict = openSettingsDictionary(db);
    if (!dict) return "";
    KvDbObjectId id;
    std::string kind;
    // The name is read through the stub, without opening the object. A proxy reports the DXF name
    // of the class it stands for, so this text alone cannot tell a proxy from a real settings
    // object.
    if (dict->getAt(name, id) == Kv::eOk) kind = id.stub()->obj->dxfName();
    dict->close();
    return kind;
  }

  KvNvSettingsUtility* svc = nullptr;
};

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 held in a signed char would give a negative index.
  // High digit first, "DW" becomes "4457".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The text a drawing file carries for the settings object of a name (every drawing has the
// translation's too): the hexadecimal stream, small enough for one 310 line; empty without one.
std::string streamLine(const std::string& text, const char* name) {
  // Strings stand in the stream as plain bytes, so the name can be searched for in its hexadecimal
  // form, with the same capital digits that hexOf makes.
  const std::string named = hexOf(name);
  for (size_t marker = text.find("\nKorvObjectStream\n"); marker != std::string::npos;
       marker = text.find("\nKorvObjectStream\n", marker + 1)) {
    const size_t code = text.find("\n310\n", marker);
    if (code == std::string::npos) break;
    // The 5 steps over the line break, "310" and the second line break, so begin is the first
    // digit of the stream.
    const size_t begin = code + 5, end = text.find('\n', begin);
    std::string line = text.substr(begin, end - begin);
    if (line.find(named) != std::string::npos) return line;
  }
  return std::string();
}

// Replaces one stream line of the drawing file.
void replaceStreamLine(std::string& text, const std::string& from, const std::string& to) {
  // The line breaks around the pattern make it match a whole line only. A failed assertion here
  // leaves this helper but not the test that called it.
  size_t at = text.find("\n310\n" + from + "\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 5, from.size(), to);
}

}  // namespace

TEST_F(SettingsStore, SurvivesASaveAndReopenAndListsWithoutRegardToCase) {
  KvNvSettings* s = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->setDouble("scale", 2.5));
  EXPECT_TRUE(s->setLong("Count", 7));
  EXPECT_TRUE(s->setShort("small", -3));
  EXPECT_TRUE(s->setBool("Flag", true));
  EXPECT_TRUE(s->setString("Title", "Plate 1"));
  // An object id belongs to one database. This one must come back as layer zero of the reopened
  // drawing, which shows that the reference was translated and not stored as a raw value.
  EXPECT_TRUE(s->setId("Layer0", doc->database()->layerZero()));
  // A typed setter refuses a value of another kind and keeps the old one.
  EXPECT_FALSE(s->setDouble("COUNT", 5.0));
  EXPECT_FALSE(s->setString("Scale", "x"));
  // An object without values is still filed: it is listed as "NOTES" with nil after the reopen.
  ASSERT_NE(svc->createSettings("NOTES", false, false), nullptr);  // no settings
  // createSettings on an existing name makes nothing new, and the name's case does not matter here
  // either.
  EXPECT_EQ(svc->createSettings("dwgsettings", false, false), s);  // the cached accessor

  const std::string file = path("settings.dxf");
  // Must be set before the drawing is read again, since the stamp is taken then. The listing
  // prints it with six significant digits, so the expected text fixes only the leading part of the
  // number.
  setenv("KORV_CLOCK", "1767268800", 1);
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, file.c_str()), RTNORM) << output.text();
  KvApDocument* reopened = kvDocManagerPtr()->openDocument(file.c_str());
  ASSERT_NE(reopened, nullptr);
  KvNvSettings* back = svc->settings("DwgSettings", false, false);
  ASSERT_NE(back, nullptr);
  // The reopened drawing is now the current one, and it has its own accessor for the same name.
  EXPECT_NE(back, s);
  double d = 0;
  EXPECT_TRUE(back->getDouble("SCALE", d));
  EXPECT_EQ(d, 2.5);
  KvDbObjectId layer;
  EXPECT_TRUE(back->getId("layer0", layer));
  EXPECT_EQ(layer, reopened->database()->layerZero());
  const std::string layerName = "<Entity name: " + std::to_string(layer.asOldId());
  // Every save notes the last object it prepared ("0": no complex object) beside the settings;
  // every drawing has the translation's settings.
  std::string all = eval("(knvlistdwgsettings)");
  // The printed entity name of Layer0 differs from run to run, so the listing is checked in two
  // pieces, one before it and one after it.
  EXPECT_EQ(all.substr(0, all.find("<Entity")),
            "((\"DWGSETTINGS\" (\"Count\" 7) (\"Flag\" T) (\"LASTOBJ\" \"0\") (\"Layer0\" ");
  // The object cache stamps the drawing it reads with the host clock, fixed here.
  EXPECT_NE(all.find("(\"scale\" 2.5) (\"small\" -3) (\"TIMESTAMP\" 2.02601e+07) (\"Title\" \"Plate 1\")) "
                     "(\"NOTES\" nil) (\"TRANSSETTINGS\" (\"DRAWINGTRANSLATION\" T) (\"ORIGINALLY_ON\" T) "
                     "(\"SOURCELANG\" \"ENU\") (\"UPRESERVE\" nil)))"),
            std::string::npos)
      << all;
  // A known name without values gives a list holding nil, while an unknown name gives plain nil.
  EXPECT_EQ(eval("(knvlistdwgsettings \"notes\")"), "(nil)");
  EXPECT_EQ(eval("(knvlistdwgsettings \"NOSUCH\")"), "nil");
  std::string err;
  // Called directly and not through eval, which would count the expected error as a test failure.
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(knvlistdwgsettings 5)", &err));
}

TEST_F(SettingsStore, CachesFollowTheDocumentsAndCopyBetweenDrawings) {
  KvApDocument* first = doc;
  KvNvSettings* a = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->setLong("Sheet", 1));
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  // The new document is current at once. settings only looks a name up, so it finds nothing here
  // although the first document has one of that name.
  EXPECT_EQ(svc->settings("DWGSETTINGS", false, false), nullptr);
  KvNvSettings* b = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  ASSERT_TRUE(b->setLong("Sheet", 2));
  ASSERT_TRUE(b->setString("Only", "second"));

  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(first));
  EXPECT_EQ(svc->settings("DWGSETTINGS", false, false), a);
  // The other drawing's settings, read there.
  KvNvSettings* other = svc->settingsOf(second->database(), "DWGSETTINGS", false);
  // Reading from another database leaves the current document as it is, and the second call below
  // returns the same accessor.
  ASSERT_NE(other, nullptr);
  int32_t sheet = 0;
  EXPECT_TRUE(other->getLong("Sheet", sheet));
  EXPECT_EQ(sheet, 2);
  EXPECT_EQ(svc->settingsOf(second->database(), "DWGSETTINGS", false), other);
  EXPECT_EQ(svc->settingsOf(second->database(), "NOSUCH", false), nullptr);
  // Copied into the current drawing: the current accessor takes the other's values.
  KvNvSettings* copied = svc->settingsOf(second->database(), "DWGSETTINGS", true);
  // The copy goes into the existing accessor, so pointers handed out earlier stay good and show
  // the new values: Sheet goes from 1 to 2, and Only appears.
  EXPECT_EQ(copied, a);
  EXPECT_TRUE(a->getLong("Sheet", sheet));
  EXPECT_EQ(sheet, 2);
  const char* only = nullptr;
  EXPECT_TRUE(a->getString("Only", only));
  EXPECT_STREQ(only, "second");
  EXPECT_EQ(entryKind(first->database(), "DWGSETTINGS"), "KNVSETTINGSOBJ");
  // A name the current drawing lacks comes as a copy under that name.
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  ASSERT_NE(svc->createSettings("TRANSSETTINGS", false, false), nullptr);
  ASSERT_TRUE(svc->settings("TRANSSETTINGS", false, false)->setBool("On", true));
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(first));
  KvNvSettings* trans = svc->settingsOf(second->database(), "TRANSSETTINGS", true);
  ASSERT_NE(trans, nullptr);
  bool on = false;
  EXPECT_TRUE(trans->getBool("on", on));
  EXPECT_TRUE(on);
  // The first drawing now lists DWGSETTINGS and the copied TRANSSETTINGS, each once; the copy over
  // an existing name added no second entry.
  EXPECT_EQ(eval("(length (knvlistdwgsettings))"), "2");
  // The second document goes with its record.
  EXPECT_TRUE(kvDocManagerPtr()->closeDocument(second));
  // Closing the other document must drop only that document's accessors; the pointer held since
  // the start is still the one returned.
  EXPECT_EQ(svc->settings("DWGSETTINGS", false, false), a);
}

TEST_F(SettingsStore, UndoKeepsTheObjectsWithTheKeepFlag) {
  ASSERT_NE(svc->createSettings("BASE", false, false), nullptr);  // the dictionaries exist before
  // The group turns both creations and the value into one undo step, so the single U below takes
  // back everything up to _E.
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE), RTNORM);
  // The last argument is the keep flag. It covers the contents too: the value 4 is set after
  // creation, inside the same group, and is still there after the undo.
  KvNvSettings* kept = svc->createSettings("KEPT", false, true);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->setLong("Value", 4));
  ASSERT_NE(svc->createSettings("GONE", false, false), nullptr);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_E", RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  EXPECT_EQ(eval("(knvlistdwgsettings)"),
            "((\"BASE\" nil) (\"KEPT\" (\"Value\" 4)) (\"TRANSSETTINGS\" (\"DRAWINGTRANSLATION\" T) "
            "(\"ORIGINALLY_ON\" T) (\"SOURCELANG\" \"ENU\") (\"UPRESERVE\" nil)))");
  KvNvSettings* back = svc->settings("KEPT", false, false);
  ASSERT_NE(back, nullptr);
  // Being listed is not enough: the object that came through the undo must also open for writing
  // again.
  EXPECT_TRUE(back->setLong("Value", 5));
  EXPECT_EQ(svc->settings("GONE", false, false), nullptr);
  EXPECT_EQ(entryKind(doc->database(), "KEPT"), "KNVSETTINGSOBJ");
}

TEST_F(SettingsStore, TravelsWithAWriteBlockButNotDuringKnviewout) {
  ASSERT_TRUE(svc->createSettings("DWGSETTINGS", false, false)->setString("Norm", "ISO"));
  kds_name line;
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, std::vector<double>{0, 0, 0}.data(), 11,
                               std::vector<double>{5, 5, 0}.data(), RTNONE));
  ASSERT_EQ(kvdbEntMakeX(list.get(), line), RTNORM);
  list.reset();
  const std::string file = path("block.dxf");
  ASSERT_EQ(kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, "", RTSTR, "", RTENAME, line, RTSTR, "", RTNONE), RTNORM)
      << output.text();
  std::string error;
  std::unique_ptr<KvDbDatabase> written = kvdxfReadFile(file, error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(entryKind(written.get(), "DWGSETTINGS"), "KNVSETTINGSOBJ");
  // The database was read straight from the file and no document was opened for it, so this also
  // shows that settingsOf works on a bare database.
  KvNvSettings* there = svc->settingsOf(written.get(), "DWGSETTINGS", false);
  ASSERT_NE(there, nullptr);
  const char* norm = nullptr;
  EXPECT_TRUE(there->getString("norm", norm));
  EXPECT_STREQ(norm, "ISO");

  // A command KNVIEWOUT writes views: the settings stay behind.
  static KvDbObjectId s_line;
  static KvDbDatabase* s_view = nullptr;
  // The command's lambda captures nothing, so the line's id goes in and the new database comes out
  // through the two statics.
  ASSERT_EQ(kvdbGetObjectId(s_line, line), Kv::eOk);
  // Only the name of the running command matters: the wblock call inside is an ordinary one, but
  // it runs while KNVIEWOUT is active.
  ASSERT_TRUE(kvedRegCmds()->addCommand("KORVTEST", "KNVIEWOUT", "KNVIEWOUT", KV_CMD_MODAL, [] {
    KvDbObjectIdArray ids;
    ids.append(s_line);
    s_line.database()->wblock(s_view, ids, KvGePoint3d::kOrigin);
  }));
  EXPECT_EQ(kvedCommand(RTSTR, "KNVIEWOUT", RTNONE), RTNORM);
  kvedRegCmds()->removeGroup("KORVTEST");
  // The database made by wblock belongs to the caller, and this pointer frees it.
  std::unique_ptr<KvDbDatabase> view(s_view);
  ASSERT_TRUE(view);
  EXPECT_EQ(entryKind(view.get(), "DWGSETTINGS"), "");
  // Shows that the line itself was copied, so the missing settings are not just the sign of an
  // empty result.
  EXPECT_EQ(view->firstEntity().isNull(), false);
}

TEST_F(SettingsStore, WithoutTheModuleAProxyKeepsTheDataThroughASave) {
  KvNvSettings* s = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_TRUE(s->setDouble("Scale", 4.0));
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(doc->database(), text, error)) << error;
  // Taken while the class is still registered; this is the text the proxy has to give back digit
  // for digit.
  const std::string stream = streamLine(text, "DWGSETTINGS");
  ASSERT_FALSE(stream.empty());
  // With the class gone, the reader below cannot build the real object and keeps its data in a
  // proxy.
  removeKvMeClasses("korvm.kvx");
  std::unique_ptr<KvDbDatabase> proxied = kvdxfReadText(text, error);
  ASSERT_TRUE(proxied) << error;
  EXPECT_EQ(entryKind(proxied.get(), "DWGSETTINGS"), "KNVSETTINGSOBJ");
  std::string again;
  ASSERT_TRUE(kvdxfWriteText(proxied.get(), again, error)) << error;
  EXPECT_EQ(streamLine(again, "DWGSETTINGS"), stream);
  // The class has to be back before the next read, because the kind of object is settled while
  // reading. A proxy made earlier would not do for settingsOf.
  ASSERT_TRUE(initKvMeClasses("korvm.kvx"));
  std::unique_ptr<KvDbDatabase> real = kvdxfReadText(again, error);
  ASSERT_TRUE(real) << error;
  KvNvSettings* back = svc->settingsOf(real.get(), "DWGSETTINGS", false);
  ASSERT_NE(back, nullptr);
  double d = 0;
  EXPECT_TRUE(back->getDouble("scale", d));
  EXPECT_EQ(d, 4.0);
}

TEST_F(SettingsStore, FilingRefusesNewerObjectsAndUnknownKindsWhichStayProxies) {
  // This object is never added to a drawing, so the test owns it and deletes it further down.
  auto* made = new KnvSettingsObj("DWGSETTINGS", true);
  auto* map = made->settingsMap();
  map->setLong("A", 1, false);
  map->setString("B", "text", false);
  KvDbMemoryDwgFiler out(doc->database());
  ASSERT_EQ(made->dwgOutFields(&out), Kv::eOk);
  KnvSettingsObj copy;
  // The copy starts with entries of its own to show that reading replaces the contents: a name
  // missing from the stream goes away, leaving just A and B.
  copy.settingsMap()->setDouble("GoesAway", 1.0, false);
  copy.settingsMap()->setDouble("a", 1.0, false);  // another kind: the file's value wins
  KvDbMemoryDwgFiler in(doc->database(), out.bytes());
  ASSERT_EQ(copy.dwgInFields(&in), Kv::eOk);
  EXPECT_STREQ(copy.name(), "DWGSETTINGS");
  EXPECT_TRUE(copy.keep());
  EXPECT_EQ(copy.settingsMap()->typeOf("GoesAway"), 0);
  EXPECT_EQ(copy.settingsMap()->typeOf("A"), 90);
  EXPECT_EQ(copy.settingsMap()->size(), 2u);

  // Object version 2 and a type code 77: byte streams of the memory filer (tag, value).
  auto streamOf = [&](int16_t version, int32_t type) {
    KvDbMemoryDwgFiler f(doc->database());
    // A plain object supplies the base data that dwgInFields reads first. After it come version,
    // object name and keep flag, then name, type and value for each entry, and last the end name
    // where another entry's name would stand. Reader and writer have to keep to this order.
    KvDbObject plain;
    plain.dwgOutFields(&f);
    f.writeInt16(version);
    f.writeString("X");
    f.writeBool(false);
    f.writeString("Name");
    f.writeInt32(type);
    f.writeInt32(5);
    f.writeString(KnvSettingsObj::kEndName);
    return f.bytes();
  };
  struct Case { int16_t version; int32_t type; Kv::ErrorStatus status; } cases[] = {
      {1, 90, Kv::eOk}, {2, 90, Kv::eMakeMeProxy}, {1, 77, Kv::eBadDxfSequence}};
  // The streams differ only in version and type, so the first case shows that the layout itself is
  // good. An entry carries no length, so a value of unknown kind cannot be skipped and the whole
  // object is refused.
  for (const Case& c : cases) {
    KnvSettingsObj target;
    KvDbMemoryDwgFiler f(doc->database(), streamOf(c.version, c.type));
    EXPECT_EQ(target.dwgInFields(&f), c.status) << c.version << " " << c.type;
    // The status has to be set on the filer as well as returned, so that code looking only at the
    // filer sees the refusal.
    EXPECT_EQ(f.filerStatus(), c.status);
  }

  // In a drawing file, either makes the object a proxy that keeps its data.
  KvDbDictionary* dict = nullptr;
  ASSERT_NE(svc->createSettings("DWGSETTINGS", false, false), nullptr);
  delete made;
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(doc->database(), text, error)) << error;
  const std::string stream = streamLine(text, "DWGSETTINGS");
  // The version follows the object's base data: 03 (16-bit) 0100, then the name.
  const std::string versionOne = "030100" "07" "0B000000" + hexOf("DWGSETTINGS");
  // In the pattern 030100 is the tag and the number 1, low byte first; 07 is the tag of a string
  // and 0B000000 its length, 11, the number of letters in DWGSETTINGS. With the name included, the
  // match cannot fall on some other 16-bit 1.
  size_t at = stream.find(versionOne);
  ASSERT_NE(at, std::string::npos) << stream;
  std::string newer = stream;
  // Six digits replace six, so the stream keeps its length and everything after the version stays
  // in place; only the 1 becomes a 2.
  newer.replace(at, 6, "030200");
  replaceStreamLine(text, stream, newer);
  std::unique_ptr<KvDbDatabase> db = kvdxfReadText(text, error);
  ASSERT_TRUE(db) << error;
  dict = openSettingsDictionary(db.get());
  ASSERT_NE(dict, nullptr);
  KvDbObjectId id;
  ASSERT_EQ(dict->getAt("DWGSETTINGS", id), Kv::eOk);
  dict->close();
  // The class is checked here because the DXF name of a proxy would look the same as that of a
  // real object.
  EXPECT_TRUE(id.stub()->obj->isKindOf(KvDbGenericObject::desc()));
  std::string again;
  ASSERT_TRUE(kvdxfWriteText(db.get(), again, error)) << error;
  // Writing the drawing must not turn the version back to 1 or lose data: the changed line comes
  // out exactly as it went in.
  EXPECT_EQ(streamLine(again, "DWGSETTINGS"), newer);
}

TEST_F(SettingsStore, AnOlderFormatSaveLeavesARecordThatTheReopenedDrawingReplaces) {
  KvNvSettings* dwg = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_TRUE(dwg->setLong("Kept", 1));
  ASSERT_NE(svc->createSettings("TRANSSETTINGS", false, false), nullptr);
  const std::string file = path("older.dxf");
  kvwinResetDialogs();
  // The save puts up a message box, so the answer has to be in the queue before it runs.
  kvwinQueueMessageBoxAnswer(IDOK);
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, file.c_str(), KvDb::kOlderFormat), RTNORM) << output.text();
  // The drawing in memory is as it was.
  EXPECT_EQ(entryKind(doc->database(), "DWGSETTINGS"), "KNVSETTINGSOBJ");
  EXPECT_EQ(entryKind(doc->database(), "TRANSSETTINGS"), "KNVSETTINGSOBJ");
  int32_t kept = 0;
  EXPECT_TRUE(svc->settings("DWGSETTINGS", false, false)->getLong("Kept", kept));
  std::string error;
  std::unique_ptr<KvDbDatabase> written = kvdxfReadFile(file, error);
  ASSERT_TRUE(written) << error;
  // In the written file the first object has become a record and the translation's entry is gone
  // altogether, while both are still objects in memory.
  EXPECT_EQ(entryKind(written.get(), "DWGSETTINGS"), "XRECORD");
  EXPECT_EQ(entryKind(written.get(), "TRANSSETTINGS"), "");
  {
    KvDbDictionary* dict = openSettingsDictionary(written.get());
    ASSERT_NE(dict, nullptr);
    KvDbXrecord* rec = nullptr;
    ASSERT_EQ(dict->getAt("DWGSETTINGS", rec, KvDb::kForRead), Kv::eOk);
    // The chain holds the list on its own, so the record and the dictionary can be closed before
    // the values are walked.
    KvRbChain chain(rec->rbChain());
    rec->close();
    dict->close();
    std::vector<std::string> seen;
    // The value is a union, so the group code decides which member may be read: 140 is a real, the
    // others here are strings. The real prints with six decimals, hence 15.000000.
    for (resbuf* rb = chain.get(); rb; rb = rb->next)
      seen.push_back(std::to_string(rb->restype) + "=" +
                     (rb->restype == 140 ? std::to_string(rb->resval.real) : std::string(rb->resval.str)));
    chain.reset();
    EXPECT_EQ(seen, (std::vector<std::string>{"1=VERSION", "140=15.000000", "1=PRODUCT", "2=Kinetra 2000"}));
  }
  // A save for the product's own older release keeps the settings.
  KvMeService::service()->currentDoc()->setDowngradeSaveVer(2);
  kvwinQueueMessageBoxAnswer(IDOK);
  const std::string own = path("own.dxf");
  ASSERT_EQ(kvDocManagerPtr()->saveDocument(doc, own.c_str(), KvDb::kOldestFormat), RTNORM);
  std::unique_ptr<KvDbDatabase> ownRelease = kvdxfReadFile(own, error);
  ASSERT_TRUE(ownRelease) << error;
  // The downgrade version was set before this save, and the entry is an object again where the
  // save above left a record.
  EXPECT_EQ(entryKind(ownRelease.get(), "DWGSETTINGS"), "KNVSETTINGSOBJ");

  // Reopened, the record is said once and replaced by a fresh object.
  KvApDocument* reopened = kvDocManagerPtr()->openDocument(file.c_str());
  ASSERT_NE(reopened, nullptr);
  // Cleared after the open, so the exact comparison below sees only what createSettings prints.
  output.clear();
  KvNvSettings* fresh = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(output.text(), "\nThe drawing settings were saved for Kinetra 2000 in an older format; they start anew.\n");
  // The record carries no values of the old object, so Kept is not recovered and the name is
  // absent.
  EXPECT_EQ(fresh->typeOf("Kept"), 0);
  EXPECT_EQ(entryKind(reopened->database(), "DWGSETTINGS"), "KNVSETTINGSOBJ");
}

TEST_F(SettingsStore, AProxyWhereAnAccessorExpectsItsObjectFailsTheOpenOnly) {
  KvNvSettings* s = svc->createSettings("DWGSETTINGS", false, false);
  ASSERT_NE(s, nullptr);
  // The accessor's id comes to name a proxy (the object's class was missing when it was read).
  KvDbDictionary* dict = openSettingsDictionary(doc->database());
  ASSERT_NE(dict, nullptr);
  KvDbObjectId settingsId;
  ASSERT_EQ(dict->getAt("DWGSETTINGS", settingsId), Kv::eOk);
  // The helper opens the dictionary for read, and adding an entry needs it open for write.
  ASSERT_EQ(dict->upgradeOpen(), Kv::eOk);
  auto* proxy = new KvDbGenericObject("KNVSETTINGSOBJ");
  KvDbObjectId proxyId;
  // The entry "OTHER" serves only to bring the proxy into the database and give it an id, without
  // which there would be nothing to swap.
  ASSERT_EQ(dict->setAt("OTHER", proxy, proxyId), Kv::eOk);
  proxy->close();
  dict->close();
  KvDbObject* obj = nullptr;
  ASSERT_EQ(kvdbOpenKvDbObject(obj, settingsId, KvDb::kForWrite), Kv::eOk);
  // Afterwards settingsId, which the accessor still uses, names the proxy, and the real object
  // answers to proxyId.
  ASSERT_EQ(obj->swapIdWith(proxyId), Kv::eOk);
  obj->close();
  output.clear();
  // The accessor must check the class of what it opens: the setter gives false and a message, and
  // does not treat the proxy as a settings object.
  EXPECT_FALSE(s->setLong("A", 1));
  EXPECT_NE(output.text().find("KorvM was not installed properly."), std::string::npos) << output.text();
}

TEST_F(SettingsStore, AClassOfTheSameNameFailsTheStartUpCleanly) {
  // Unloading takes the module's own class away and frees the name for the clash. The service
  // pointer came from that module, so the test does not use it after this.
  kvrxDynamicLinker()->unloadAll();
  // The class name is the same but the DXF name is another, so the start-up cannot take this class
  // for its own.
  KvRxClass* clash = kvrxNewClass("KnvSettingsObj", "KvDbObject", nullptr, "OTHERSETTINGS");
  ASSERT_NE(clash, nullptr);
  output.clear();
  EXPECT_FALSE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true));
  EXPECT_NE(output.text().find("Class mismatch: KnvSettingsObj"), std::string::npos) << output.text();
  EXPECT_TRUE(kvrxDeleteClass(clash));
  // The second load works only if the failed one left nothing registered behind, and only once the
  // clashing class is deleted.
  EXPECT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true)) << output.text();
}

TEST_F(SettingsStore, TheEraseFunctionsTakeTheDictionariesAway) {
  ASSERT_TRUE(svc->createSettings("DWGSETTINGS", false, false)->setLong("A", 1));
  EXPECT_EQ(eval("(knverasedwgsettings)"), "nil");
  EXPECT_EQ(entryKind(doc->database(), "DWGSETTINGS"), "");
  // The whole dictionary goes, so the translation's settings vanish from the list too; an emptied
  // entry would still be listed with nil.
  EXPECT_EQ(eval("(knvlistdwgsettings)"), "nil");
  // The store starts again in a new dictionary.
  ASSERT_TRUE(svc->createSettings("DWGSETTINGS", false, false)->setLong("B", 2));
  // Only the name asked for comes back: neither the old value A nor the translation's settings
  // return.
  EXPECT_EQ(eval("(knvlistdwgsettings)"), "((\"DWGSETTINGS\" (\"B\" 2)))");
  EXPECT_EQ(eval("(knverasemvldict)"), "nil");
  KvDbDictionary* nod = nullptr;
  ASSERT_EQ(kvdbOpenObject(nod, doc->database()->namedObjectsDictionaryId(), KvDb::kForRead), Kv::eOk);
  // This function removes the outer dictionary, one level above the one taken by the first erase
  // function.
  EXPECT_FALSE(nod->has("KNV"));
  nod->close();
  // The accessor used before must not be handed out from the cache, since the object behind it is
  // erased.
  EXPECT_EQ(svc->settings("DWGSETTINGS", false, false), nullptr);
  // What was taken away is not saved.
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(doc->database(), text, error)) << error;
  // The pattern includes the group 0 line that begins an object, so a mention of the class name
  // elsewhere in the text does not count.
  EXPECT_EQ(text.find("\n  0\nKNVSETTINGSOBJ\n"), std::string::npos);
}
