// The reader of dialog definition files (DCL): a file holds definitions, each a name, the
// prototype it derives from and a body of attributes ("name = value;") and tiles (": proto {
// body }", or "proto;" for a tile taken as the prototype defines it); "@include "file";" reads
// another file (a relative name beside the including file); comments are "// ..." and "/* ... */".
//
// A tile inherits everything of its prototype: the prototype's attributes, overridden by its own,
// and the prototype's tiles, followed by its own. The prototypes at the bottom are the kinds the
// host knows (dialog, row, column, text, edit_box, button, ...); above them the host's own base
// definitions give the standard tiles (ok_button, ok_cancel, spacer_1, errtile ...).
//
// A file is read whole or not at all: any error answers false with the file and line of the
// fault, and the caller's file object is left as it was. Files are read in the host's code page
// (SYSCODEPAGE) and held as UTF-8.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct KvDclTile {
  std::string kind;  // the host's kind at the bottom of its prototypes: "button", "row" ...
  std::vector<std::pair<std::string, std::string>> attrs;  // name, value (strings unquoted)
  std::vector<KvDclTile> children;

  // The value of an attribute, or null.
  const std::string* attr(std::string_view name) const;
  void setAttr(const std::string& name, const std::string& value);
};

struct KvDclFile {
  std::string path;
  std::map<std::string, KvDclTile> definitions;  // every definition, resolved, by name
};

struct KvDclError {
  std::string file;
  int line = 0;
  std::string message;
  // "file(line): message"
  std::string text() const;
};

// Reads the file and what it includes. On failure `out` is not touched.
bool kvDclReadFile(const std::string& path, KvDclFile& out, KvDclError& error);
// Reads text already decoded to UTF-8, named `fileName` in errors; includes are looked for beside
// fileName.
bool kvDclReadText(std::string_view text, const std::string& fileName, KvDclFile& out, KvDclError& error);
// The host's base definitions (the standard tiles), resolved.
const KvDclFile& kvDclBaseDefinitions();
// True for the kinds of tile the host knows by itself.
bool kvDclIsKind(std::string_view name);
