/*
 * Feeds DCL text and small files to the reader and checks what comes back: tile trees with
 * prototypes and standard rows resolved, inherited attributes, error reports with file and line,
 * and includes. Trees are compared as one-line strings that shape() builds, so a mismatch shows
 * the whole tree at once. The good and bad inputs sit in tables that a loop runs, each case with a
 * new KvDclFile and KvDclError, so nothing carries over from the case before.
 */
#include "korvane/ui/dcl_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The tiles of a tree as one line: kind[key=..](children), for comparing whole trees.
std::string shape(const KvDclTile& t) {
  std::string s = t.kind;
  // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
  // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
  if (const std::string* key = t.attr("key")) s.append("[").append(*key).append("]");
  // A tile without children gets no parentheses, so a bare spacer prints as "spacer" and a row of
  // two keyed buttons as "row(button[a] button[b])".
  if (!t.children.empty()) {
    s += "(";
    for (size_t i = 0; i < t.children.size(); ++i) s.append(i ? " " : "").append(shape(t.children[i]));
    s += ")";
  }
  return s;
}

struct DefinitionCase {
  const char* name;
  const char* text;
  const char* dialog;
  const char* shape;
};

TEST(DclReader, DefinitionsResolveToTileTrees) {
  // The expected kinds are the basic ones, not the names written: ": mybtn" comes out as button.
  // In the hiding case the file's own ok_button, keyed "mine", does not reach into the standard
  // ok_only row, which still holds the button keyed "accept".
  const DefinitionCase cases[] = {
      {"plain tiles and a standard row", "d : dialog { label = \"T\"; : edit_box { key = \"e\"; } ok_cancel; }", "d",
       "dialog(edit_box[e] column(row(button[accept] button[cancel])))"},
      {"prototype defined after its use", "d : dialog { : mybtn { key = \"b2\"; } }\nmybtn : button { key = \"b1\"; }", "d",
       "dialog(button[b2])"},
      {"a prototype's tiles come before the tile's own", "p : column { : text { key = \"t\"; } }\nd : dialog { : p { : toggle { key = \"x\"; } } }",
       "d", "dialog(column(text[t] toggle[x]))"},
      {"nested rows and columns, comments", "// c\nd : dialog { /* a\n b */ : row { : column { : image_button { key = \"i\"; } } spacer_1; } }", "d",
       "dialog(row(column(image_button[i]) spacer))"},
      {"a file's definition hides the base one", "ok_button : button { key = \"mine\"; }\nd : dialog { ok_only; }", "d",
       "dialog(column(button[accept]))"},
      {"errtile and the standard rows", "d : dialog { ok_cancel_help_errtile; }", "d",
       "dialog(column(column(row(button[accept] button[cancel] button[help])) text[error]))"},
  };
  for (const DefinitionCase& c : cases) {
    KvDclFile f;
    KvDclError e;
    ASSERT_TRUE(kvDclReadText(c.text, "t.dcl", f, e)) << c.name << ": " << e.text();
    // Checked first because at() on the next line throws when the name is absent.
    ASSERT_TRUE(f.definitions.count(c.dialog)) << c.name;
    EXPECT_EQ(shape(f.definitions.at(c.dialog)), c.shape) << c.name;
  }
}

TEST(DclReader, AttributesInheritAndOverride) {
  KvDclFile f;
  KvDclError e;
  const char* text =
      "big : button { width = 20; label = \"Big\"; }\n"
      "d : dialog { label = \"Say \\\"hi\\\"\\\\n\"; : big { label = \"Mine\"; key = \"k\"; height = 1.5; fixed_width = true; } }";
  ASSERT_TRUE(kvDclReadText(text, "t.dcl", f, e)) << e.text();
  const KvDclTile& d = f.definitions.at("d");
  // Reading undoes one level of DCL escapes: backslash-quote becomes a quote and a double
  // backslash a single one. The label therefore ends in a backslash and the letter n, not in a
  // line break.
  EXPECT_EQ(*d.attr("label"), "Say \"hi\"\\n");
  const KvDclTile& b = d.children.at(0);
  // Values are held as text, so numbers and true are compared as they were written; width comes
  // from "big", as the tile sets none itself.
  EXPECT_EQ(*b.attr("width"), "20");
  EXPECT_EQ(*b.attr("label"), "Mine");
  EXPECT_EQ(*b.attr("height"), "1.5");
  EXPECT_EQ(*b.attr("fixed_width"), "true");
  // The base definition it came from is not changed by the override.
  EXPECT_EQ(*f.definitions.at("big").attr("label"), "Big");
}

// A line of 0 means the case does not check the line; says need only occur somewhere in the error
// text.
struct MalformedCase {
  const char* text;
  int line;
  const char* says;
};

TEST(DclReader, MalformedInputNamesTheLineAndLoadsNothing) {
  const MalformedCase cases[] = {
      {"d : dialog {\n label = \"x\"\n}", 3, "expected ';'"},
      {"d : dialog {\n : row {\n", 2, "not closed"},
      {"d : dialog { label = \"open\n; }", 1, "not closed"},
      {"d : dialog {}\n/* never closed", 2, "comment"},
      {"d : dialog {}\n\nd : dialog {}", 3, "defined twice"},
      {"d : dialog {\n : nothing_known { }\n}", 2, "unknown prototype 'nothing_known'"},
      {"a : b {}\nb : a {}", 1, "derives from itself"},
      {"d : dialog { label = ; }", 1, "needs a value"},
      {"d dialog {}", 1, "expected ':'"},
      {"d : dialog { # }", 1, "unexpected character"},
      {"@inclde \"x\"", 1, "unknown directive"},
      {"@include \"no-such-file.dcl\"", 1, "cannot read the included file"},
      {"button : tile {}", 1, "kind of tile"},
      {"\"x\" : dialog {}", 1, "must start with a name"},
      {"a0 : column { : text {} : text {} }\na1 : column { a0; a0; }\na2 : column { a1; a1; }\na3 : column { a2; a2; }\n"
       "a4 : column { a3; a3; }\na5 : column { a4; a4; }\na6 : column { a5; a5; }\na7 : column { a6; a6; }\na8 : column { a7; a7; }\n"
       "a9 : column { a8; a8; }\nb0 : column { a9; a9; }\nb1 : column { b0; b0; }\nb2 : column { b1; b1; }\nb3 : column { b2; b2; }",
       0, "too many tiles"},
  };
  for (const MalformedCase& c : cases) {
    KvDclFile f;
    // A marker that must survive the failed read, showing that the caller's object is left as it
    // was.
    f.path = "kept";
    KvDclError e;
    EXPECT_FALSE(kvDclReadText(c.text, "bad.dcl", f, e)) << c.text;
    EXPECT_EQ(f.path, "kept") << c.text;
    EXPECT_TRUE(f.definitions.empty()) << c.text;
    EXPECT_EQ(e.file, "bad.dcl") << c.text;
    if (c.line) {
      EXPECT_EQ(e.line, c.line) << c.text << ": " << e.text();
    }
    EXPECT_NE(e.text().find(c.says), std::string::npos) << e.text();
  }
  // None of the 500 rows is closed, so the depth message shows that the reader stops on the way
  // down, before it meets the end of the text.
  std::string deep = "d : dialog {";
  for (int i = 0; i < 500; ++i) deep += ": row {";
  KvDclFile f;
  KvDclError e;
  EXPECT_FALSE(kvDclReadText(deep, "deep.dcl", f, e));
  EXPECT_NE(e.message.find("nested too deeply"), std::string::npos);
}

TEST(DclReader, IncludesBesideTheFileInTheHostCodePage) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("korv-dcl-" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  // The literal is split before "e" because a hex escape takes in as many hex digits as follow,
  // and e is one. The include path is relative to sub/, where this file lies, so it leads back to
  // main.dcl.
  std::ofstream(dir / "sub" / "common.dcl") << "// shared\nmybtn : button { label = \"Gr\xF6\xDF" "e\"; }\n@include \"../main.dcl\"\n";
  std::ofstream(dir / "main.dcl") << "@include \"sub/common.dcl\";\nd : dialog { : mybtn { key = \"b\"; } }\n";
  std::ofstream(dir / "broken.dcl") << "@include \"sub/common.dcl\"\n@include \"bad.dcl\"\n";
  std::ofstream(dir / "bad.dcl") << "x : row {\n\n  label = 3\n}\n";
  KvDclFile f;
  KvDclError e;
  ASSERT_TRUE(kvDclReadFile((dir / "main.dcl").string(), f, e)) << e.text();
  // Read as Windows-1252, held as UTF-8; the include that comes back to main.dcl is read once.
  EXPECT_EQ(*f.definitions.at("d").children.at(0).attr("label"), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_FALSE(kvDclReadFile((dir / "broken.dcl").string(), f, e));
  EXPECT_EQ(e.file, (dir / "bad.dcl").string());
  EXPECT_EQ(e.line, 4);
  EXPECT_FALSE(kvDclReadFile((dir / "none.dcl").string(), f, e));
  fs::remove_all(dir);
}

}  // namespace
