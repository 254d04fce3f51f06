// Value fields: integers, reals, texts and file names.
#pragma once

#include <string>

#include "zor/zor_command.h"

// An integer in a range. A default value answers Enter; without one Enter ends the field without
// input (unless option 1 refuses it). Option 2 refuses zero, 4 negative values.
class ZO_Int : public InputField {
 public:
  // eqAssistType: the toolkit's equation assistance (0 none; values are taken as typed).
  ZO_Int(const char* prompt, const char* name, int minValue, int maxValue, int eqAssistType = 0);
  void setDefault(int value);
  void clearDefault() { m_hasDefault = false; }
  // A text that Enter answers as arbitrary input, shown as the default (instead of a value).
  void setDefaultText(const char* text) { m_defaultText = text ? text : ""; }
  int getValue() const { return m_value; }
  int getMin() const { return m_min; }
  int getMax() const { return m_max; }
  int getEqAssistType() const { return m_eqType; }

 protected:
  int start() override;
  std::string shownDefault() const override;
  Taken take(const ZorAnswer& answer) override;
  int enter() override;
  const char* refusal() const override { return m_refusal.c_str(); }

 private:
  int m_min, m_max, m_eqType;
  int m_value = 0;
  bool m_hasDefault = false;
  int m_default = 0;
  std::string m_defaultText;
  std::string m_refusal;
};

// A real number in a range. zeroFlag 1 allows zero, 0 refuses it; option 2 refuses zero too, 4
// negative values. Defaults as ZO_Int.
class ZO_Real : public InputField {
 public:
  ZO_Real(const char* prompt, const char* name, double minValue, double maxValue, int zeroFlag = 1,
          int eqAssistType = 0);
  void setDefault(double value);
  void clearDefault() { m_hasDefault = false; }
  void setDefaultText(const char* text) { m_defaultText = text ? text : ""; }
  double getValue() const { return m_value; }
  double getMin() const { return m_min; }
  double getMax() const { return m_max; }
  int getZeroFlag() const { return m_zeroFlag; }
  int getEqAssistType() const { return m_eqType; }

 protected:
  int start() override;
  std::string shownDefault() const override;
  Taken take(const ZorAnswer& answer) override;
  int enter() override;
  const char* refusal() const override { return m_refusal.c_str(); }

 private:
  double m_min, m_max;
  int m_zeroFlag, m_eqType;
  double m_value = 0;
  bool m_hasDefault = false;
  double m_default = 0;
  std::string m_defaultText;
  std::string m_refusal;
};

// A text of at most size characters (a longer one is cut); with allowSpaces blanks belong to
// it, otherwise a blank ends it. Enter answers the default text, or ends the field without input
// (an empty value) when it has none.
class ZO_String : public InputField {
 public:
  ZO_String(const char* prompt, const char* name, int size, bool allowSpaces);
  void setDefault(const char* text) { m_default = text ? text : ""; }
  const char* getValue() const { return m_value.c_str(); }
  int getSize() const { return m_size; }

 protected:
  int start() override;
  std::string shownDefault() const override { return m_default; }
  bool allowsSpaces() const override { return m_allowSpaces; }
  Taken take(const ZorAnswer& answer) override;
  int enter() override;
  const char* refusal() const override { return "\nRequires a text."; }

 private:
  int m_size;
  bool m_allowSpaces;
  std::string m_default, m_value;
};

// A file name (blanks belong to it). Enter takes the default; with an empty default it ends the
// field without input. File type kDrawing completes a name without extension with the host's
// drawing extension ".dxf"; any other type takes the name as typed.
class ZO_File : public InputField {
 public:
  enum : int { kDrawing = 2 };
  ZO_File(const char* prompt, const char* defaultName, int fileType);
  const char* fileName() const { return m_value.c_str(); }

 protected:
  int start() override;
  std::string shownDefault() const override { return m_default; }
  bool allowsSpaces() const override { return true; }
  Taken take(const ZorAnswer& answer) override;
  int enter() override;
  const char* refusal() const override { return "\nRequires a file name."; }

 private:
  std::string withExtension(std::string name) const;
  std::string m_default, m_value;
  int m_type;
};
