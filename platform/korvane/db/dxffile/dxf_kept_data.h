// What a drawing file holds beyond the database's model: the CLASSES entries read and the
// sections the host does not model (THUMBNAILIMAGE, others). Kept per database until the
// database goes, so that the next save writes them back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KvDbDatabase;

struct KvDxfKeptData {
  struct ClassEntry {
    std::string dxfName, className, appName;
    int32_t proxyFlags = 0;
    int16_t wasProxy = 0;
    int16_t isEntity = 0;
  };
  struct Section {
    std::string name;
    std::vector<std::pair<int, std::string>> groups;  // code and value (UTF-8 text)
  };
  std::vector<ClassEntry> classes;
  std::vector<Section> sections;
  const ClassEntry* findClass(const std::string& dxfName) const;
};

// The kept data of a database; with create, made when missing. Null otherwise.
KvDxfKeptData* kvDxfKeptData(const KvDbDatabase* db, bool create);
// Replaces the kept data of a database (the reader hands its result over at the end).
void kvDxfSetKeptData(const KvDbDatabase* db, KvDxfKeptData data);
