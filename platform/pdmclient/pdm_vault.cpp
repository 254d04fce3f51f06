#include "pdmclient/pdm_vault.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/kvwin_marked_files.h"

namespace {

// Marks the file as this client's vault (PRAGMA application_id), so that a foreign database is
// never written to.
constexpr int kApplicationId = 0x4B504456;  // "KPDV"
// 1: events without their client; 2: each event with the client that heard it.
constexpr int kSchemaVersion = 2;
// How long a writer waits for another one before it gives up, in milliseconds.
constexpr int kBusyTimeout = 15000;
// The file of a temporary vault in its private folder.
constexpr char kTemporaryName[] = "vault.sqlite";

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS drawings (fullname TEXT PRIMARY KEY, directory TEXT, filename TEXT,"
    " metric INTEGER, readonly INTEGER, filetype TEXT, kind TEXT, template TEXT, last_event TEXT);"
    "CREATE TABLE IF NOT EXISTS datasets (drawing TEXT, handle TEXT, key TEXT, chain TEXT,"
    " PRIMARY KEY (drawing, handle, key));"
    "CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, client INTEGER);"
    "CREATE TABLE IF NOT EXISTS event_args (seq INTEGER, position INTEGER, kind INTEGER, number REAL, text TEXT,"
    " PRIMARY KEY (seq, position));"
    "CREATE TABLE IF NOT EXISTS clients (id INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER, started TEXT);";

// A vault of version 1 gains the clients; its events keep no client (they are nobody's now).
const char* const kFromVersion1 =
    "ALTER TABLE events ADD COLUMN client INTEGER;"
    "CREATE TABLE IF NOT EXISTS clients (id INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER, started TEXT);";

// The columns of each table, in order: a file with the vault's mark holds exactly these.
const struct {
  const char* table;
  const char* columns;
} kShape[] = {
    {"drawings", "fullname directory filename metric readonly filetype kind template last_event"},
    {"datasets", "drawing handle key chain"},
    {"events", "seq name client"},
    {"event_args", "seq position kind number text"},
    {"clients", "id pid started"},
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(m_s); }
  Statement& text(int i, const std::string& t) {
    if (ok()) m_rc = sqlite3_bind_text(m_s, i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& number(int i, double v) {
    if (ok()) m_rc = sqlite3_bind_double(m_s, i, v);
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    if (ok()) m_rc = sqlite3_bind_int64(m_s, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or the error (also of a failed preparation or binding).
  int step() {
    if (!ok()) return m_rc == SQLITE_OK ? SQLITE_MISUSE : m_rc;
    return sqlite3_step(m_s);
  }
  bool run() { return step() == SQLITE_DONE; }
  // Ready to run again with new values.
  void reset() {
    if (!m_s) return;
    sqlite3_reset(m_s);
    sqlite3_clear_bindings(m_s);
  }
  std::string column(int i) {
    const unsigned char* t = sqlite3_column_text(m_s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  bool isNull(int i) { return sqlite3_column_type(m_s, i) == SQLITE_NULL; }
  int64_t integerColumn(int i) { return sqlite3_column_int64(m_s, i); }
  double numberColumn(int i) { return sqlite3_column_double(m_s, i); }
  int columns() { return sqlite3_column_count(m_s); }

 private:
  bool ok() const { return m_rc == SQLITE_OK && m_s; }
  sqlite3_stmt* m_s = nullptr;
  int m_rc = SQLITE_OK;
};

// A pragma's number; false when it cannot be read.
bool pragma(sqlite3* db, const char* name, int64_t* value) {
  Statement s(db, (std::string("PRAGMA ") + name).c_str());
  if (s.step() != SQLITE_ROW) return false;
  *value = s.integerColumn(0);
  return true;
}

}  // namespace

PdmVault::~PdmVault() { close(); }

bool PdmVault::fail(const std::string& why) {
  m_error = why;
  return false;
}

bool PdmVault::failed() { return fail(m_db ? sqlite3_errmsg(m_db) : "the vault is not open"); }

bool PdmVault::exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool PdmVault::check(const char* pragma, std::string* problems) {
  Statement check(m_db, pragma);
  problems->clear();
  int rc;
  while ((rc = check.step()) == SQLITE_ROW) *problems += (problems->empty() ? "" : "; ") + check.column(0);
  return rc == SQLITE_DONE;
}

// The check at open reads every page but not whether each index holds exactly its table's rows:
// an index that misses a row passes it, and reads through that index would miss the row too.
// The full check costs seconds on a large vault, so it runs once, at the vault's first use in a
// run; a vault found damaged refuses every use after it with the same reason.
bool PdmVault::usable() {
  if (!m_db) return fail("the vault is not open");
  if (!m_damage.empty()) return fail(m_damage);
  if (m_indexesChecked) return true;
  std::string problems;
  if (!check("PRAGMA integrity_check(8)", &problems)) return failed();
  if (problems != "ok") {
    m_damage = "the vault is damaged: " + problems;
    return fail(m_damage);
  }
  m_indexesChecked = true;
  return true;
}

template <class Body>
bool PdmVault::write(Body body) {
  return usable() && transaction(body);
}

template <class Body>
bool PdmVault::transaction(Body body) {
  if (!m_db) return fail("the vault is not open");
  m_error.clear();
  if (!exec("BEGIN IMMEDIATE")) return failed();
  if (body()) {
    if (exec("COMMIT")) return true;
    m_error.clear();
  }
  // The reason is SQLite's unless the body gave its own; the rollback would overwrite it.
  const std::string why = m_error.empty() ? sqlite3_errmsg(m_db) : m_error;
  if (!sqlite3_get_autocommit(m_db)) exec("ROLLBACK");
  return fail(why);
}

bool PdmVault::open(const std::string& path, std::string* why) {
  close();
  return openFile(path, 0, why);
}

bool PdmVault::openTemporary(const std::string& folder, std::string* why) {
  close();
  std::string base = folder.empty() ? std::string("/tmp") : folder;
  if (base[0] != '/') {
    // Named in full: the folder is removed at the end, whatever the current folder is then.
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) {
      if (why) *why = std::string("cannot tell the current folder: ") + std::strerror(errno);
      return false;
    }
    base = std::string(cwd) + "/" + base;
  }
  // The folder is new and the process's own (mode 0700): nobody else can place a name in it. It
  // carries this client's mark while it runs: the folders of clients that were killed are removed
  // here, by the next one of the same user.
  const std::string prefix = base + "/korv_pdm_";
  kvwinRemoveLeftovers(prefix);
  std::string made;
  m_tempLock = kvwinMakeMarkedFolder(prefix, &made);
  if (m_tempLock < 0) {
    if (why) *why = "cannot make a folder in " + folder + ": " + std::strerror(errno);
    return false;
  }
  m_tempFolder = made;
  const std::string file = made + "/" + kTemporaryName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = "cannot make " + file + ": " + std::strerror(errno);
    removeTemporary();
    return false;
  }
  ::close(fd);
#ifdef SQLITE_OPEN_NOFOLLOW
  const int noFollow = SQLITE_OPEN_NOFOLLOW;
#else
  const int noFollow = 0;
#endif
  if (!openFile(file, noFollow, why)) {
    removeTemporary();
    return false;
  }
  return true;
}

bool PdmVault::openFile(const std::string& path, int extraFlags, std::string* why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraFlags, nullptr) !=
      SQLITE_OK) {
    if (why) *why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return false;
  }
  m_db = db;
  m_path = path;
  sqlite3_busy_timeout(m_db, kBusyTimeout);
  if (!prepare(why)) {
    sqlite3_close(m_db);
    m_db = nullptr;
    m_path.clear();
    m_client = 0;
    return false;
  }
  return true;
}

// Checks the file, makes or brings up its tables and registers the client, all in one immediate
// transaction: two clients starting on a new vault at once make it once, the second waiting.
bool PdmVault::prepare(std::string* why) {
  // SQLite opens a file it may not write for reading only; every write would then fail.
  if (sqlite3_db_readonly(m_db, "main") == 1) {
    if (why) *why = "the vault may not be written (read-only)";
    return false;
  }
  const bool ok = transaction([&] {
    {
      std::string problems;
      if (!check("PRAGMA quick_check(8)", &problems)) return false;
      if (problems != "ok") return fail("the vault is damaged: " + problems);
    }
    int64_t app = 0, version = 0, tables = 0;
    if (!pragma(m_db, "application_id", &app) || !pragma(m_db, "user_version", &version)) return false;
    {
      Statement s(m_db, "SELECT count(*) FROM sqlite_master");
      if (s.step() != SQLITE_ROW) return false;
      tables = s.integerColumn(0);
    }
    if (app == 0 && tables == 0) {
      if (!exec(kSchema) || !exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str()) ||
          !exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()))
        return false;
    } else if (app != kApplicationId) {
      return fail("a database of something else");
    } else if (version == 1) {
      if (!exec(kFromVersion1) || !exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()))
        return false;
    } else if (version != kSchemaVersion) {
      return fail("a vault of another version (" + std::to_string(version) + ")");
    }
    for (const auto& shape : kShape) {
      Statement s(m_db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_table_info(?1) ORDER BY cid)");
      s.text(1, shape.table);
      if (s.step() != SQLITE_ROW) return false;
      if (s.column(0) != shape.columns)
        return fail(std::string("a database of something else: it carries the vault's mark, but its table \"") +
                    shape.table + "\" is " + (s.isNull(0) ? "missing" : "(" + s.column(0) + ")"));
    }
    if (!Statement(m_db, "INSERT INTO clients (pid, started) VALUES (?1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))")
             .integer(1, ::getpid())
             .run())
      return false;
    m_client = sqlite3_last_insert_rowid(m_db);
    return true;
  });
  if (!ok) {
    if (why) *why = m_error;
    return false;
  }
  // Written ahead to a log, commits are short and readers never hold writers up. Outside any
  // transaction, as SQLite requires; a vault that stays in its old mode (another client holding
  // it) works all the same, only slower.
  exec("PRAGMA journal_mode = WAL");
  return true;
}

void PdmVault::close() {
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
  m_path.clear();
  m_client = 0;
  m_indexesChecked = false;
  m_damage.clear();
  if (!m_tempFolder.empty()) removeTemporary();
}

void PdmVault::removeTemporary() {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    ::unlink((m_tempFolder + "/" + kTemporaryName + suffix).c_str());
  ::rmdir(m_tempFolder.c_str());
  m_tempFolder.clear();
  ::close(m_tempLock);
  m_tempLock = -1;
}

bool PdmVault::noteDrawing(const Row& f, const std::string& event) {
  if (f.size() < 8) return fail("a drawing is noted with its eight descriptor fields");
  return write([&] {
    Statement s(m_db, "INSERT OR REPLACE INTO drawings VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    for (int i = 0; i < 8; ++i) s.text(i + 1, f[i]);
    return s.text(9, event).run();
  });
}

bool PdmVault::noteDataSet(const std::string& drawing, const std::string& handle, const std::string& key,
                           const std::string& chain) {
  return write([&] {
    return Statement(m_db, "INSERT OR REPLACE INTO datasets VALUES (?1, ?2, ?3, ?4)")
        .text(1, drawing)
        .text(2, handle)
        .text(3, key)
        .text(4, chain)
        .run();
  });
}

bool PdmVault::forgetDataSet(const std::string& drawing, const std::string& handle, const std::string& key) {
  return write([&] {
    return Statement(m_db, "DELETE FROM datasets WHERE drawing = ?1 AND handle = ?2 AND key = ?3")
        .text(1, drawing)
        .text(2, handle)
        .text(3, key)
        .run();
  });
}

bool PdmVault::noteEvent(const std::string& name, const std::vector<Field>& args) {
  return write([&] {
    if (!Statement(m_db, "INSERT INTO events (name, client) VALUES (?1, ?2)").text(1, name).integer(2, m_client).run())
      return false;
    // The row just made by this connection, inside its own write transaction.
    const int64_t seq = sqlite3_last_insert_rowid(m_db);
    Statement arg(m_db, "INSERT INTO event_args VALUES (?1, ?2, ?3, ?4, ?5)");
    for (size_t i = 0; i < args.size(); ++i) {
      arg.reset();
      if (!arg.integer(1, seq)
               .integer(2, static_cast<int64_t>(i))
               .integer(3, args[i].kind)
               .number(4, args[i].number)
               .text(5, args[i].text)
               .run())
        return false;
    }
    return true;
  });
}

bool PdmVault::events(std::vector<Event>* out) {
  out->clear();
  if (!usable()) return false;
  Statement s(m_db,
              "SELECT e.seq, e.name, a.kind, a.number, a.text FROM events e LEFT JOIN event_args a ON a.seq = e.seq"
              " WHERE e.client = ?1 ORDER BY e.seq, a.position");
  s.integer(1, m_client);
  int64_t last = -1;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    if (s.integerColumn(0) != last) {
      last = s.integerColumn(0);
      out->emplace_back(s.column(1), std::vector<Field>());
    }
    if (s.isNull(2)) continue;  // an event without arguments
    Field f;
    f.kind = static_cast<Field::Kind>(s.integerColumn(2));
    f.number = s.numberColumn(3);
    f.text = s.column(4);
    out->back().second.push_back(f);
  }
  if (rc == SQLITE_DONE) return true;
  out->clear();  // never a list that looks whole but is not
  return failed();
}

bool PdmVault::clearEvents() {
  return write([&] {
    return Statement(m_db, "DELETE FROM event_args WHERE seq IN (SELECT seq FROM events WHERE client = ?1)")
               .integer(1, m_client)
               .run() &&
           Statement(m_db, "DELETE FROM events WHERE client = ?1").integer(1, m_client).run();
  });
}

bool PdmVault::isTable(const std::string& table) {
  return table == "drawings" || table == "datasets" || table == "events";
}

bool PdmVault::rows(const std::string& table, std::vector<Row>* out) {
  out->clear();
  const char* sql = table == "drawings"   ? "SELECT * FROM drawings ORDER BY rowid"
                    : table == "datasets" ? "SELECT * FROM datasets ORDER BY rowid"
                    : table == "events"   ? "SELECT seq, name FROM events ORDER BY seq"
                                          : nullptr;
  if (!sql) return fail("no table \"" + table + "\"");
  if (!usable()) return false;
  Statement s(m_db, sql);
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    Row r;
    for (int i = 0; i < s.columns(); ++i) r.push_back(s.column(i));
    out->push_back(r);
  }
  if (rc == SQLITE_DONE) return true;
  out->clear();
  return failed();
}
