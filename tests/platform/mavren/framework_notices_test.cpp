// Catalogues bound to a resource library, the modules' system notices and the code-page
// service's starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mavren/mv_file_system.h"
#include "mavren/mv_variant.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_msg.h"
#include "win/kvwin_modules.h"

namespace fs = std::filesystem;

namespace {

// A file system that deletes itself when the application "Mod" leaves.
class LeavingFileSystem : public MvStdFileSystem {
 public:
  // Keeps only the address of the flag, so the flag must outlive the object: the destructor writes
  // to it.
  explicit LeavingFileSystem(bool* gone) : m_gone(gone) {}
  ~LeavingFileSystem() override { *m_gone = true; }
  // Answers 1 and stays for other applications; for "Mod" it deletes itself and answers 0. It
  // therefore has to be created with new, and after the delete no member may be touched.
  int release(const char* application) override {
    if (std::string(application) != "Mod") return 1;
    delete this;
    return 0;
  }

 private:
  bool* m_gone;
};

}  // namespace

TEST(ResourceCatalogues, MessagesComeFromTheBoundLibraryAfterTheFiles) {
  char tmpl[] = "/tmp/korv_rcmsg_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);
  fs::create_directories(dir / "enu");
  std::ofstream(dir / "enu" / "rccat.msg") << "3 from the file\n";
  // Each text's number is the catalogue's base plus the message number: 0x200 + 3 = 515, 0x200 + 4
  // = 516, and 0x400 + 0 = 1024. Message 3 is in the file as well, with another text, to show
  // which source wins.
  std::ofstream(dir / "RC.DLL") << "KORV-RESOURCES 1\n515\tthree\n516\tfour\n1024\tother\n";
  setenv("KORV_MSG_DIR", dir.c_str(), 1);
  mvl_msg_release_memory(0);
  HMODULE lib = LoadLibraryA((dir / "RC.DLL").c_str());
  ASSERT_NE(lib, nullptr);
  // The entry with the empty name ends the table, so AFTER is never bound. With its base 0, number
  // 1024 would otherwise find "other".
  const MvlMsgRcModule table[] = {{"RCCAT", 0x200}, {"OTHER", 0x400}, {"", 0}, {"AFTER", 0}};
  EXPECT_EQ(mvl_msg_mld2rc(lib, "rcmod", table), 1);
  EXPECT_EQ(mvl_msg_mld2rc(lib, "../bad", table), 0);
  struct Case { const char* module; const char* catalogue; int number; int status; const char* text; } cases[] = {
      {"rcmod", "rccat", 3, 1, "from the file"},  // the file wins
      {"rcmod", "RCCAT", 4, 1, "four"},
      {"rcmod", "other", 0, 1, "other"},
      {"rcmod", "rccat", 5, 0, ""},
      {"rcmod", "after", 1024, 0, ""},  // behind the table's end
      {"mvl", "rccat", 4, 0, ""},       // another module
  };
  for (const Case& k : cases) {
    const char* text = nullptr;
    EXPECT_EQ(mvl_msg_formod(k.module, k.catalogue, static_cast<uint16_t>(k.number), &text), k.status) << k.number;
    EXPECT_STREQ(text, k.text) << k.number;
  }
  EXPECT_EQ(mvl_msg_mld2rc(nullptr, "rcmod", nullptr), 1);  // unbound
  const char* text = nullptr;
  // Asks for 4, which only the library had; 3 would still be answered from the file and prove
  // nothing about the unbinding.
  EXPECT_EQ(mvl_msg_formod("rcmod", "rccat", 4, &text), 0);
  FreeLibrary(lib);
  unsetenv("KORV_MSG_DIR");
  fs::remove_all(dir);
}

TEST(SystemNotices, AModuleLeavingReleasesItsFileSystem) {
  bool gone = false;
  // The test does not delete the object; it goes through its own release() when the notice for
  // "Mod" arrives.
  MvSystem::setFileSystem(new LeavingFileSystem(&gone));
  MvVar other(MvVar::kList, 0x2000);
  EXPECT_TRUE(other.replaceAt("Module", MvVar("Other", 0x2000)));
  EXPECT_EQ(MvSystem::sysDisp(1, &other), 1);
  EXPECT_FALSE(gone);  // not its application
  MvVar notText(MvVar::kList, 0x2000);
  notText.replaceAt("Module", MvVar(MvVar::kList, 0x2000));
  EXPECT_EQ(MvSystem::sysDisp(1, &notText), 0);
  EXPECT_EQ(MvSystem::sysDisp(1, nullptr), 0);
  MvVar mod(MvVar::kList, 0x2000);
  // If the second call added an entry instead of replacing this one, a lookup could still find
  // "Other" and the file system would stay.
  mod.replaceAt("Module", MvVar("Other", 0x2000));
  mod.replaceAt("Module", MvVar("Mod", 0x2000));  // replaced, not added
  // The right module under another notice code: refused, and nothing is released.
  EXPECT_EQ(MvSystem::sysDisp(10, &mod), 0);
  EXPECT_FALSE(gone);
  EXPECT_EQ(MvSystem::sysDisp(1, &mod), 1);
  EXPECT_TRUE(gone);
  // The cast gives null for a null pointer too, so this also proves that a file system is in place
  // after the old one has deleted itself.
  EXPECT_NE(dynamic_cast<MvStdFileSystem*>(MvSystem::fileSystem()), nullptr);
  MvVar value("text", 0x2000);
  EXPECT_FALSE(value.replaceAt("Module", mod));  // a value holds no entries
  EXPECT_EQ(value.at("Module"), nullptr);
  EXPECT_EQ(mod.at("Module")->value().asString(), "Mod");
  EXPECT_EQ(mod.at("Module")->typeCode(), 0x2000u);
}

TEST(CodePages, StartsAreCountedAndEnded) {
  // The count belongs to the process and other code may have started the service already, so the
  // checks are relative to it.
  int before = mvl_page_users();
  EXPECT_EQ(mvl_page_init(), 1);
  EXPECT_EQ(mvl_page_init(), 1);
  EXPECT_EQ(mvl_page_users(), before + 2);
  EXPECT_EQ(mvl_page_term(), 1);
  EXPECT_EQ(mvl_page_term(), 1);
  EXPECT_EQ(mvl_page_users(), before);
  // Only from zero is one more end surplus and refused; with a higher count it would take away a
  // start made elsewhere.
  if (before == 0) {
    EXPECT_EQ(mvl_page_term(), 0);
  }
  EXPECT_NE(mvl_page_getsysaddr(), nullptr);  // the pages answer whatever the count
}
