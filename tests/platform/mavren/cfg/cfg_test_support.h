// Shared by the configuration tests: a schema excerpt of the main module's table, a temporary
// configuration directory, and a measurement source the tests switch.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvane/rx/host_output.h"
#include "mavren/cfg/mvl_cfg.h"

// An excerpt of the main module's schema table, lines as the table writes them (irregular
// indentation, blanks in names, doubled quotes, trailing comments).
inline const char* const kMvlTable[] = {
    ";(mvlmsg mvlcfg 500)",
    "[BOM Migration]=dwg=0 del=0",
    ";(mvlmsg mvlcfg 501)",
    "   Show Dialog [MvlCfgBool]= 1 dwg=0 del=0",
    "[]",
    "[Browser]=dwg=0 del=0",
    " Synchronization [MvlCfgShort]= 1 dwg=0 del=0",
    " Toolbar Sync [MvlCfgShort]= 1 dwg=0 del=0",
    " OldSession [MvlCfgShort]= 0 dwg=0 del=0",
    "[]",
    "[CLine]= dwg=0 del=0 hard=1",
    "  CLineSep [MvlCfgString]= \"|\" dwg=0 del=0 hard=1",
    "[]",
    "[ZOR]= del=0 edit=0",
    "  [ObjectSelection]= del=0 edit=0",
    "    SelectDynamic [MvlCfgBool]= 1 del=0",
    "    SelectTips [MvlCfgBool]= 1 del=0",
    "   [];(mvlmsg mvlcfg 977)",
    "  [DrawingManager]= dwg=0 del=0",
    "  OrientationStyle [MvlCfgShort]= 0 dwg=0 del=0",
    "  []",
    " RecentValuesToDisplay [MvlCfgShort]= 7 del=0",
    "  Enable Structure [MvlCfgShort]= 1 dwg=0 del=0",
    "  Selection Mode [MvlCfgShort]= 0 dwg=0 del=0",
    "[]",
    "[Dialog]= dwg=0 del=0",
    "  3DMedium [MvlCfgShort]= 253 dwg=0 del=0",
    "  DclColBG [MvlCfgShort]= -15 dwg=0 del=0",
    "  [3DRemap]= dwg=0 del=0",
    "    7 [MvlCfgShort]= -18 dwg=0 del=0",
    "  []",
    "[]",
    "[DimSet]= dwg=0 del=0 hard=1",
    "  TolHi [MvlCfgString]= \"\" dwg=0 del=0",
    "  [Fits]= dwg=0 del=0",
    "    [FitGBoth]= dwg=0",
    R"~(      TolStr [MvlCfgString]= "{\H0.7x;$2\S $T^ $X;} " dwg=0 admin=1)~",
    "      DIMTOLJ [MvlCfgShort]= 1 dwg=0",
    "    []",
    "  []",
    "  [M]= dwg=0 del=0 hard=1",
    R"~(    DevList [MvlCfgString]= "+5,+2,+1,+0.5,+0.2,+0.1,+0.05,+0.02,+0.01,+0.005,+0.002,+0.001,0,-0.001,-0.002,-0.005,-0.01,-0.02,-0.05,-0.1,-0.2,-0.5,-1,-2,-5" dwg=0 del=0)~",
    "  []",
    "  [I]= dwg=0 del=0 hard=1",
    R"~(    DevList [MvlCfgString]= "+0.5,+0.2,+0.1,+0.05,+0.02,+0.01,+0.005,+0.002,+0.001,+0.0005,+0.0002,+0.0001,0,-0.0001,-0.0002,-0.0005,-0.001,-0.002,-0.005,-0.01,-0.02,-0.05,-0.1,-0.2,-0.5" dwg=0 del=0)~",
    "  []",
    "; Diameter sign",
    "  [SpecialCharacters]= dwg=0 edit=1",
    "    [Diameter]= dwg=0 edit=1",
    "      CharSequence [MvlCfgString]= \"%%c\" dwg=0 edit=1",
    "    []",
    "  []",
    "[]",
    "[Drawing][->MvlCfgReal]= dwg=0 del=0 hard=1",
    "  BaseStd [MvlCfgString]= \"ISO\" dwg=0 del=0 edit=0",
    "  Mvl_Fiso%M [MvlCfgReal]= 1.0 dwg=0 del=0 cfg=0 edit=0 hard=1",
    "  Mvl_Fiso%I [MvlCfgReal]= 0.03937007874016 dwg=0 del=0 cfg=0 edit=0 hard=1",
    "  CLineLen%M [MvlCfgReal]= 100.0 dwg=0 edit=1 del=0",
    "  CLineLen%I [MvlCfgReal]= 4.0 dwg=0 edit=1 del=0",
    "[]",
    "[File Safety]= del=0 edit=0",
    "  Audit Control [MvlCfgShort]= 1 del=0",
    "  Upgrade External Files on SAVE [MvlCfgShort]= 1 del=0",
    "  AutoSAVE Edited External Files [MvlCfgShort]= 0 del=0",
    "[]",
    "[Layer][MvlCfgLaySection]= dwg=0 del=0 hard=1",
    "  [Settings]= dwg=0 del=0 hard=1",
    "    DlgRatioModel [MvlCfgString]= \"40,20,20,20\" dwg=0 del=0 edit=1 hard=1",
    "    LayHidNarrow [MvlCfgBool]= 0 dwg=0 del=0 cfg=1",
    "  []",
    "[]",
    "[Library]= dwg=0 del=0 hard=1",
    " [Usr]= dwg=0 edit=0 del=0 hard=1",
    "  [Library]= dwg=0 del=0 edit=1 hard=1",
    R"~(   Path [MvlCfgPath]= "$lib'\" dwg=0 del=0 edit=1 hard=1)~",
    "  []",
    "  [Formula]= dwg=0 del=0 edit=1 hard=1",
    "   Load [MvlCfgString]= \"mvl,mvlform\" dwg=0 del=0 edit=0 hard=1",
    R"~(   Path [MvlCfgPath]= "$mod'form" dwg=0 del=0 edit=1 hard=1)~",
    "   [Dir]= dwg=0 del=0 edit=1 hard=1",
    "    [Root]= dwg=0 del=0 edit=1 hard=1",
    "     Name [MvlCfgString]= \"(mvlmsg mvlcfg 1211)\" dwg=0 del=0 edit=1 hard=1",
    R"~(     File [MvlCfgFName]= "$mod'form\mvlform2.glf" dwg=0 del=0 edit=1 hard=1)~",
    "    []",
    "   []",
    "  []",
    " []",
    "[]",
    "[MaskEdit]= dwg=0 del=0 edit=0",
    " [DocSize]= dwg=0 del=0 edit=0",
    "  Units [MvlCfgString]= \"mm\" dwg=0 del=0 edit=0",
    "  [M]= dwg=0 del=0 hard=1",
    "   DocHeight [MvlCfgShort]= 29700 dwg=0 del=0 edit=0",
    "  []",
    "  [I]= dwg=0 del=0 hard=1",
    "   DocHeight [MvlCfgShort]= 11000 dwg=0 del=0 edit=0",
    "  []",
    " []",
    " [SnapSize]= dwg=0 del=0 edit=0",
    "  X%M [MvlCfgShort]= 100 dwg=0 del=0 edit=0",
    "  X%I [MvlCfgShort]= 125 dwg=0 del=0 edit=0",
    " []",
    "[]",
    "[OSWiz]= dwg=0 del=0 hard=1",
    "  CardNum [MvlCfgShort]= 1 dwg=0 del=0 edit=0",
    "  OSModedef [MvlCfgShort]= 1 dwg=0 del=0",
    "  UseFilter [MvlCfgBool]= 1 dwg=0 del=0",
    "  [OSWiz1]= dwg=0 del=0",
    "    Osmode [MvlCfgReal]= 39.0 dwg=0 del=0",
    "    PolarAddAng [MvlCfgString]= \"\" dwg=0 del=0",
    "    [PolarDist]= dwg=0 del=0",
    "      M [MvlCfgReal]= 10.0 dwg=0 del=0",
    "      I [MvlCfgReal]= 0.4 dwg=0 del=0",
    "    []",
    "  []",
    "[]",
    "[Paths][->MvlCfgPath]= dwg=0 del=0",
    "  AdmCfgPath [MvlCfgFName]= \"\" dwg=0 del=0 cfg=0 edit=0",
    "  MavrenPath [MvlCfgPath]= \"\" dwg=0 del=0 cfg=0 edit=0",
    R"~(  ModPath [MvlCfgPath]= "$mavren'mvl\" dwg=0 del=0 cfg=0 edit=0)~",
    R"~(  DwgPath [MvlCfgPath]= "$mod'dwg\" dwg=0 del=0 cfg=0 edit=0)~",
    R"~(  DwgMask [MvlCfgPath]= "$dwg'msk\" dwg=0 del=0 cfg=1 edit=0)~",
    R"~(  LibPath [MvlCfgPath]= "$mod'lib\" dwg=0 del=0 edit=0)~",
    R"~(  MenuPath [MvlCfgPath]= "$mavren'" dwg=0 cfg=1 edit=0)~",
    R"~(  TempPath [MvlCfgPath]= ".\" dwg=0 del=0 cfg=0 edit=0)~",
    "[]",
    "[System]= dwg=0 del=0 hard=1",
    "  ConvertDxf [MvlCfgBool]= 1 dwg=0 del=0 edit=1",
    "  Editor [MvlCfgFName]= \"NOTEPAD\" dwg=0 del=0 edit=1",
    ";(mvlmsg mvlcfg 308)",
    " shortcfg[MvlCfgBool]= 1 dwg=0 del=1 edit=1;(mvlmsg mvlcfg 309)",
    "  TranslateOldAscii [MvlCfgBool]= 1 dwg=0 del=0 edit=1",
    "  Version [MvlCfgString]= \"15.00\" dwg=0 del=0 edit=0",
    "[]",
    "[Title]= dwg=0 del=0 hard=1",
    "  ScaleList%M [MvlCfgString]= \"1:1000,1:500,1:200,1:100,1:50,1:20,1:10,1:5,1:2,1:1,2:1,5:1,10:1,20:1,50:1,100:1,200:1,500:1,1000:1\" dwg=0 del=0",
    R"~(  ScaleList%I [MvlCfgString]= "1:1000,1:500,1:200,1:100,1:50,1:20,1:10,1:5,1:4,1:2,1:1,2:1,4:1,5:1,10:1,20:1,50:1,100:1,200:1,500:1,1000:1,1/128""=1'0"",1/64""=1'0"",1/32""=1'0"",1/16""=1'0"",3/32""=1'0"",1/8""=1'0"",3/16""=1'0"",1/4""=1'0"",3/8""=1'0"",1/2""=1'0"",3/4""=1'0"",1""=1'0"",3""=1'0"",6""=1'0"",1'0""=1'0""" dwg=0 del=0)~",
    "  MText [MvlCfgBool]= 0 dwg=0 del=0",
    "[]",
    "[Tools]= dwg=0 del=0 hard=1",
    "  [Trans]= dwg=0 del=0 hard=1",
    "    Onlinetranslation [MvlCfgBool]= 1 dwg=0 del=0 edit=1",
    R"~(    userpath [MvlCfgPath]= "$mavren'translator\" dwg=0 del=1 edit=1)~",
    "    attprompts [MvlCfgBool]= 1 dwg=0 del=1 edit=1",
    "  []",
    "[]",
    "[User]= dwg=0 del=0",
    "  UserName [MvlCfgString]= \"\" dwg=0 del=0",
    "[]",
    "[]",
    nullptr,
};

// The inch variant of the title scale list, as it reads.
inline const char* kScaleListInch =
    "1:1000,1:500,1:200,1:100,1:50,1:20,1:10,1:5,1:4,1:2,1:1,2:1,4:1,5:1,10:1,20:1,50:1,100:1,200:1,500:1,"
    "1000:1,1/128\"=1'0\",1/64\"=1'0\",1/32\"=1'0\",1/16\"=1'0\",3/32\"=1'0\",1/8\"=1'0\",3/16\"=1'0\","
    "1/4\"=1'0\",3/8\"=1'0\",1/2\"=1'0\",3/4\"=1'0\",1\"=1'0\",3\"=1'0\",6\"=1'0\",1'0\"=1'0\"";

// Inline, so that each source file including this header works on one and the same variable; a
// static one would let a test switch a copy that the callback in another file never reads.
inline int g_measurement = 1;
// Reads the variable at each call, so a test switches the measurement by assigning g_measurement,
// without registering the callback again. It is a plain function because its address is handed to
// mvl_cfg_set_measurement.
inline int testMeasurement() { return g_measurement; }

// A registered "mvl" over a fresh configuration directory; everything is ended afterwards.
class CfgTest : public ::testing::Test {
 protected:
  // Brings the configuration to a known state before a test registers anything: directory,
  // measurement source, no drawing store, default properties. Registration is left to start() or
  // to the test itself, so a test can still change these settings first.
  void SetUp() override {
    // A writable array, not a pointer to a literal: mkdtemp replaces the six X in place with the
    // characters that make the name unique. That also keeps tests running in parallel out of each
    // other's files.
    char tmpl[] = "/tmp/korv_cfg_XXXXXX";
    // On failure this leaves SetUp at once. GoogleTest then skips the test's body but still runs
    // TearDown.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    // The text belongs to m_dir, which outlives TearDown, where the directory is set back to null.
    // A test that assigns m_dir in between would invalidate the pointer passed here.
    mvl_cfg_set_dir(m_dir.c_str());
    // The variable outlives the fixture, so a value switched by one test would otherwise carry
    // over into the next one.
    g_measurement = 1;
    mvl_cfg_set_measurement(testMeasurement);
    mvl_cfg_set_dwgstore(nullptr);
    mvl_cfgproperties(MVLCFG_PROP_DEFAULT, 0xFFFF);
    mvl_cfgupd(0);
  }
  // Undoes SetUp and start() in reverse: the applications end first, while their directory and
  // callbacks are still set, then the settings are cleared, and the files go last. Keep this
  // order, so that nothing the ending of an application may still read or write has already been
  // taken away.
  void TearDown() override {
    // Both names are ended whether or not the test registered them; the results are ignored for
    // that reason. A test that registers an application under a third name has to end it itself.
    mvl_cfgapp_term("mvl");
    mvl_cfgapp_term("tst");
    mvl_cfg_set_dwgstore(nullptr);
    mvl_cfg_set_measurement(nullptr);
    mvl_cfg_set_dir(nullptr);
    // Removes the directory with everything written into it, so a test must read the files it
    // wants to check before it returns.
    std::filesystem::remove_all(m_dir);
  }
  // Registers and initialises the excerpt as "mvl".
  void start() {
    // Registration comes before initialisation, which finds the application by its name alone. The
    // table is passed without a length; the nullptr entry closes it and must stay last. A failed
    // ASSERT leaves only start(), not the calling test, so a test that cannot go on without the
    // schema has to check HasFatalFailure().
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kMvlTable), 1);
    ASSERT_EQ(mvl_cfgapp_init("mvl"), 1);
  }
  // Copies the value into a string of its own, so the result does not depend on how long the
  // configuration keeps its storage. An entry that holds an empty text gives "", which stays
  // distinct from the marker for an entry that was not found. The pointer is untyped: ask only for
  // entries stored as text.
  static std::string text(const char* path) {
    void* v = mvl_cfgget(nullptr, path);
    return v ? static_cast<const char*>(v) : "<missing>";
  }
  // For entries stored as 16-bit numbers only, as the cast is not checked. The excerpt's largest
  // short, 29700 for DocHeight, still fits below 32767. None of its shorts is -9999, so that
  // result means the path was not found.
  static int16_t shortValue(const char* path) {
    void* v = mvl_cfgget(nullptr, path);
    return v ? *static_cast<int16_t*>(v) : int16_t(-9999);
  }
  // For entries stored as doubles only: on a 16-bit value the cast would read eight bytes where
  // two are stored. -9999.0 stands for a missing path and matches no real number in the excerpt.
  static double real(const char* path) {
    void* v = mvl_cfgget(nullptr, path);
    return v ? *static_cast<double*>(v) : -9999.0;
  }
  // Reads in binary mode so that line ends reach the test exactly as written. A file that cannot
  // be opened gives the same empty string as an empty file; a test that must tell them apart has
  // to check for the file's existence.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Full path of the test's directory without a trailing slash, so a file name is appended with
  // its own "/". TearDown deletes whatever this names.
  std::string m_dir;
};
