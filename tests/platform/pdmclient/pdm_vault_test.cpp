// The client's vault: several processes writing one vault at once (also starting on a new one),
// damaged files, files that are no vault, a vault of the first version, each client's events,
// and the run's own temporary vault.
#include "pdmclient/pdm_vault.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/numbered.h"
#include "tests/support/processes.h"

namespace fs = std::filesystem;

namespace {

class PdmVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "pdm_vault_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    m_dir = made;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string file(const char* name) const { return (m_dir / name).string(); }

  // Runs SQL on a file directly, as another program would.
  static void sql(const std::string& path, const char* text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  static int64_t count(const std::string& path, const char* query) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
  }
  static PdmVault::Field text(const std::string& t) {
    PdmVault::Field f;
    f.kind = PdmVault::Field::kText;
    f.text = t;
    return f;
  }
  static PdmVault::Field number(double n) {
    PdmVault::Field f;
    f.kind = PdmVault::Field::kNumber;
    f.number = n;
    return f;
  }

  fs::path m_dir;
};

// Each process opens the vault (new at first) at the same moment, notes its events with their
// arguments, its drawings and data sets, and checks that it reads back exactly its own events, in
// order: its exit status is the number of faults it saw.
TEST_F(PdmVaultTest, ProcessesWritingAtOnceLoseAndMixNothing) {
  constexpr int kProcesses = 4;
  constexpr int kEvents = 300;
  const std::string path = file("shared.sqlite");
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)!::read(gate[0], &c, 1);  // released all at once when the parent closes the pipe
      int faults = 0;
      {
        PdmVault vault;
        std::string why;
        if (!vault.open(path, &why)) {
          std::fprintf(stderr, "process %d: %s\n", p, why.c_str());
          ::_exit(100);
        }
        for (int i = 0; i < kEvents; ++i) {
          const std::string name = korvtest::numbered("p", p).append("-").append(std::to_string(i));
          if (!vault.noteEvent(name, {text(name), number(i), number(p)})) ++faults;
          if (i % 10 == 0 && !vault.noteDataSet(korvtest::numbered("d", p), std::to_string(i), "K", name)) ++faults;
          if (i % 25 == 0 && !vault.noteDrawing({name, "", "", "1", "0", "dwg", "", ""}, "save")) ++faults;
        }
        std::vector<PdmVault::Event> events;
        if (!vault.events(&events) || events.size() != static_cast<size_t>(kEvents)) ++faults;
        for (size_t i = 0; i < events.size(); ++i) {
          const std::string name = korvtest::numbered("p", p).append("-").append(std::to_string(i));
          const auto& args = events[i].second;
          if (events[i].first != name || args.size() != 3 || args[0].text != name || args[1].number != double(i) ||
              args[2].number != p)
            ++faults;
        }
        if (faults) std::fprintf(stderr, "process %d: %d faults (%s)\n", p, faults, vault.error().c_str());
      }
      ::_exit(faults > 99 ? 99 : faults);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults in one process";
  }
  // Every event whole: all of them there, each with its own three arguments and no others.
  EXPECT_EQ(count(path, "SELECT count(*) FROM events"), kProcesses * kEvents);
  EXPECT_EQ(count(path, "SELECT count(*) FROM event_args"), 3 * kProcesses * kEvents);
  EXPECT_EQ(count(path, "SELECT count(*) FROM event_args a JOIN events e ON a.seq = e.seq"
                        " WHERE a.position = 0 AND a.text = e.name"),
            kProcesses * kEvents);
  EXPECT_EQ(count(path, "SELECT count(*) FROM event_args WHERE seq NOT IN (SELECT seq FROM events)"), 0);
  EXPECT_EQ(count(path, "SELECT count(DISTINCT client) FROM events"), kProcesses);
  EXPECT_EQ(count(path, "SELECT count(*) FROM clients"), kProcesses);
  EXPECT_EQ(count(path, "SELECT count(*) FROM datasets"), kProcesses * (kEvents / 10));
  EXPECT_EQ(count(path, "SELECT count(*) FROM drawings"), kProcesses * (kEvents / 25));
}

// Damage inside the file is found when the vault is opened, and a read that meets damage later
// fails instead of ending its list early.
TEST_F(PdmVaultTest, DamagedFileIsRefusedAndADamagedReadFails) {
  const std::string path = file("damaged.sqlite");
  {
    PdmVault vault;
    std::string why;
    ASSERT_TRUE(vault.open(path, &why)) << why;
    for (int i = 0; i < 400; ++i)
      ASSERT_TRUE(vault.noteEvent("event" + std::to_string(i), {text(std::string(60, 'x')), number(i)}));
  }
  const auto size = fs::file_size(path);
  ASSERT_GT(size, 8u * 4096);
  PdmVault vault;
  std::string why;
  ASSERT_TRUE(vault.open(path, &why)) << why;
  std::vector<PdmVault::Row> rows;
  ASSERT_TRUE(vault.rows("events", &rows));
  ASSERT_EQ(rows.size(), 400u);
  {
    // Another program spoils the pages after the first few ...
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * 4096);
    const std::string junk(size - 4 * 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // ... and writes, so that the vault reads the file again.
  sql(path, "PRAGMA user_version = 2");
  EXPECT_FALSE(vault.rows("events", &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(vault.error().find("malformed"), std::string::npos) << vault.error();
  std::vector<PdmVault::Event> events{{"stale", {}}};
  EXPECT_FALSE(vault.events(&events));
  EXPECT_TRUE(events.empty());
  vault.close();

  PdmVault again;
  EXPECT_FALSE(again.open(path, &why));
  EXPECT_FALSE(again.isOpen());
  EXPECT_TRUE(why.find("damaged") != std::string::npos || why.find("malformed") != std::string::npos) << why;
}

// An index that misses a row of its table (one bit flipped in a key of the drawings' unique
// index, the pages themselves whole) passes the check at open; the vault's first use finds it and
// refuses the write with the reason, and every use after it, so that no read through that index
// misses the row unseen.
TEST_F(PdmVaultTest, AnIndexThatMissesARowIsRefusedAtTheFirstUse) {
  const std::string path = file("index.sqlite");
  {
    PdmVault vault;
    std::string why;
    ASSERT_TRUE(vault.open(path, &why)) << why;
    for (int i = 1; i <= 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/d/k%05d.dxf", 2 * i);  // keys two apart: a flipped low bit keeps the order
      ASSERT_TRUE(vault.noteDrawing({name, "/d", name + 3, "1", "0", "dxf", "", ""}, "opened"));
    }
  }
  sql(path, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE");
  const int64_t page = count(path, "PRAGMA page_size");
  const int64_t root = count(path, "SELECT rootpage FROM sqlite_master WHERE tbl_name = 'drawings' AND type = 'index'");
  ASSERT_GT(root, 1);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(static_cast<size_t>(page), '\0');
    f.seekg((root - 1) * page);
    f.read(bytes.data(), page);
    const size_t at = bytes.find("/d/k00016.dxf");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 8] ^= 1;  // "/d/k00017.dxf": a key no row has
    f.seekp((root - 1) * page);
    f.write(bytes.data(), page);
  }
  PdmVault vault;
  std::string why;
  ASSERT_TRUE(vault.open(path, &why)) << why;
  EXPECT_FALSE(vault.noteDrawing({"/d/new.dxf", "/d", "new.dxf", "1", "0", "dxf", "", ""}, "opened"));
  EXPECT_NE(vault.error().find("the vault is damaged: "), std::string::npos) << vault.error();
  EXPECT_NE(vault.error().find("missing from index"), std::string::npos) << vault.error();
  std::vector<PdmVault::Row> rows{{"stale"}};
  EXPECT_FALSE(vault.rows("drawings", &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(vault.error().find("missing from index"), std::string::npos) << vault.error();
  vault.close();
  EXPECT_EQ(count(path, "SELECT count(*) FROM drawings WHERE fullname = '/d/new.dxf'"), 0);
}

// What is no vault of this client, or cannot be written, is refused when it is opened, with
// the reason; nothing in it changes.
TEST_F(PdmVaultTest, FilesThatAreNoWritableVaultAreRefusedAtOpen) {
  const std::string markOnly = file("mark_only.sqlite");
  sql(markOnly, "PRAGMA application_id = 1263551574; PRAGMA user_version = 2; CREATE TABLE stuff (a, b);");
  const std::string otherEvents = file("other_events.sqlite");
  sql(otherEvents,
      "PRAGMA application_id = 1263551574; PRAGMA user_version = 2;"
      "CREATE TABLE drawings (fullname, directory, filename, metric, readonly, filetype, kind, template, last_event);"
      "CREATE TABLE datasets (drawing, handle, key, chain);"
      "CREATE TABLE events (seq, name, owner);"
      "CREATE TABLE event_args (seq, position, kind, number, text);"
      "CREATE TABLE clients (id, pid, started);");
  const std::string foreign = file("foreign.sqlite");
  sql(foreign, "CREATE TABLE drawings (x);");
  const std::string later = file("later.sqlite");
  sql(later, "PRAGMA application_id = 1263551574; PRAGMA user_version = 3; CREATE TABLE t (a);");
  const std::string text = file("text.dwg");
  std::ofstream(text) << "AC1027 this is a drawing, not a database, and it is long enough to have a header";
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {markOnly, "its table \"drawings\" is missing"},
      {otherEvents, "its table \"events\" is (seq name owner)"},
      {foreign, "a database of something else"},
      {later, "a vault of another version (3)"},
      {text, "file is not a database"},
  };
  for (const auto& c : cases) {
    const auto before = fs::file_size(c.path);
    PdmVault vault;
    std::string why;
    EXPECT_FALSE(vault.open(c.path, &why)) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    EXPECT_FALSE(vault.isOpen());
    EXPECT_EQ(fs::file_size(c.path), before) << c.path;
  }
}

// A vault the process may only read is refused at once (not opened to lose every write). Root
// may write any file, so the opening is done as another user then.
TEST_F(PdmVaultTest, ReadOnlyVaultIsRefusedAtOpen) {
  const std::string path = file("readonly.sqlite");
  {
    PdmVault vault;
    std::string why;
    ASSERT_TRUE(vault.open(path, &why)) << why;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    PdmVault vault;
    std::string why;
    const bool opened = vault.open(path, &why);
    (void)!::write(report[1], why.data(), why.size());
    ::_exit(opened ? 1 : 0);
  }
  ::close(report[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only vault was opened";
  EXPECT_EQ(why, "the vault may not be written (read-only)");
}

// A vault of the first version (events without their client) is brought up to date: its rows
// stay, its old events belong to no client now.
TEST_F(PdmVaultTest, FirstVersionVaultIsBroughtUpToDate) {
  const std::string path = file("version1.sqlite");
  sql(path,
      "CREATE TABLE drawings (fullname TEXT PRIMARY KEY, directory TEXT, filename TEXT, metric INTEGER,"
      " readonly INTEGER, filetype TEXT, kind TEXT, template TEXT, last_event TEXT);"
      "CREATE TABLE datasets (drawing TEXT, handle TEXT, key TEXT, chain TEXT, PRIMARY KEY (drawing, handle, key));"
      "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
      "CREATE TABLE event_args (seq INTEGER, position INTEGER, kind INTEGER, number REAL, text TEXT,"
      " PRIMARY KEY (seq, position));"
      "INSERT INTO datasets VALUES ('a.dwg', '1F', 'ERP', '90 4');"
      "INSERT INTO events (name) VALUES ('endOpen');"
      "PRAGMA application_id = 1263551574; PRAGMA user_version = 1;");
  PdmVault vault;
  std::string why;
  ASSERT_TRUE(vault.open(path, &why)) << why;
  std::vector<PdmVault::Row> rows;
  ASSERT_TRUE(vault.rows("datasets", &rows));
  EXPECT_EQ(rows, (std::vector<PdmVault::Row>{{"a.dwg", "1F", "ERP", "90 4"}}));
  ASSERT_TRUE(vault.rows("events", &rows));
  EXPECT_EQ(rows, (std::vector<PdmVault::Row>{{"1", "endOpen"}}));
  std::vector<PdmVault::Event> events;
  ASSERT_TRUE(vault.events(&events));
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(vault.noteEvent("beginSave", {}));
  ASSERT_TRUE(vault.events(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "beginSave");
  EXPECT_EQ(count(path, "PRAGMA user_version"), 2);
}

// Two clients share a vault: each reads and clears only the events it heard.
TEST_F(PdmVaultTest, EachClientReadsAndClearsItsOwnEvents) {
  const std::string path = file("two.sqlite");
  PdmVault a, b;
  std::string why;
  ASSERT_TRUE(a.open(path, &why)) << why;
  ASSERT_TRUE(b.open(path, &why)) << why;
  EXPECT_NE(a.client(), b.client());
  ASSERT_TRUE(a.noteEvent("endOpen", {text("a")}));
  ASSERT_TRUE(b.noteEvent("endNew", {text("b")}));
  ASSERT_TRUE(a.noteEvent("endSave", {}));
  std::vector<PdmVault::Event> events;
  ASSERT_TRUE(a.events(&events));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "endOpen");
  EXPECT_EQ(events[1].first, "endSave");
  EXPECT_TRUE(events[1].second.empty());
  ASSERT_TRUE(a.clearEvents());
  ASSERT_TRUE(a.events(&events));
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(b.events(&events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "endNew");
  ASSERT_EQ(events[0].second.size(), 1u);
  EXPECT_EQ(events[0].second[0].text, "b");
  EXPECT_EQ(count(path, "SELECT count(*) FROM event_args"), 1);
}

// The run's own vault: in a new private folder (a name planted in the shared folder is never
// used), private itself, and gone when it is closed.
TEST_F(PdmVaultTest, TemporaryVaultIsMadeExclusivelyAndRemoved) {
  const std::string planted = file("planted.sqlite");
  std::ofstream(planted) << "someone else's";
  PdmVault one, two;
  std::string why;
  ASSERT_TRUE(one.openTemporary(m_dir.string(), &why)) << why;
  ASSERT_TRUE(two.openTemporary(m_dir.string(), &why)) << why;
  EXPECT_NE(one.path(), two.path());
  for (const PdmVault* v : {&one, &two}) {
    const fs::path p = v->path();
    EXPECT_EQ(p.parent_path().parent_path(), m_dir);
    struct stat folder {}, st {};
    ASSERT_EQ(::lstat(p.parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  ASSERT_TRUE(one.noteEvent("endNew", {}));
  const fs::path folder = fs::path(one.path()).parent_path();
  one.close();
  EXPECT_FALSE(fs::exists(folder));
  two.close();
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"planted.sqlite"}));

  // A folder that cannot take it: the reason.
  PdmVault none;
  EXPECT_FALSE(none.openTemporary((m_dir / "no_such_folder").string(), &why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// A client killed (kill -9) with its vault open leaves its private folder, the vault's log
// files in it; the next client of the same user removes it. The folder of a client still running
// stays, and so does another user's.
TEST_F(PdmVaultTest, TheNextClientRemovesWhatKilledClientsLeft) {
  auto client = [&](bool killed) {
    return korvtest::Writer(
        [&] {
          auto* vault = new PdmVault;  // open until the process goes
          std::string why;
          if (!vault->openTemporary(m_dir.string(), &why) || !vault->noteEvent("endNew", {text("a")}))
            return std::string();
          return fs::path(vault->path()).parent_path().string();
        },
        killed);
  };
  const korvtest::Writer running = client(false), killedClient = client(true);
  const std::string& killed = killedClient.made();
  ASSERT_FALSE(killed.empty());
  ASSERT_FALSE(running.made().empty());
  EXPECT_TRUE(fs::exists(killed + "/vault.sqlite-wal"));
  std::string theirs;
  if (::geteuid() == 0) {
    theirs = (m_dir / ("korv_pdm_" + std::to_string(killedClient.pid()) + "-THEIRS")).string();
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  PdmVault next;
  std::string why;
  ASSERT_TRUE(next.openTemporary(m_dir.string(), &why)) << why;
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running.made() + "/vault.sqlite"));
  if (!theirs.empty()) {
    EXPECT_TRUE(fs::exists(theirs));
  }
}

}  // namespace
