#include "pdmclient/pdm_vault.h"

#include <sqlite3.h>

#include <cstdlib>

namespace {

// Marks the file as this client's vault (PRAGMA application_id), so that a foreign database is
// never written to.
constexpr int kApplicationId = 0x4B504456;  // "KPDV"
constexpr int kSchemaVersion = 1;

const char* const kSchema =
    "CREATE TABLE drawings (fullname TEXT PRIMARY KEY, directory TEXT, filename TEXT, metric INTEGER,"
    " readonly INTEGER, filetype TEXT, kind TEXT, template TEXT, last_event TEXT);"
    "CREATE TABLE datasets (drawing TEXT, handle TEXT, key TEXT, chain TEXT, PRIMARY KEY (drawing, handle, key));"
    "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
    "CREATE TABLE event_args (seq INTEGER, position INTEGER, kind INTEGER, number REAL, text TEXT,"
    " PRIMARY KEY (seq, position));";

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(m_s); }
  explicit operator bool() const { return m_s != nullptr; }
  Statement& text(int i, const std::string& t) {
    sqlite3_bind_text(m_s, i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& number(int i, double v) {
    sqlite3_bind_double(m_s, i, v);
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    sqlite3_bind_int64(m_s, i, v);
    return *this;
  }
  bool step() { return m_s && sqlite3_step(m_s) == SQLITE_ROW; }
  bool run() { return m_s && sqlite3_step(m_s) == SQLITE_DONE; }
  std::string column(int i) {
    const unsigned char* t = sqlite3_column_text(m_s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  int64_t integerColumn(int i) { return sqlite3_column_int64(m_s, i); }
  double numberColumn(int i) { return sqlite3_column_double(m_s, i); }
  int columns() { return sqlite3_column_count(m_s); }

 private:
  sqlite3_stmt* m_s = nullptr;
};

int pragma(sqlite3* db, const char* name) {
  Statement s(db, (std::string("PRAGMA ") + name).c_str());
  return s.step() ? static_cast<int>(s.integerColumn(0)) : -1;
}

}  // namespace

PdmVault::~PdmVault() { sqlite3_close(m_db); }

bool PdmVault::exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool PdmVault::open(const std::string& path, std::string* why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    if (why) *why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return false;
  }
  m_db = db;
  sqlite3_busy_timeout(m_db, 2000);
  const int app = pragma(m_db, "application_id");
  int tables = -1;
  {
    Statement s(m_db, "SELECT count(*) FROM sqlite_master");
    if (s.step()) tables = static_cast<int>(s.integerColumn(0));
  }
  const bool fresh = app == 0 && tables == 0;
  const bool ours = app == kApplicationId && pragma(m_db, "user_version") == kSchemaVersion;
  if (app < 0 || tables < 0 || (!fresh && !ours)) {
    if (why) *why = app < 0 || tables < 0 ? "not a database" : "a database of something else";
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
  }
  if (fresh && !(exec("BEGIN") && exec(kSchema) &&
                 exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) &&
                 exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()) && exec("COMMIT"))) {
    if (why) *why = sqlite3_errmsg(m_db);
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
  }
  return true;
}

void PdmVault::noteDrawing(const Row& f, const std::string& event) {
  if (!m_db || f.size() < 8) return;
  Statement s(m_db, "INSERT OR REPLACE INTO drawings VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (int i = 0; i < 8; ++i) s.text(i + 1, f[i]);
  s.text(9, event).run();
}

void PdmVault::noteDataSet(const std::string& drawing, const std::string& handle, const std::string& key,
                           const std::string& chain) {
  if (!m_db) return;
  Statement(m_db, "INSERT OR REPLACE INTO datasets VALUES (?1, ?2, ?3, ?4)")
      .text(1, drawing)
      .text(2, handle)
      .text(3, key)
      .text(4, chain)
      .run();
}

void PdmVault::forgetDataSet(const std::string& drawing, const std::string& handle, const std::string& key) {
  if (!m_db) return;
  Statement(m_db, "DELETE FROM datasets WHERE drawing = ?1 AND handle = ?2 AND key = ?3")
      .text(1, drawing)
      .text(2, handle)
      .text(3, key)
      .run();
}

void PdmVault::noteEvent(const std::string& name, const std::vector<Field>& args) {
  if (!m_db || !exec("BEGIN")) return;
  Statement(m_db, "INSERT INTO events (name) VALUES (?1)").text(1, name).run();
  const int64_t seq = sqlite3_last_insert_rowid(m_db);
  for (size_t i = 0; i < args.size(); ++i)
    Statement(m_db, "INSERT INTO event_args VALUES (?1, ?2, ?3, ?4, ?5)")
        .integer(1, seq)
        .integer(2, static_cast<int64_t>(i))
        .integer(3, args[i].kind)
        .number(4, args[i].number)
        .text(5, args[i].text)
        .run();
  exec("COMMIT");
}

std::vector<std::pair<std::string, std::vector<PdmVault::Field>>> PdmVault::events() {
  std::vector<std::pair<std::string, std::vector<Field>>> out;
  if (!m_db) return out;
  Statement s(m_db,
              "SELECT e.seq, e.name, a.kind, a.number, a.text FROM events e LEFT JOIN event_args a ON a.seq = e.seq"
              " ORDER BY e.seq, a.position");
  int64_t last = -1;
  while (s.step()) {
    if (s.integerColumn(0) != last) {
      last = s.integerColumn(0);
      out.emplace_back(s.column(1), std::vector<Field>());
    }
    if (s.column(2).empty()) continue;  // an event without arguments
    Field f;
    f.kind = static_cast<Field::Kind>(s.integerColumn(2));
    f.number = s.numberColumn(3);
    f.text = s.column(4);
    out.back().second.push_back(f);
  }
  return out;
}

void PdmVault::clearEvents() {
  if (m_db) exec("DELETE FROM event_args; DELETE FROM events;");
}

bool PdmVault::rows(const std::string& table, std::vector<Row>* out) {
  const char* sql = table == "drawings"   ? "SELECT * FROM drawings ORDER BY rowid"
                    : table == "datasets" ? "SELECT * FROM datasets ORDER BY rowid"
                    : table == "events"   ? "SELECT seq, name FROM events ORDER BY seq"
                                          : nullptr;
  if (!sql || !m_db) return false;
  Statement s(m_db, sql);
  while (s.step()) {
    Row r;
    for (int i = 0; i < s.columns(); ++i) r.push_back(s.column(i));
    out->push_back(r);
  }
  return true;
}
