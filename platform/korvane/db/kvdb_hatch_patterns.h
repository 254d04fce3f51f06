// Hatch pattern files (".pat"): named patterns, each a list of line families.
//
//   ; a comment
//   *NAME, an optional description
//   angle, x, y, dx, dy [, dash, ...]
//
// A definition line gives the angle of its lines (degrees), a point one of them runs through,
// and the step from one line to the next in the line's own frame (dx along it, dy across); the
// dashes that follow repeat along each line, a positive length drawn, a negative one left out,
// 0 a dot. Blank lines, CRLF line ends and lines of any length are read; names are upper-cased.
#pragma once

#include <string>
#include <vector>

#include "korvane/ge/kvge.h"

struct KvDbPatternLine {
  double angle = 0;  // degrees
  KvGePoint2d base;
  KvGeVector2d offset;  // along and across the line
  std::vector<double> dashes;
};

struct KvDbPattern {
  std::string name;  // upper-case
  std::string description;
  std::vector<KvDbPatternLine> lines;
};

// Reads the patterns of a file's text, in file order. A malformed line (a definition before any
// header, a header without a name, fewer than five numbers, a value that is not a finite
// number, a pattern without definition lines) refuses the whole text: false with why saying
// "FILE:LINE: what", and out unchanged, so that no pattern is ever half read.
bool kvdbReadPatterns(const std::string& text, const std::string& fileName, std::vector<KvDbPattern>& out,
                      std::string* why = nullptr);
// The same for a file; false also when it cannot be read.
bool kvdbReadPatternFile(const std::string& path, std::vector<KvDbPattern>& out, std::string* why = nullptr);

// The host's own pattern file, shipped beside its library ("korvane.pat").
std::string kvdbHostPatternFile();
// Looks a pattern up: predefined ones (type 1) in the host's pattern file, custom ones (type 2)
// in "NAME.pat" found through the host's file search. False with why when the file or the
// pattern is not there or the file does not read.
bool kvdbFindPattern(int patternType, const std::string& name, KvDbPattern& out, std::string* why = nullptr);
