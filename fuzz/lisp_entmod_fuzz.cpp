// Entity lists from script text through entmod: each list read (with the name of one of a few
// entities put first) is checked and applied from its values, and the entity read back; then,
// as it stands, through entmake into a drawing of the input's own. Any list must be refused or
// taken, never crash. The text is only read, not evaluated.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/lisp/lisp_core.h"

namespace {

struct Setup {
  Setup() {
    db = new KvDbDatabase(true);
    kvdbSetWorkingDatabase(db);
    KvLispEnv::setCurrent(KvLispEnv::create());
    const char* make =
        "(setq es (list (entmakex '((0 . \"LINE\") (10 1.0 2.0 0.0) (11 4.0 6.0 0.0)))"
        " (entmakex '((0 . \"TEXT\") (10 0.0 0.0 0.0) (40 . 1.0) (1 . \"hi\")))"
        " (entmakex '((0 . \"CIRCLE\") (10 0.0 0.0 0.0) (40 . 2.0)))"
        " (tblobjname \"LAYER\" \"0\")))";
    KvLispEnv::current()->evaluate(make);
  }
  KvDbDatabase* db;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  using namespace kvlisp;
  static const Val entmod = symValue(intern("ENTMOD")), entget = symValue(intern("ENTGET"));
  static const Val entmake = symValue(intern("ENTMAKE"));
  const Val es = symValue(intern("ES"));
  Reader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t n = 0;
  std::vector<Val> read;
  try {
    Val v;
    while (reader.next(v)) {
      read.push_back(v);
      const Val* e = &es;
      for (size_t i = n++ % 4; i > 0 && cell(*e)->cdr.isCons(); --i) e = &cell(*e)->cdr;
      Val name = cell(*e)->car;
      Val list = cons(cons(Val::integer(-1), name), v);
      try {
        callFunction(entmod, &list, 1);
        callFunction(entget, &name, 1);
      } catch (...) {
        // a bad group is the script's error, which is the expected outcome
      }
    }
  } catch (...) {
    // malformed text
  }
  // The lists made in a drawing that goes away with the input (a sequence left open included).
  KvDbDatabase* scratch = new KvDbDatabase(true);
  kvdbSetWorkingDatabase(scratch);
  for (Val& v : read) {
    try {
      callFunction(entmake, &v, 1);
    } catch (...) {
    }
  }
  kvdbSetWorkingDatabase(setup.db);
  delete scratch;
  return 0;
}
