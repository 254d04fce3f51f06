// Drawing files: any bytes must give a drawing or a line-numbered error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto db = kvdxfReadText(std::string(reinterpret_cast<const char*>(data), size), error);
  if (db) {
    std::string out;
    kvdxfWriteText(db.get(), out, error);
  }
  return 0;
}
