// The drawing's summary information: the descriptive texts, the creation and last-saved dates
// and the custom entries (name, text) of a drawing. The host keeps them in the extension record
// "DWGPROPS" of the named-object dictionary, so that they are saved with the drawing and other
// programs read them. The record's layout:
//
//   1   "DWGPROPS COOKIE"          marks the layout; the first node
//   2-9 the standard texts         2 title, 3 subject, 4 author, 6 comments, 7 keywords,
//                                  8 last saved by, 9 revision number (5 is a handle's code
//                                  and is not used)
//   41  the creation date          a Julian date (local time), a real
//   42  the last-saved date        as 41
//   300 name, 301 text             one pair per custom entry, in order
//
// Each group is at most once, except the pairs. A record of another layout (another marker,
// other groups, a node of the wrong kind, a name without its text) is foreign: it reads as no
// information and is never written over.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/kv/kv_status.h"

class KvDbDatabase;

class KvDbDatabaseSummaryInfo {
 public:
  static constexpr int kFirstText = 2;
  static constexpr int kLastText = 9;

  explicit KvDbDatabaseSummaryInfo(KvDbDatabase* database) : m_database(database) {}

  KvDbDatabase* database() const { return m_database; }

  // Whether a group holds a standard text (2 to 9 without 5).
  static bool isTextGroup(int group) { return group >= kFirstText && group <= kLastText && group != 5; }

  // A standard text by its group; null when the record has no such group.
  const char* text(int group) const;
  // Sets a standard text the record has or will have (a new record has all seven).
  Kv::ErrorStatus setText(int group, const char* text);

  int numCustomInfo() const { return static_cast<int>(m_custom.size()); }
  // The entry's name and text as heap copies (released with free, the heap every module shares);
  // eInvalidIndex outside 0 to count - 1, eOutOfMemory.
  Kv::ErrorStatus getCustomSummaryInfo(int index, char*& name, char*& text) const;
  // Sets the text of the entry of that name (names compare exactly), adding the entry at the end
  // when there is none. eInvalidInput for a null text or a name that is empty, not UTF-8 or holds
  // a control character.
  Kv::ErrorStatus setCustomSummaryInfo(const char* name, const char* text);

  // The dates as Julian dates; 0 when the record has none.
  double creationDate() const { return m_created.value_or(0.0); }
  double lastSavedDate() const { return m_saved.value_or(0.0); }

  // True when the drawing's "DWGPROPS" is of another layout (kvdbPutSummaryInfo refuses it).
  bool isForeign() const { return m_foreign; }

  // Reads a record's data; false (nothing kept) for a foreign layout.
  bool fromChain(const resbuf* chain);
  // The record's data; null when memory runs out.
  resbuf* toChain() const;

 private:
  KvDbDatabase* m_database;
  std::optional<std::string> m_texts[kLastText - kFirstText + 1];
  std::optional<double> m_created, m_saved;
  std::vector<std::pair<std::string, std::string>> m_custom;
  bool m_foreign = false;

  friend Kv::ErrorStatus kvdbGetSummaryInfo(KvDbDatabase*, KvDbDatabaseSummaryInfo*&);
};

// True when a "DWGPROPS" record's data is of the layout above.
bool kvdbIsSummaryInfoChain(const resbuf* chain);

// The drawing's summary information (the caller deletes it): from its "DWGPROPS" record, or
// empty, with all seven texts empty and both dates now, when there is none. eNullObjectPointer without a
// database; eOutOfMemory.
Kv::ErrorStatus kvdbGetSummaryInfo(KvDbDatabase* database, KvDbDatabaseSummaryInfo*& info);
// Writes the information into its database's "DWGPROPS" record, making the record when it is
// missing; a record that already holds the same data is left as it is. eInvalidInput for a
// foreign record; the statuses of the dictionary and the record otherwise.
Kv::ErrorStatus kvdbPutSummaryInfo(const KvDbDatabaseSummaryInfo* info);
