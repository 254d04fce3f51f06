// The client's vault: a small SQLite store of what the client did and heard. Tables: the drawings
// it created, opened or saved (their descriptor fields and last event), the data sets it stored
// (drawing, handle, key, stored chain) and the events it heard, in order. A second run on the
// same file sees the first run's rows.
#pragma once

#include <string>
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

  PdmVault() = default;
  PdmVault(const PdmVault&) = delete;
  PdmVault& operator=(const PdmVault&) = delete;
  ~PdmVault();

  // Opens (or makes) the vault; false with the reason when it cannot be opened or belongs to
  // something else.
  bool open(const std::string& path, std::string* why);
  bool isOpen() const { return m_db != nullptr; }

  void noteDrawing(const Row& descriptorFields, const std::string& event);
  void noteDataSet(const std::string& drawing, const std::string& handle, const std::string& key,
                   const std::string& chain);
  void forgetDataSet(const std::string& drawing, const std::string& handle, const std::string& key);
  void noteEvent(const std::string& name, const std::vector<Field>& args);
  // Events oldest first: name and fields.
  std::vector<std::pair<std::string, std::vector<Field>>> events();
  void clearEvents();
  // The rows of a table ("drawings", "datasets", "events"); false for another name.
  bool rows(const std::string& table, std::vector<Row>* out);

 private:
  bool exec(const char* sql);
  sqlite3* m_db = nullptr;
};
