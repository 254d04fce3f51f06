// The drawing's summary information over its "DWGPROPS" record, the date object and the date and
// time texts of the Windows stand-in.
#include <cstdlib>
#include <filesystem>

#include "db_test_util.h"
#include "korvane/db/kvdb_date.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_summary_info.h"
#include "win/kvwin_time.h"

namespace {

// The caller owns the returned object. EXPECT_EQ marks the test failed but does not stop it, so a
// caller that reads through the pointer can first assert that it is not null.
std::unique_ptr<KvDbDatabaseSummaryInfo> summaryOf(KvDbDatabase* db) {
  KvDbDatabaseSummaryInfo* info = nullptr;
  EXPECT_EQ(kvdbGetSummaryInfo(db, info), Kv::eOk);
  return std::unique_ptr<KvDbDatabaseSummaryInfo>(info);
}

// The "DWGPROPS" record's data, or null.
resbuf* recordData(KvDbDatabase* db) {
  // Both pointers open their objects for read only within this function. A drawing without the
  // record, or an entry that does not open as an xrecord, gives null, so the caller has to test
  // for that.
  KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForRead);
  KvDbObjectId id;
  if (!named || named->getAt("DWGPROPS", id) != Kv::eOk) return nullptr;
  KvDbObjectPointer<KvDbXrecord> record(id, KvDb::kForRead);
  return record ? record->rbChain() : nullptr;
}

// Puts a chain under "DWGPROPS", taking the place of an entry stored by an earlier call. The chain
// stays with the caller, who goes on reading it afterwards. ASSERT_EQ returns from this helper
// alone, not from the test that called it.
void storeRecord(KvDbDatabase* db, const resbuf* data) {
  auto record = std::make_unique<KvDbXrecord>();
  ASSERT_EQ(record->setFromRbChain(data), Kv::eOk);
  KvDbObjectPointer<KvDbDictionary> named(db->namedObjectsDictionaryId(), KvDb::kForWrite);
  KvDbObjectId id;
  ASSERT_EQ(named->setAt("DWGPROPS", record.get(), id), Kv::eOk);
  // Once setAt has succeeded the record belongs to the database, so it is released and closed, not
  // deleted. Until then the unique_ptr frees it on a failed assertion.
  record.release()->close();
}

// Gives an entry as "name=text", or "-" when the index has none, so that one string comparison
// covers both. The two strings come from the call as malloc memory and are freed here.
std::string custom(const KvDbDatabaseSummaryInfo& info, int index) {
  char* name = nullptr;
  char* text = nullptr;
  if (info.getCustomSummaryInfo(index, name, text) != Kv::eOk) return "-";
  std::string out = std::string(name) + "=" + text;
  std::free(name);
  std::free(text);
  return out;
}

}  // namespace

class SummaryInfoTest : public DbTest {};

// A Julian day begins at noon, so a fraction of .5 is midnight and .25 is 18:00. For
// 2461389.9834028, .4834028 of a day past midnight is 41766 seconds, or 11:36:06.
TEST(KvDbDateTest, JulianDatesGiveTheCalendarDateAndTimeAsTheyStand) {
  struct Case {
    double julian;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {2440587.5, 1970, 1, 1, 0, 0, 0},
      {2461389.9834028, 2026, 12, 15, 11, 36, 6},
      {2451604.25, 2000, 2, 29, 18, 0, 0},
      {2451544.5 - 1.0 / 86400 / 3, 2000, 1, 1, 0, 0, 0},  // a third of a second rounds up across midnight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.julian);
    const KvDbDate date(c.julian);
    ASSERT_TRUE(date.isValid());
    EXPECT_EQ(date.year(), c.y);
    EXPECT_EQ(date.month(), c.mo);
    EXPECT_EQ(date.day(), c.d);
    EXPECT_EQ(date.hour(), c.h);
    EXPECT_EQ(date.minute(), c.mi);
    EXPECT_EQ(date.second(), c.s);
    // The way back starts from whole seconds, so it can differ from the input by the part rounded
    // off, a third of a second in the last case. One second is the tolerance.
    EXPECT_NEAR(KvDbDate::julianDate(c.y, c.mo, c.d, c.h, c.mi, c.s), c.julian, 1.0 / 86400);
  }
  for (double bad : {0.0, -1.0, 1e12, std::nan("")}) EXPECT_FALSE(KvDbDate(bad).isValid());
}

TEST(KvWinTimeTest, LongDateAndTimeHaveTheirOneFormat) {
  // The third field, the day of the week, is left 0 (Sunday), yet the text expected below says
  // Tuesday: the weekday must come from the date itself.
  const SYSTEMTIME t{2026, 12, 0, 15, 23, 36, 8, 0};
  char buf[64];
  // The count returned includes the terminating null: 26 characters and one more.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, buf, sizeof buf), 27);
  EXPECT_STREQ(buf, "Tuesday, December 15, 2026");
  EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "12/15/2026");
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &t, nullptr, buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "11:36:08 PM");
  // Hours 12 and 0 both show as 12 and differ only in PM and AM.
  const SYSTEMTIME noon{2026, 1, 0, 1, 12, 5, 0, 0}, midnight{2026, 1, 0, 1, 0, 5, 0, 0};
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &noon, nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "12:05 PM");
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &midnight, nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "12:05:00 AM");
  // The size needed; a buffer too small, a format of the caller's or no calendar date fail.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, nullptr, 0), 27);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, buf, 5), 0);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, "yyyy", buf, sizeof buf), 0);
  // February 30 at hour 25, so the one value serves for both the date and the time call.
  const SYSTEMTIME bad{2026, 2, 0, 30, 25, 0, 0, 0};
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &bad, nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buf, sizeof buf), 0);
}

TEST_F(SummaryInfoTest, ANewRecordHoldsTheTextsDatesAndCustomEntriesAndSurvivesSaveAndReopen) {
  auto info = summaryOf(db.get());
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->isForeign());
  // An unset text of a new record is empty, not null; null is kept for codes that are no text and
  // for foreign records.
  EXPECT_STREQ(info->text(2), "");
  EXPECT_EQ(info->text(5), nullptr);  // a handle's code, never a text
  EXPECT_GT(info->creationDate(), 2440587.5);
  EXPECT_EQ(info->setText(3, "Subject"), Kv::eOk);
  EXPECT_EQ(info->setText(5, "x"), Kv::eInvalidInput);
  EXPECT_EQ(info->setCustomSummaryInfo("Part", "A-1"), Kv::eOk);
  EXPECT_EQ(info->setCustomSummaryInfo("Owner", "Ann"), Kv::eOk);
  // Replacing keeps the entry's place: after reopening there are two entries, with Part still
  // ahead of Owner.
  EXPECT_EQ(info->setCustomSummaryInfo("Part", "A-2"), Kv::eOk);  // the same entry, a new text
  // An empty name, one with a control character and one with a byte that is not valid UTF-8 are
  // refused.
  for (const char* bad : {"", "a\nb", "\xff"}) EXPECT_EQ(info->setCustomSummaryInfo(bad, "v"), Kv::eInvalidInput);
  EXPECT_EQ(info->setCustomSummaryInfo("Part", nullptr), Kv::eInvalidInput);
  ASSERT_EQ(kvdbPutSummaryInfo(info.get()), Kv::eOk);

  const std::string path = ::testing::TempDir() + "korv_summary_info.dwg";
  ASSERT_EQ(db->saveAs(path.c_str()), Kv::eOk);
  KvDbDatabase* readBack = nullptr;
  ASSERT_EQ(kvdbReadDwgFile(path.c_str(), readBack), Kv::eOk);
  std::unique_ptr<KvDbDatabase> reopened(readBack);
  auto back = summaryOf(reopened.get());
  EXPECT_FALSE(back->isForeign());
  EXPECT_STREQ(back->text(3), "Subject");
  ASSERT_EQ(back->numCustomInfo(), 2);
  EXPECT_EQ(custom(*back, 0), "Part=A-2");
  EXPECT_EQ(custom(*back, 1), "Owner=Ann");
  EXPECT_EQ(custom(*back, 2), "-");
  EXPECT_DOUBLE_EQ(back->creationDate(), info->creationDate());
  std::filesystem::remove(path);
}

TEST_F(SummaryInfoTest, AnUnchangedRecordIsNotWrittenAgain) {
  auto info = summaryOf(db.get());
  ASSERT_EQ(kvdbPutSummaryInfo(info.get()), Kv::eOk);
  // Clears the modified flag after the first write, so any later write shows up as a nonzero
  // value.
  db->setDbmod(0);
  auto again = summaryOf(db.get());
  // Changes only the object in memory. The flag is still 0 two lines on, which shows that neither
  // this call nor putting the unchanged object touched the drawing.
  ASSERT_EQ(again->setCustomSummaryInfo("none", "x"), Kv::eOk);
  ASSERT_EQ(kvdbPutSummaryInfo(info.get()), Kv::eOk);  // the first, unchanged
  EXPECT_EQ(db->dbmod(), 0);
  ASSERT_EQ(kvdbPutSummaryInfo(again.get()), Kv::eOk);
  EXPECT_NE(db->dbmod(), 0);
}

TEST_F(SummaryInfoTest, ARecordOfAnotherLayoutReadsAsNothingAndIsNotWrittenOver) {
  // Apart from the first, each case carries the right marker, so it is the groups after it that
  // make the record foreign: an unexpected code, a repeated code, or a 300 name with no text
  // following.
  struct Case {
    const char* what;
    resbuf* data;
  } cases[] = {
      {"another marker", kvutBuildList(1, "OTHER", 2, "t", 0)},
      {"a group not of the layout", kvutBuildList(1, "DWGPROPS COOKIE", 70, 1, 0)},
      {"a text twice", kvutBuildList(1, "DWGPROPS COOKIE", 2, "a", 2, "b", 0)},
      {"a name without its text", kvutBuildList(1, "DWGPROPS COOKIE", 300, "n", 0)},
      {"a date twice", kvutBuildList(1, "DWGPROPS COOKIE", 41, 1.0, 41, 2.0, 0)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvRbChain data(c.data);
    storeRecord(db.get(), data.get());
    EXPECT_FALSE(kvdbIsSummaryInfoChain(data.get()));
    auto info = summaryOf(db.get());
    EXPECT_TRUE(info->isForeign());
    EXPECT_EQ(info->numCustomInfo(), 0);
    // Null here, where a new record of the known layout gives an empty string.
    EXPECT_EQ(info->text(2), nullptr);
    // A foreign object still accepts changes in memory; the refusal comes when it is put, which
    // leaves the stored record as it was.
    ASSERT_EQ(info->setCustomSummaryInfo("k", "v"), Kv::eOk);
    EXPECT_EQ(kvdbPutSummaryInfo(info.get()), Kv::eInvalidInput);
    // Reads the record again from the drawing. Comparing the first group is enough to tell "OTHER"
    // from the marker a write would have left.
    KvRbChain kept(recordData(db.get()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->restype, 1);
    EXPECT_STREQ(kept->resval.str, data->resval.str);
  }
}
