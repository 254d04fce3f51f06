// The drawing's standard properties as the client sees them: the texts and dates of the host's
// "DWGPROPS" record under fixed names beginning with "QR_", read into and written from data sets.
#pragma once

#include "korvm/base/sysvar_holder.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMDwgProps : public KvNvUtilDictionary {
 public:
  explicit KvNvPDMDwgProps(KvDbDatabase* database);
  ~KvNvPDMDwgProps() override;

  // Sets every standard property the record holds into the set, the dates as texts. False when
  // there is no set or no record, or the record is not of the host's layout.
  bool readInto(KvNvPDMDataSet* set);
  // Writes the set's texts of the seven writable names into the groups the record has (a group
  // it lacks is not added); the record is written only when a text differs. False as readInto.
  bool writeFrom(KvNvPDMDataSet* set);
  // One of the seven writable names (the dates are not).
  static bool isStandardName(const MvString& name);
  // A Julian date as the user's long date, a blank and the time.
  static MvString dateText(double julianDate);
};
