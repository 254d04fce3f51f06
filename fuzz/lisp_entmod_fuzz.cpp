// Entity lists from script text through entmod: each list read (with the name of one of a few
// entities put first) is checked and applied from its values, and the entity read back; then,
// as it stands, through entmake into a drawing of the input's own. Any list must be refused or
// taken, never crash. The text is only read, not evaluated. One of the entities is an xrecord of
// 64-bit groups (160-169, the extremes among them): its list read by entget and written back by
// entmod must keep each of them to the last digit, whatever the input made of it.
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
    KvRbChain wide(kvutBuildList(RTDXF0, "XRECORD", 160, int64_t{9007199254740993}, 161, INT64_MAX, 162, INT64_MIN,
                                 163, int64_t{-4294967297}, 169, int64_t{7}, 0));
    kds_name made;
    if (kvdbEntMakeX(wide.get(), made) == RTNORM) {
      using namespace kvlisp;
      setSym(intern("ES"), cons(mkname(Tag::Ename, made), symValue(intern("ES"))));
    }
  }
  KvDbDatabase* db;
};

// The 64-bit groups of the entity's list before and after entmod of the list as entget gave it.
void checkWideRoundTrip(const kvlisp::Val& name, const kvlisp::Val& entget, const kvlisp::Val& entmod) {
  using namespace kvlisp;
  auto wide = [&] {
    std::vector<int64_t> out;
    Val arg = name;
    Val list = callFunction(entget, &arg, 1);
    for (const Val* p = &list; p->isCons(); p = &cell(*p)->cdr) {
      const Val& g = cell(*p)->car;
      if (g.isCons() && car(g).isInt() && car(g).u.i >= 160 && car(g).u.i <= 169) {
        if (!cell(g)->cdr.isInteger()) __builtin_trap();
        out.push_back(cell(g)->cdr.wide());
      }
    }
    return std::make_pair(list, out);
  };
  try {
    auto [list, before] = wide();
    if (list.nil()) return;
    callFunction(entmod, &list, 1);
    if (wide().second != before) __builtin_trap();
  } catch (...) {
    __builtin_trap();  // an unchanged list is always taken
  }
}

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
      for (size_t i = n++ % 5; i > 0 && cell(*e)->cdr.isCons(); --i) e = &cell(*e)->cdr;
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
  checkWideRoundTrip(car(es), entget, entmod);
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
