/*
 * Translates between the host's properties record and a client's data set by way of one table of
 * names, group codes and write permission. Both directions open the record in the same way and get
 * its data as a resbuf chain. Reading walks the chain and looks each group up in the table;
 * writing walks the set, looks each name up, changes the chain and hands it back to the record. A
 * method that got the record open has to close it before it returns.
 */
#include "korvm/pdm/pdm_dwg_props.h"

#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb_date.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_summary_info.h"
#include "korvm/base/rb_list.h"
#include "win/kvwin_time.h"

namespace {

struct StandardProperty {
  const char* name;
  int group;
  bool writable;  // texts only; the dates are the host's
};

constexpr StandardProperty kProperties[] = {
    {"QR_DESCRIPTION", 2, true},   {"QR_SUBJECT", 3, true},         {"QR_CREATED_BY", 4, true},
    {"QR_NOTE", 6, true},          {"QR_FILTER", 7, true},          {"QR_LAST_SAVED_BY", 8, true},
    {"QR_REVISION_NO", 9, true},   {"QR_CREATION_DATE", 41, false}, {"QR_LAST_SAVED", 42, false},
};

const StandardProperty* propertyOfGroup(int group) {
  for (const StandardProperty& p : kProperties)
    if (p.group == group) return &p;
  return nullptr;
}

// Compares the whole name, case included. QR_CREATION_DATE has writable false, so it gives null
// here although readInto delivers it.
const StandardProperty* writableProperty(const MvString& name) {
  for (const StandardProperty& p : kProperties)
    if (p.writable && name.str() == p.name) return &p;
  return nullptr;
}

// The record, opened for read, with its data; false when there is none or it is not of the
// host's layout.
bool openRecord(KvNvUtilDictionary& props, KvDbXrecord*& record, KvRbChain& chain) {
  // On true the record stays open for read and the caller must close it; on false it is closed and
  // null again.
  record = nullptr;
  KvDbObjectId id;
  if (!props.dictionaryId(id, false) || id.isNull()) return false;
  if (kvdbOpenObject(record, id, KvDb::kForRead) != Kv::eOk) return false;
  chain.reset(record->rbChain());
  if (chain && kvdbIsSummaryInfoChain(chain.get())) return true;
  record->close();
  record = nullptr;
  return false;
}

}  // namespace

KvNvPDMDwgProps::KvNvPDMDwgProps(KvDbDatabase* database) : KvNvUtilDictionary(database, "DWGPROPS") {}

KvNvPDMDwgProps::~KvNvPDMDwgProps() = default;

bool KvNvPDMDwgProps::isStandardName(const MvString& name) { return writableProperty(name) != nullptr; }

MvString KvNvPDMDwgProps::dateText(double julianDate) {
  const KvDbDate date(julianDate);
  if (!date.isValid()) return MvString();
  const SYSTEMTIME t{static_cast<uint16_t>(date.year()), static_cast<uint16_t>(date.month()), 0,
                     static_cast<uint16_t>(date.day()),  static_cast<uint16_t>(date.hour()),  static_cast<uint16_t>(date.minute()),
                     static_cast<uint16_t>(date.second()), 0};
  char day[128] = "", time[64] = "";
  // Either formatter answers 0 on failure, and then no half text is handed out.
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, day, sizeof day)) return MvString();
  if (!GetTimeFormatA(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &t, nullptr, time, sizeof time)) return MvString();
  return MvString(day) + " " + time;
}

bool KvNvPDMDwgProps::readInto(KvNvPDMDataSet* set) {
  if (!set) return false;
  KvDbXrecord* record = nullptr;
  KvRbChain chain;
  if (!openRecord(*this, record, chain)) return false;
  for (const resbuf* rb = chain.get(); rb; rb = rb->next) {
    const StandardProperty* p = propertyOfGroup(rb->restype);
    if (!p) continue;
    // Groups 41 and 42 hold reals. An invalid date gives an empty text, which is still set.
    const MvString text = p->writable ? MvString(rb->resval.str) : dateText(rb->resval.real);
    KvNvPDMValue value{};
    value.type = kKvNvPDMString;
    // The value only points into text, so text has to live until set returns.
    value.value.str = const_cast<char*>(text.c_str());
    set->set(p->name, value);
  }
  record->close();
  return true;
}

bool KvNvPDMDwgProps::writeFrom(KvNvPDMDataSet* set) {
  if (!set) return false;
  KvDbXrecord* record = nullptr;
  KvRbChain chain;
  if (!openRecord(*this, record, chain)) return false;
  bool changed = false;
  MvString name;
  KvNvPDMValue value{};
  for (int32_t i = 0; i < set->count() && set->item(i, name, value); ++i) {
    // Values of another type and names outside the table are passed over without failing the call.
    const StandardProperty* p = value.type == kKvNvPDMString ? writableProperty(name) : nullptr;
    resbuf* node = p ? mvl_entassoc(p->group, chain.get()) : nullptr;
    if (!node) continue;
    const char* wanted = value.value.str ? value.value.str : "";
    if (node->resval.str && std::strcmp(node->resval.str, wanted) == 0) continue;
    // Copied before the old text is freed, so that the node keeps a valid text when memory runs
    // out.
    char* copy = strdup(wanted);
    if (!copy) continue;
    std::free(node->resval.str);
    node->resval.str = copy;
    changed = true;
  }
  // With QR_NOTE "B" against "A" in group 6, changed is true and the read access must first be
  // upgraded; equal texts skip both calls.
  bool written = !changed || (record->upgradeOpen() == Kv::eOk && record->setFromRbChain(chain.get()) == Kv::eOk);
  record->close();
  return written;
}
