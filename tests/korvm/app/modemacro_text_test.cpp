// The status-line text service: sections spliced into MODEMACRO before or after its text, the
// miss limit, and one set of sections per drawing, cleared when the drawing is left.
#include "korvm/app/modemacro_text.h"

#include <cstdlib>
#include <string>

#include "host_fixture.h"
#include "korvane/ed/kved_sysvars.h"

namespace {

using ModemacroText = MainModuleTest;

std::string modemacro() {
  resbuf rb{};
  if (kvedGetVar("MODEMACRO", &rb) != RTNORM || rb.restype != RTSTR) return "<unreadable>";
  std::string text = rb.resval.str ? rb.resval.str : "";
  std::free(rb.resval.str);
  return text;
}

void setModemacro(const char* text) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(text);
  ASSERT_EQ(kvedSetVar("MODEMACRO", &rb), RTNORM);
}

// Counts the host's changes of MODEMACRO.
class SetCounter : public KvEditorReactor {
 public:
  void sysVarChanged(const char* name, bool) override {
    if (std::string(name) == "MODEMACRO") ++sets;
  }
  int sets = 0;
};

KvNvModemacroTextImp* service() {
  return static_cast<KvNvModemacroTextImp*>(kvrxGetService(KVNV_MODEMACRO_SERVICE_NAME));
}

}  // namespace

TEST_F(ModemacroText, SectionsSpliceTheirTextsBeforeAndAfterTheStatusLine) {
  load();
  KvNvModemacroTextImp* svc = service();
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc, mvl_modemacro_get());
  EXPECT_TRUE(svc->isKindOf(KvNvModemacroText::desc()));

  // The host's MODEMACRO starts empty: that is a text like any other.
  setModemacro("");
  int32_t after = 0, before = 0;
  ASSERT_EQ(svc->addText(after, 5), 0);
  EXPECT_EQ(svc->setText(after, "X"), 0);
  EXPECT_EQ(modemacro(), "X");
  setModemacro("T");
  EXPECT_EQ(svc->setText(after, "X"), 0);  // X was not there: a miss, the new text still goes in
  EXPECT_EQ(modemacro(), "TX");
  EXPECT_EQ(svc->setText(after, "Y"), 0);
  EXPECT_EQ(modemacro(), "TY");
  ASSERT_EQ(svc->addTextAt(before, 0, 5), 0);
  EXPECT_NE(before, after);
  EXPECT_EQ(svc->setText(before, "B"), 0);
  EXPECT_EQ(modemacro(), "BTY");

  // Only the first occurrence of the old text is cut out.
  setModemacro("YaY");
  EXPECT_EQ(svc->setText(after, "Z"), 0);
  EXPECT_EQ(modemacro(), "aYZ");
  // Blanks clear the section.
  EXPECT_EQ(svc->setText(after, " \t "), 0);
  EXPECT_EQ(modemacro(), "aY");

  // A change that leaves the text as it is does not set MODEMACRO again.
  SetCounter counter;
  kvedEditor()->addReactor(&counter);
  EXPECT_EQ(svc->setText(after, nullptr), 0);
  EXPECT_EQ(counter.sets, 0);
  EXPECT_EQ(svc->setText(after, "Q"), 0);
  EXPECT_EQ(counter.sets, 1);
  kvedEditor()->removeReactor(&counter);

  output.clear();
  svc->dump(after);
  EXPECT_EQ(output.text(), "\n(ModeMacroInfo::dump) m_id: " + std::to_string(after) +
                               "\n(ModeMacroInfo::dump) m_str: Q\n(ModeMacroInfo::dump) m_errorcounter: 0");

  EXPECT_EQ(svc->removeText(after), 0);
  EXPECT_EQ(modemacro(), "aY");
  for (int32_t gone : {after, 9999}) {
    EXPECT_EQ(svc->setText(gone, "x"), 2) << gone;
    EXPECT_EQ(svc->removeText(gone), 2) << gone;
  }

  kvrxDynamicLinker()->unloadAll();
  EXPECT_EQ(kvrxGetService(KVNV_MODEMACRO_SERVICE_NAME), nullptr);
}

TEST_F(ModemacroText, ASectionWhoseTextOthersRemoveStopsAtItsMissLimit) {
  load();
  KvNvModemacroTextImp* svc = service();
  ASSERT_NE(svc, nullptr);
  setModemacro("");
  int32_t id = 0;
  ASSERT_EQ(svc->addText(id, 5), 0);
  ASSERT_EQ(svc->setText(id, "A"), 0);
  for (int change = 1; change <= 4; ++change) {
    setModemacro("other");
    std::string text = "B" + std::to_string(change);
    EXPECT_EQ(svc->setText(id, text.c_str()), 0) << change;
    EXPECT_EQ(modemacro(), "other" + text) << change;
  }
  setModemacro("other");
  EXPECT_EQ(svc->setText(id, "C"), 3);
  EXPECT_EQ(svc->setText(id, ""), 3);
  EXPECT_EQ(svc->removeText(id), 3);
  EXPECT_EQ(modemacro(), "other");

  // Leaving the drawing resets the count and clears the section; it works again afterwards.
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  setModemacro("other");
  EXPECT_EQ(svc->setText(id, "D"), 0);
  EXPECT_EQ(modemacro(), "otherD");
  EXPECT_EQ(svc->removeText(id), 0);
  EXPECT_EQ(modemacro(), "other");
}

TEST_F(ModemacroText, EachDrawingKeepsItsOwnSectionsAndLeavingOneClearsItsTexts) {
  load();
  KvNvModemacroTextImp* svc = service();
  ASSERT_NE(svc, nullptr);
  setModemacro("M");
  int32_t first = 0;
  ASSERT_EQ(svc->addText(first, 5), 0);
  ASSERT_EQ(svc->setText(first, "[A]"), 0);
  EXPECT_EQ(modemacro(), "M[A]");

  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(modemacro(), "M");  // the first drawing's text left with it
  EXPECT_EQ(svc->setText(first, "x"), 2);  // a section of the other drawing
  int32_t other = 0;
  ASSERT_EQ(svc->addText(other, 5), 0);
  EXPECT_GT(other, first);
  ASSERT_EQ(svc->setText(other, "[B]"), 0);
  EXPECT_EQ(modemacro(), "M[B]");

  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_EQ(modemacro(), "M");  // nothing comes back by itself
  EXPECT_EQ(svc->setText(other, "x"), 2);
  ASSERT_EQ(svc->setText(first, "[A]"), 0);
  EXPECT_EQ(modemacro(), "M[A]");

  // The second drawing goes with its sections; back in it nothing of them is left.
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(second));
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(second));
  ASSERT_EQ(kvDocManagerPtr()->curDocument(), doc);
  EXPECT_EQ(svc->setText(first, "[A2]"), 0);
  EXPECT_EQ(modemacro(), "M[A2]");

  // Without a drawing every operation answers 1, and the id is used up all the same.
  kvDocManagerPtr()->closeAll();
  int32_t none = 0;
  EXPECT_EQ(svc->addText(none, 5), 1);
  EXPECT_EQ(none, other + 1);
  EXPECT_EQ(svc->setText(first, "x"), 1);
  EXPECT_EQ(svc->removeText(first), 1);
}
