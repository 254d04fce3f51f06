// Stands in for the module's own start-up documents until they are linked into this program:
// one per document, remembering only the start-up type that setOpen12..setOpen15 mark. The
// tests mark drawings through the document getStartupDocument answers, as they would with the
// module's own.
#include <map>
#include <memory>

#include "korvane/ed/kved.h"
#include "korvm/app/startup_document.h"

namespace {

class StubStartupDocument : public KvNvStartupDocument {
 public:
  ~StubStartupDocument() = default;
  int setupDefaults(bool) override { return 1; }
  int takeOverDatabase(KvDbDatabase*, bool) override { return 0; }
  bool readCurrentDrawing() override { return false; }
  int takeOverConfiguration(MvlCfgObject*, bool) override { return 1; }
  bool renameOldTextStyles() override { return true; }
  bool isReady() override { return true; }
  bool repairTextStyleFonts() override { return true; }
  bool applyVariables(double, const char*, bool, bool) override { return true; }
  bool applyVariable(const char*, double, bool, bool) override { return false; }
  int applyTextStyles(bool) override { return 1; }
  bool applyTextStyle(const char*, bool) override { return false; }
  int32_t startupType() override { return m_type; }
  bool isOpened() override { return (m_type & KNV_STARTUP_OPEN) != 0; }
  bool isOpen12() override { return m_type == KNV_STARTUP_OPEN12; }
  bool isOpen13() override { return m_type == KNV_STARTUP_OPEN13; }
  bool isOpen14() override { return m_type == KNV_STARTUP_OPEN14; }
  bool isOpen15() override { return m_type == KNV_STARTUP_OPEN15; }
  bool isScratch() override { return m_type == KNV_STARTUP_SCRATCH; }
  bool getTemplate(std::string&) override { return false; }
  void setOpen12() override { m_type = KNV_STARTUP_OPEN12; }
  void setOpen13() override { m_type = KNV_STARTUP_OPEN13; }
  void setOpen14() override { m_type = KNV_STARTUP_OPEN14; }
  void setOpen15() override { m_type = KNV_STARTUP_OPEN15; }
  int32_t determineStartupType() override { return m_type; }

 private:
  int32_t m_type = KNV_STARTUP_SCRATCH;
};

using Documents = std::map<KvApDocument*, std::unique_ptr<StubStartupDocument>>;

// A closed drawing's document goes with it, so that a later drawing at the same address starts
// afresh.
class Forget : public KvApDocManagerReactor {
 public:
  explicit Forget(Documents& all) : m_all(all) {}
  void documentToBeDestroyed(KvApDocument* doc) override { m_all.erase(doc); }

 private:
  Documents& m_all;
};

// Both live as long as the program (the document manager may still speak at its exit).
Documents& documents() {
  static Documents* all = new Documents;
  static Forget* forget = [] {
    auto* f = new Forget(*all);
    kvDocManagerPtr()->addReactor(f);
    return f;
  }();
  (void)forget;
  return *all;
}

}  // namespace

extern "C" KvNvStartupDocument* getStartupDocument(void) {
  KvApDocManager* dm = kvDocManagerPtr();
  KvApDocument* doc = dm ? dm->curDocument() : nullptr;
  if (!doc) return nullptr;
  std::unique_ptr<StubStartupDocument>& own = documents()[doc];
  if (!own) own = std::make_unique<StubStartupDocument>();
  return own.get();
}
