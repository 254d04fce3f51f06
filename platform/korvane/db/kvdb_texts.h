// Texts and attributes: TEXT, the attribute definitions and attributes that extend it, MTEXT;
// and the host's text metric.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb_entity.h"

// Text entities: TEXT, and ATTDEF/ATTRIB that extend it.
class KvDbText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbText);
  KVDB_TABLE_FILED
  KvDbText();
  KvDbText(const KvGePoint3d& position, const char* text, double height = 0.0, double rotation = 0.0);
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& p);
  KvGePoint3d alignmentPoint() const;
  Kv::ErrorStatus setAlignmentPoint(const KvGePoint3d& p);
  const char* textString() const;
  Kv::ErrorStatus setTextString(const char* s);
  double height() const;
  Kv::ErrorStatus setHeight(double h);
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  double widthFactor() const;
  Kv::ErrorStatus setWidthFactor(double w);
  double oblique() const;
  Kv::ErrorStatus setOblique(double angle);  // 51, within a quarter turn either way
  const char* textStyleName() const;  // group 7, "Standard" when unset
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(const char* name);
  Kv::ErrorStatus setTextStyle(KvDbObjectId styleId);
  int16_t horizontalMode() const;  // 72
  int16_t verticalMode() const;    // 73 (74 for attribute definitions in files)
  Kv::ErrorStatus setHorizontalMode(int16_t m);
  Kv::ErrorStatus setVerticalMode(int16_t m);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  double thickness() const;
  Kv::ErrorStatus setThickness(double t);  // 39
  // The generation flags (71): bit 2 mirrored in x (backwards), bit 4 in y (upside down).
  bool isMirroredInX() const;
  bool isMirroredInY() const;
  Kv::ErrorStatus mirrorInX(bool on);
  Kv::ErrorStatus mirrorInY(bool on);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN
  KVDB_OUTLINED
};

class KvDbAttributeDefinition : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttributeDefinition);
  KVDB_TABLE_FILED
  KvDbAttributeDefinition();
  const char* tag() const;
  Kv::ErrorStatus setTag(const char* tag);
  const char* prompt() const;
  Kv::ErrorStatus setPrompt(const char* p);
  int16_t attributeFlags() const;  // 1 invisible, 2 constant, 4 verify, 8 preset
  bool isInvisible() const { return attributeFlags() & 1; }
  bool isConstant() const { return attributeFlags() & 2; }
  bool isVerifiable() const { return attributeFlags() & 4; }
  bool isPreset() const { return attributeFlags() & 8; }
  Kv::ErrorStatus setAttributeFlags(int16_t flags);
  int16_t fieldLength() const;
};

class KvDbAttribute : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttribute);
  KVDB_TABLE_FILED
  KvDbAttribute();
  const char* tag() const;
  Kv::ErrorStatus setTag(const char* tag);
  int16_t attributeFlags() const;
  bool isInvisible() const { return attributeFlags() & 1; }
  bool isConstant() const { return attributeFlags() & 2; }
  Kv::ErrorStatus setAttributeFlags(int16_t flags);
  // Takes tag, flags, text, style, height, ... from a definition, transformed by the block
  // reference's transform.
  Kv::ErrorStatus setAttributeFromBlock(const KvDbAttributeDefinition* def, const KvGeMatrix3d& blockXform);
};

class KvDbMText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMText);
  KVDB_TABLE_FILED
  KvDbMText();
  KvGePoint3d location() const;
  Kv::ErrorStatus setLocation(const KvGePoint3d& p);
  // The whole text (the 3 chunks and the final 1 group joined).
  std::string contents() const;
  Kv::ErrorStatus setContents(const char* text);
  double textHeight() const;
  Kv::ErrorStatus setTextHeight(double h);
  double width() const;
  Kv::ErrorStatus setWidth(double w);
  double rotation() const;
  Kv::ErrorStatus setRotation(double r);
  int16_t attachment() const;  // 1..9
  Kv::ErrorStatus setAttachment(int16_t a);
  KvGeVector3d direction() const;
  KvGeVector3d normal() const;
  // Keeps the rotation in the new plane.
  Kv::ErrorStatus setNormal(const KvGeVector3d& n);
  const char* textStyleName() const;
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(KvDbObjectId styleId);
  // 44: the distance of two lines' base lines over 5/3 of the text height (0.25 to 4).
  double lineSpacingFactor() const;
  Kv::ErrorStatus setLineSpacingFactor(double f);
  // 72: 1 left to right, 3 top to bottom, 5 by style.
  int16_t flowDirection() const;
  Kv::ErrorStatus setFlowDirection(int16_t d);
  // The box the contents take by the host's text metric (the style's font and width factor),
  // line by line: the paragraphs ("\P"), broken at blanks to the reference width when one is
  // set (a word wider than it keeps a line of its own). The widest line's width, and the height
  // from the top of the first line to the base line of the last (with the last's descent).
  // Files and entity lists carry them as groups 42 and 43, written from the contents and never
  // read back.
  double actualWidth() const;
  double actualHeight() const;
  // The lines measured so, as the contents give them (formatting codes kept).
  std::vector<std::string> shownLines() const;
  // The corners of the actual box (world): top left, top right, bottom left, bottom right,
  // placed at the location by the attachment, along the text's direction in its plane.
  void getBoundingPoints(std::vector<KvGePoint3d>& points) const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& xform) override;
  KVDB_DRAWN
  KVDB_OUTLINED

 protected:
  Kv::ErrorStatus validateFields() override;

 private:
  // The actual box as last measured, with what it was measured from: the text's groups as they
  // were (groupChanges()) and its style's font and width factor. Measured again when either
  // changed, so that entity lists and files that show the box measure a text once.
  struct Measured {
    uint32_t groupsAt = 0;
    std::string font;
    double widthFactor = 1.0;
    double width = 0, height = 0;
  };
  const Measured& measured() const;
  mutable std::unique_ptr<Measured> m_measured;
};

// The host's text metric (see kvdb_texts.cpp): the box of a text relative to its insertion
// point, in the text's own frame (rotation not applied), from lower left lo to upper right hi.
// fontFile is the text style's font (group 3), generation its flags (group 71).
void kvdbTextBox(const char* text, double height, double widthFactor, const char* fontFile, int generation,
                 double lo[3], double hi[3]);
