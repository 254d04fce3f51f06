// The client's vault: a small SQLite store of what the client did and heard. Tables: the drawings
// it created, opened or saved (their descriptor fields and last event), the data sets it stored
// (drawing, handle, key, stored chain), the events it heard, in order, each with the client that
// heard it, and the clients that used the vault. A second run on the same file sees the first
// run's rows; several clients may share one vault at once.
//
// Every write is one immediate transaction: writers take the file's write lock before they read
// anything, wait for one another (up to a busy timeout) instead of failing, and a write either
// happens whole or not at all. Every operation answers whether it succeeded; error() then holds
// SQLite's own reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

class PdmVault {
 public:
  // A row as texts (null values as "").
  using Row = std::vector<std::string>;
  struct Field {
    enum Kind { kNil, kTrue, kNumber, kText, kHeld } kind = kNil;
    double number = 0;
    std::string text;
  };
  using Event = std::pair<std::string, std::vector<Field>>;

  PdmVault() = default;
  PdmVault(const PdmVault&) = delete;
  PdmVault& operator=(const PdmVault&) = delete;
  ~PdmVault();

  // Opens (or makes) the vault at path and registers this client in it. False with the reason
  // when it cannot be opened, is damaged, may not be written, or is some other database (also
  // one that carries the vault's mark but not its tables).
  bool open(const std::string& path, std::string* why);
  // Makes a new vault of the run's own in a private folder made under folder (no name there is
  // followed or reused); close() removes it. The private folders that killed clients of the same
  // user left there are removed first.
  bool openTemporary(const std::string& folder, std::string* why);
  // Closes the vault; a temporary one is removed.
  void close();
  bool isOpen() const { return m_db != nullptr; }
  const std::string& path() const { return m_path; }
  // This client's number in the vault.
  int64_t client() const { return m_client; }
  // The reason the last operation failed.
  const std::string& error() const { return m_error; }

  bool noteDrawing(const Row& descriptorFields, const std::string& event);
  bool noteDataSet(const std::string& drawing, const std::string& handle, const std::string& key,
                   const std::string& chain);
  bool forgetDataSet(const std::string& drawing, const std::string& handle, const std::string& key);
  // The event and its arguments, together.
  bool noteEvent(const std::string& name, const std::vector<Field>& args);
  // This client's events, oldest first: name and fields.
  bool events(std::vector<Event>* out);
  // Forgets this client's events (other clients' stay).
  bool clearEvents();
  // Whether rows() knows the table: "drawings", "datasets", "events".
  static bool isTable(const std::string& table);
  // The rows of such a table, of every client.
  bool rows(const std::string& table, std::vector<Row>* out);

 private:
  bool openFile(const std::string& path, int extraFlags, std::string* why);
  bool prepare(std::string* why);
  bool fail(const std::string& why);
  bool failed();  // fails with SQLite's message
  bool exec(const char* sql);
  // Runs a check pragma; *problems gets its rows joined ("ok" when it found nothing).
  bool check(const char* pragma, std::string* problems);
  // The vault is open and whole: its indexes are checked against their tables at its first use.
  bool usable();
  // Runs body in one immediate transaction: committed when it answers true, else rolled back.
  template <class Body>
  bool transaction(Body body);
  // A transaction of the vault's use: the vault is checked whole first (usable).
  template <class Body>
  bool write(Body body);
  void removeTemporary();

  sqlite3* m_db = nullptr;
  std::string m_path;
  std::string m_tempFolder;  // the private folder of a temporary vault
  int m_tempLock = -1;       // its writer's mark, held while it is there
  int64_t m_client = 0;
  std::string m_error;
  bool m_indexesChecked = false;
  std::string m_damage;  // why the vault was found damaged at its first use
};
