// Conversion rule files: the rule grammar, the loader's settings and errors, and the rules applied
// to entities.
#include "korvm/blocks/conversion_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/rb_list.h"
#include "tests/support/module_fixture.h"
#include "tests/support/table_records.h"

namespace {

using Info = std::unique_ptr<mvl_ccf_info, void (*)(mvl_ccf_info*)>;

Info read(const std::string& text, MvlCcfError* error = nullptr) {
  return Info(mvl_cvt_read_ccf(text, error), mvl_cvtfree_ccfinfo);
}

struct RuleCase {
  const char* line;
  bool ok;
  const char* fields[6];  // source layer, linetype, colour; target layer, linetype, colour
};

TEST(ConversionRules, RuleLinesSplitIntoSixFields) {
  const RuleCase cases[] = {
      {"0:CONTINUOUS:7 = WALLS:-:BYLAYER", true, {"0", "CONTINUOUS", "7", "WALLS", "", "BYLAYER"}},
      {"a*:*:* = new_*=template:-:-", true, {"A*", "*", "*", "NEW_*=TEMPLATE", "", ""}},
      {"0:cont:1=>b:dashed:2:ignored", true, {"0", "CONT", "1", "B", "DASHED", "2"}},
      // Consecutive separators count as one.
      {"::0::CONT:1\t=> B::X::3", true, {"0", "CONT", "1", "B", "X", "3"}},
      // A blank after the target colour stays in it.
      {"0:CONT:7 = B:X:BYLAYER ", true, {"0", "CONT", "7", "B", "X", "BYLAYER "}},
      {"0:CONTINUOUS:7 = WALLS:-", false, {}},
      {"0:CONTINUOUS:7", false, {}},
      {"0:CONT:7 = :X:1", false, {}},
      {"", false, {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.line);
    mvl_ccf_rule r;
    ASSERT_EQ(mvl_cvt_parse_rule(c.line, &r), c.ok);
    if (!c.ok) continue;
    const std::string got[6] = {r.layer, r.linetype, r.color, r.newLayer, r.newLinetype, r.newColor};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.fields[i]) << i;
  }
}

TEST(ConversionRules, SettingsCommentsAndGroups) {
  Info info = read(
      "; a rule file\n"
      "[general]\r\n"
      "Debug=3\n"
      "retainbackup= 1\n"
      "WBlockSave =1\n"  // a blank before "=": not the setting
      "Other=x\n"
      "\n"
      "[ENTITY]\n"
      "A:*:*=B:-:-\r\n"
      "C:*:*=D:-:-\n"
      "-\n"
      "-\n"
      "E:*:*=F:-:-\n"
      "- trailing text\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->debug, 3);
  EXPECT_EQ(info->retainBackup, 1);
  EXPECT_EQ(info->wblockSave, 0);
  // A separator with no rule after it adds no group.
  EXPECT_EQ(info->groups, 3);
  ASSERT_EQ(info->rules[0].size(), 2u);
  EXPECT_EQ(info->rules[0][1].layer, "C");
  EXPECT_EQ(info->rules[0][1].line, 10);
  EXPECT_TRUE(info->rules[1].empty());
  ASSERT_EQ(info->rules[2].size(), 1u);
  EXPECT_EQ(info->rules[2][0].line, 13);
}

struct LoadError {
  std::string text;
  int line;
  const char* error;
};

TEST(ConversionRules, LoadErrorsNameTheLine) {
  std::string seventeen = "[Entity]\n";
  for (int i = 0; i < 17; ++i) seventeen += (i ? "-\n" : "") + std::string("*:*:*=A:-:-\n");
  const LoadError cases[] = {
      {"[Other]\n", 1, "Invalid section"},
      {"[General] \n", 1, "Invalid section"},
      {"; fine\n0:A:1=B:C:2\n", 2, "Entries outside any section"},
      {"[General]\nDebug\n", 2, "Invalid setting in [General] section"},
      {"[General]\nRetainBackup=x\n", 2, "'RetainBackup' has an invalid value"},
      {"[General]\nWBlockSave=99999\n", 2, "'WBlockSave' has an invalid value"},
      {"[General]\nDEBUG=\n", 2, "'Debug' has an invalid value"},
      {"[Entity]\n\n0:A\n", 3, "Unable to load rule"},
      {"[Entity]\n" + std::string(1023, 'A') + "\n", 2, "line too long"},
      {seventeen + "-\n*:*:*=A:-:-\n", 36, "too many groups"},
  };
  for (const LoadError& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    MvlCcfError error;
    EXPECT_FALSE(read(c.text, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.text, c.error);
  }
  // At the limits: 1022 characters and 17 groups load.
  EXPECT_TRUE(read("[Entity]\n*:*:*=A:-:" + std::string(1012, '1') + "\n"));
  Info full = read(seventeen);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->groups, 17);
}

// The rules applied to entities of a drawing, in a folder of its own for the log.
class ApplyRules : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    m_dir = std::filesystem::temp_directory_path() / ("korv_ccf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    korvtest::addLayer("TEMPLATE", 3, korvtest::addLinetype("DASHED"));
    mvl_cvt_alz_clear();
  }
  void TearDown() override {
    mvl_cvt_alz_clear();
    std::filesystem::current_path(m_old);
    std::filesystem::remove_all(m_dir);
    ModuleComponentsTest::TearDown();
  }
  // A line on the layer, with the linetype and colour when given.
  void line(const char* layer, const char* linetype, int color, kds_name out) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, layer, 10, a, 11, b, RTNONE));
    if (linetype) KvRbAppender(list).append(kvutBuildList(6, linetype, RTNONE));
    if (color >= 0) KvRbAppender(list).append(kvutBuildList(62, color, RTNONE));
    make(list.release(), out);
  }
  static std::string props(const kds_name e) {
    KvRbChain list(kvdbEntGet(e));
    const resbuf* lt = mvl_entassoc(6, list.get());
    const resbuf* co = mvl_entassoc(62, list.get());
    return std::string(mvl_entassoc(8, list.get())->resval.str) + ":" + (lt ? lt->resval.str : "BYLAYER") + ":" +
           std::to_string(co ? co->resval.i16 : 256);
  }
  static std::string log() {
    std::ifstream in("mvlcnvrt.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path m_dir, m_old;
};

struct ApplyCase {
  const char* rules;  // the [Entity] section
  const char* layer;
  const char* linetype;  // null: none given
  int color;             // -1: none given
  int inBlock;
  const char* expected;  // layer:linetype:colour after the rules
};

TEST_F(ApplyRules, FirstMatchOfEachGroupInOrder) {
  const ApplyCase cases[] = {
      {"0:CONTINUOUS:7 = WALLS:-:BYLAYER", "0", "CONTINUOUS", 7, 0, "WALLS:CONTINUOUS:256"},
      // Layer "0" inside a block stays, linetype and colour change.
      {"0:CONTINUOUS:7 = WALLS:DASHED:2", "0", "CONTINUOUS", 7, 1, "0:DASHED:2"},
      // Missing groups read as BYLAYER; names match without regard to case.
      {"Walls:BYLAYER:BYLAYER = -:-:BYBLOCK", "walls", nullptr, -1, 0, "walls:BYLAYER:0"},
      {"*:*:* = X:-:-\n*:*:* = Y:-:-", "A", nullptr, 5, 0, "X:BYLAYER:5"},
      // A later group sees the colour the first one set.
      {"*:*:* = -:-:1\n-\n*:*:1 = RED:-:-\n*:*:* = OTHER:-:-", "A", nullptr, 5, 0, "RED:BYLAYER:1"},
      {"B*:*:* = X:-:-", "A", nullptr, 5, 0, "A:BYLAYER:5"},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.rules);
    Info info = read(std::string("[Entity]\n") + c.rules + "\n");
    ASSERT_TRUE(info);
    kds_name e;
    line(c.layer, c.linetype, c.color, e);
    EXPECT_EQ(mvl_cvtapplyfunc(e, info.get(), c.inBlock), 1);
    EXPECT_EQ(props(e), c.expected);
  }
  // Only the entity no rule matched is in the analysis.
  EXPECT_EQ(mvl_cvt_alz_entries(), std::vector<std::string>{"A:BYLAYER:5 -> ???"});
}

TEST_F(ApplyRules, GroupRulesDeriveAndCreateLayers) {
  Info info = read(
      "[Entity]\n"
      "A*:*:1 = NEW_*=TEMPLATE:-:-\n"
      "B*X:*:2 = P*Q*=MISSING:-:-\n"
      "C*:*:3 = NOTEMPLATE_*:-:-\n"
      "D:*:4 = D*=TEMPLATE:-:-\n"
      "E*:*:5 = E<*=TEMPLATE:-:-\n");
  ASSERT_TRUE(info);
  kds_name a, b, c, d, e;
  line("a12", nullptr, 1, a);
  line("B7X", nullptr, 2, b);
  line("C1", nullptr, 3, c);
  line("D", nullptr, 4, d);
  line("E1", nullptr, 5, e);
  for (const auto* n : {&a, &b, &c, &d, &e}) EXPECT_EQ(mvl_cvtapplyfunc(*n, info.get(), 0), 1);
  EXPECT_EQ(props(a), "NEW_12:BYLAYER:1");
  KvRbChain made(kvdbTblSearch("LAYER", "NEW_12", 0));
  ASSERT_TRUE(made);
  EXPECT_EQ(mvl_entassoc(62, made.get())->resval.i16, 3);
  EXPECT_STREQ(mvl_entassoc(6, made.get())->resval.str, "DASHED");
  // Only the first "*" takes the text; without a template the layer is made as it is.
  EXPECT_EQ(props(b), "P7Q:BYLAYER:2");
  EXPECT_EQ(props(c), "0:BYLAYER:3");
  EXPECT_EQ(props(d), "0:BYLAYER:4");
  // A derived name that cannot be a layer's is not made: the entity keeps its layer.
  EXPECT_EQ(props(e), "E1:BYLAYER:5");
  const std::string text = log();
  EXPECT_NE(text.find("\nERROR: Bad group rule - no layer template"), std::string::npos);
  EXPECT_NE(text.find("\nERROR: Bad group rule - goes to layer 0"), std::string::npos);
  EXPECT_NE(text.find("E<1"), std::string::npos);
}

TEST_F(ApplyRules, DryRunReportsAndChangesNothing) {
  Info info = read("[General]\nDebug=1\n[Entity]\nA*:*:* = N*=TEMPLATE:-:2\n");
  ASSERT_TRUE(info);
  kds_name e;
  line("A1", nullptr, 5, e);
  EXPECT_EQ(mvl_cvtapplyfunc(e, info.get(), 0), 1);
  EXPECT_EQ(props(e), "A1:BYLAYER:5");
  KvRbChain made(kvdbTblSearch("LAYER", "N1", 0));
  EXPECT_FALSE(made);
  EXPECT_EQ(mvl_cvt_alz_entries(),
            std::vector<std::string>{"A1:BYLAYER:5 == A*:*:*\n -> N*=TEMPLATE:(BYLAYER):2 "});
}

TEST_F(ApplyRules, InvalidTargetColourStopsTheRun) {
  for (const char* colour : {"BYLAYER ", "300", "RED", "7X"}) {
    SCOPED_TRACE(colour);
    Info info = read(std::string("[Entity]\n\n*:*:* = X:-:") + colour + "\n");
    ASSERT_TRUE(info);
    kds_name e;
    line("A", nullptr, 5, e);
    EXPECT_EQ(mvl_cvtapplyfunc(e, info.get(), 0), 0);
    EXPECT_EQ(props(e), "A:BYLAYER:5");
    EXPECT_NE(log().find("CCF file line 3: Invalid color value in rule: '" + std::string(colour) + "'"),
              std::string::npos);
  }
}

// Inside a run, which looks each combination up once, keeps the layers it found and holds the log
// open, the rules change entities and write the log as they do one entity at a time; each entry
// is in the file as soon as it is written.
TEST_F(ApplyRules, RunAppliesAsSingleEntitiesDo) {
  Info info = read(
      "[General]\nDebug=2\n[Entity]\n"
      "0:*:* = PLAIN_0:-:-\n"
      "A*:*:1 = NEW_*=TEMPLATE:-:-\n"
      "-\n"
      "PLAIN_*:*:* = STD_*=TEMPLATE:-:2\n"
      "*:*:1 = -:DASHED:BYLAYER\n");
  ASSERT_TRUE(info);
  struct Entity {
    const char* layer;
    const char* linetype;
    int color;
    int inBlock;
  };
  const Entity entities[] = {{"0", nullptr, 7, 0}, {"0", nullptr, 7, 0}, {"a1", nullptr, 1, 0},  {"A1", nullptr, 1, 0},
                             {"a1", "DASHED", 1, 0}, {"0", nullptr, 7, 1}, {"B", nullptr, 1, 0},  {"B", nullptr, 3, 0}};
  std::vector<std::string> alone, inRun;
  for (const Entity& n : entities) {
    kds_name e;
    line(n.layer, n.linetype, n.color, e);
    EXPECT_EQ(mvl_cvtapplyfunc(e, info.get(), n.inBlock), 1);
    alone.push_back(props(e));
    ASSERT_EQ(kvdbEntDel(e), RTNORM);
  }
  const std::string aloneLog = log();
  std::filesystem::remove("mvlcnvrt.log");
  // The run makes the derived layers again.
  ASSERT_EQ(kvedCommand(RTSTR, "_.PURGE", RTSTR, "_LA", RTSTR, "NEW_1,STD_0", RTSTR, "_N", RTNONE), RTNORM);
  ASSERT_FALSE(KvRbChain(kvdbTblSearch("LAYER", "STD_0", 0)));
  {
    MvlCvtRun run;
    run.useRules(info.get());
    for (const Entity& n : entities) {
      kds_name e;
      line(n.layer, n.linetype, n.color, e);
      const size_t before = log().size();
      EXPECT_EQ(mvl_cvtapplyfunc(e, info.get(), n.inBlock), 1);
      EXPECT_GT(log().size(), before);
      inRun.push_back(props(e));
    }
  }
  EXPECT_EQ(inRun, alone);
  EXPECT_EQ(log(), aloneLog);
  EXPECT_EQ(alone[1], "STD_0:BYLAYER:2");
  EXPECT_EQ(alone[3], "NEW_1:DASHED:256");
}

TEST_F(ApplyRules, LoadsByNameFromTheSearchPath) {
  std::ofstream("conv.ccf") << "[Entity]\n*:*:*=A:-:-\n";
  Info info(mvl_cvt_load_ccf("conv"), mvl_cvtfree_ccfinfo);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->groups, 1);
  EXPECT_EQ(mvl_cvt_load_ccf("missing"), nullptr);
}

}  // namespace
