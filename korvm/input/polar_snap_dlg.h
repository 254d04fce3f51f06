// The polar snap dialogs of the object-snap wizard: MvlPolarSnapDlg edits the polar tracking
// settings of a snap settings record (snap on, polar and object snap tracking, the increment
// angle, the polar distance, the measurement options and up to ten additional angles), and
// MvlNewAngleDlg asks one additional angle. Angles show in the drawing's angular units; the
// increment is converted with ANGBASE 0 and ANGDIR counter-clockwise, switched around each
// conversion and given back. The caller makes the module's resources current
// (KvNvResourceScope): templates 194 and 195.
#pragma once

#include <string>
#include <vector>

#include "korvane/ui/kvui_dialog.h"

class MvlPolarSnapDlg : public CKvUiDialog {
 public:
  MvlPolarSnapDlg(int16_t snapMode, int16_t snapType, int16_t autoSnap, int16_t polarMode, double polarAng,
                  const char* polarAddAng, double polarDist, CWnd* parent = nullptr);
  // The seven values, read back after OK.
  int16_t snapMode() const { return m_snapMode; }
  int16_t snapType() const { return m_snapType; }
  int16_t autoSnap() const { return m_autoSnap; }
  int16_t polarMode() const { return m_polarMode; }
  double polarAng() const { return m_polarAng; }
  const std::string& polarAddAng() const { return m_polarAddAng; }
  double polarDist() const { return m_polarDist; }
  // Without restore: saves ANGBASE and ANGDIR and sets them to 0; with it: gives them back.
  // False (with the message naming the variable) when one cannot be set.
  static bool switchAngleBase(bool restore, double& savedBase, int16_t& savedDir);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool PreTranslateKey(int virtualKey) override;

 private:
  void fillAngles(std::vector<double> angles);
  bool distanceValid();
  void newAngle();
  void deleteAngles();
  int16_t m_snapMode, m_snapType, m_autoSnap, m_polarMode;
  double m_polarAng;
  std::string m_polarAddAng;
  double m_polarDist;
};

class MvlNewAngleDlg : public CKvUiDialog {
 public:
  explicit MvlNewAngleDlg(const std::vector<double>& present, CWnd* parent = nullptr);
  // The text entered, after OK.
  const std::string& text() const { return m_text; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const std::vector<double>& m_present;
  std::string m_text;
};
