// Entity, table and dictionary functions from scripts, over the database's entity-list interface.
//
// An entity list is a list of pairs (code . value), a point group as (code x y z), and the
// extended data as one group (-3 ("APP" (1000 . "text") ...) ...).
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_list_source.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/ed/script/script_functions.h"
#include "korvane/lisp/lisp_core.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"
#include "win/kvwin_xml.h"

namespace kvlisp {

namespace {

// ---- chain -> entity list ----

Val listOrNil(resbuf* given) {
  KvRbChain list(given);
  return list ? rbChainToVal(list.get(), true) : Val();
}

// One group as it comes from the database, a view of its value: the reals (one, or a point's
// three), the integer, the text or the name, after its code's kind.
struct GroupView {
  int code;
  KvRbKind kind;
  const double* real;
  int32_t integer;
  const char* text;
  int64_t name;
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True when the pair made before holds the group's value, exactly (reals bit for bit).
bool holdsValue(const Val& pair, const GroupView& g) {
  const Val& v = cell(pair)->cdr;
  switch (g.kind) {
    case KvRbKind::Real: return v.isReal() && sameBits(v.u.r, g.real[0]);
    case KvRbKind::Short:
    case KvRbKind::Long: return v.isInt() && v.u.i == g.integer;
    case KvRbKind::Text: return v.isStr() && std::strcmp(str(v).c_str(), g.text) == 0;
    case KvRbKind::Name: return v.tag == Tag::Ename && name(v)->n[0] == g.name && name(v)->n[1] == 0;
    case KvRbKind::Point: {
      const Val* p = &v;
      for (int i = 0; i < 3; ++i, p = &cell(*p)->cdr)
        if (!p->isCons() || !cell(*p)->car.isReal() || !sameBits(cell(*p)->car.u.r, g.real[i])) return false;
      return p->nil();
    }
    default: return false;
  }
}

// The pair (code . value), or (code x y z) for a point, as the list conversion makes it.
Val makePair(const GroupView& g) {
  Val value;
  switch (g.kind) {
    case KvRbKind::Real: value = Val::real(g.real[0]); break;
    case KvRbKind::Point:
      value = cons(Val::real(g.real[0]), cons(Val::real(g.real[1]), cons(Val::real(g.real[2]), Val())));
      break;
    case KvRbKind::Short:
    case KvRbKind::Long: value = Val::integer(g.integer); break;
    case KvRbKind::Text:
    case KvRbKind::Handle: value = mkstr(g.text); break;
    case KvRbKind::Name: {
      const int64_t n[2] = {g.name, 0};
      value = mkname(Tag::Ename, n);
      break;
    }
    default: break;
  }
  return cons(Val::integer(g.code), std::move(value));
}

// Groups met again and again (subclass markers, layers, owners, normals, default values) are
// made once and shared: values are never changed in place, so a shared pair is
// indistinguishable from a new one that is equal. Each code keeps its last two pairs (the
// subclass markers of an entity alternate under one code); a look-up is one index and one
// comparison of values, no hash of the text.
Val sharedPair(const GroupView& g) {
  // The entity's own name and handle, and its primary points, are met once: keeping them would
  // only push out a pair that comes again.
  if (g.code == -1 || (g.code >= 10 && g.code <= 18) || g.kind == KvRbKind::Handle) return makePair(g);
  constexpr int kFirst = -5, kLast = 1071;
  // Never freed: the pairs it holds may outlive the interpreter's other statics at exit.
  static Val* const table = new Val[2 * (kLast - kFirst + 1)];
  Val* slot = table + 2 * (g.code - kFirst);
  if (slot[0].isCons() && holdsValue(slot[0], g)) return slot[0];
  if (slot[1].isCons() && holdsValue(slot[1], g)) return slot[1];
  slot[1] = std::move(slot[0]);
  slot[0] = makePair(g);
  return slot[0];
}

// Texts the database writes from its own constant strings (subclass markers, type names,
// brace names) come at the same address every time, and more of them alternate under one code
// (code 100 of the kinds met in turn) than the per-code slots keep: a small table keyed by the
// text's address answers them with one comparison of the text. The text is always compared, so
// an address reused for another text only misses.
Val sharedTextPair(const GroupView& g) {
  struct Slot {
    const char* text = nullptr;
    int code = 0;
    Val pair;
  };
  constexpr size_t kSlots = 64;
  static Slot* const table = new Slot[kSlots];  // never freed, as sharedPair's table
  Slot& s = table[((reinterpret_cast<uintptr_t>(g.text) >> 3) ^ static_cast<uintptr_t>(g.code)) & (kSlots - 1)];
  if (s.text == g.text && s.code == g.code && std::strcmp(str(cell(s.pair)->cdr).c_str(), g.text) == 0) return s.pair;
  s.pair = sharedPair(g);
  s.text = g.text;
  s.code = g.code;
  return s.pair;
}

// The entity list as the database writes it, each group made a value as it comes: no chain is
// built, copied and released on the way, and the groups the object holds are read where they
// are. A group the list conversion reads together with the ones after it (a list begin,
// extended data), or a list end it skips, never comes from an entity's data; should one come,
// the list is made from the chain instead.
class ListValueFiler final : public KvDbDxfFiler {
 public:
  KvDb::FilerType filerType() const override { return KvDb::kBagFiler; }
  explicit ListValueFiler(KvDbDatabase* db) : db_(db) {}
  KvDbDatabase* database() const override { return db_; }
  Kv::ErrorStatus readItem(resbuf*) override { return Kv::eEndOfFile; }
  Kv::ErrorStatus pushBackItem() override { return Kv::eNotApplicable; }
  bool atEOF() override { return true; }
  Kv::ErrorStatus writeItem(const resbuf* item) override {
    const int code = item->restype;
    if (odd(code)) return Kv::eOk;
    const KvRbKind kind = kvutCodeKind(code);
    if (!ordinary(code, kind)) {
      list_.add(rbToVal(item));
      return Kv::eOk;
    }
    GroupView g{code, kind, nullptr, 0, nullptr, 0};
    switch (kind) {
      case KvRbKind::Real: g.real = &item->resval.real; break;
      case KvRbKind::Point: g.real = item->resval.point; break;
      case KvRbKind::Short: g.integer = item->resval.i16; break;
      case KvRbKind::Long: g.integer = item->resval.i32; break;
      case KvRbKind::Name:
        if (item->resval.name[1] != 0) {  // a name no group of the database holds
          list_.add(rbToVal(item));
          return Kv::eOk;
        }
        g.name = item->resval.name[0];
        break;
      case KvRbKind::Text:
        if (item->resval.str) {
          g.text = item->resval.str;
          list_.add(sharedTextPair(g));
          return Kv::eOk;
        }
        g.text = "";
        break;
      default: g.text = item->resval.str ? item->resval.str : ""; break;
    }
    list_.add(sharedPair(g));
    return Kv::eOk;
  }
  Kv::ErrorStatus writeField(const KvDbField& f) override {
    const int code = f.code;
    if (odd(code)) return Kv::eOk;
    const KvRbKind kind = kvutCodeKind(code);
    if (!ordinary(code, kind)) return KvDbDxfFiler::writeField(f);
    GroupView g{code, kind, f.real, f.integer, nullptr, f.id.asOldId()};
    if (kind == KvRbKind::Short) g.integer = static_cast<int16_t>(f.integer);
    if (kind == KvRbKind::Text || kind == KvRbKind::Handle) g.text = f.text.c_str();
    list_.add(sharedPair(g));
    return Kv::eOk;
  }
  bool odd() const { return odd_; }
  Val take() { return list_.take(); }

 private:
  bool odd(int code) {
    if (code == RTLB || code == RTLE || code == RTDOTE || code == -3) odd_ = true;
    return odd_;
  }
  // A group made a pair from its view: codes of the database's groups whose value is no
  // binary chunk nor a 64-bit integer (those go through the chain conversion as they are).
  static bool ordinary(int code, KvRbKind kind) {
    return code >= -5 && code <= 1071 && kind != KvRbKind::Binary && kind != KvRbKind::Int64 &&
           kind != KvRbKind::None;
  }

  KvDbDatabase* db_;
  ListBuilder list_;
  bool odd_ = false;
};

Val entityList(KvDbObjectId id, const int64_t* e) {
  ListValueFiler filer(id.database());
  if (kvdbEntGetInto(id, &filer) != RTNORM) return Val();
  if (filer.odd()) return listOrNil(kvdbEntGet(e));
  return filer.take();
}

// ---- entity list -> chain ----

[[noreturn]] void badGroup(const Val& g) { lispError("bad DXF group: " + printed(g, true)); }

void appendGroup(const Val& g, KvRbAppender& out) {
  if (!g.isCons() || !car(g).isInt() || !(binaryGroupToRb(g, out) || groupToRb(g, out))) badGroup(g);
}

// Groups from p on, appended as the entity-list conversion makes them: the extended-data group
// as its chain, every other one as its element.
void appendGroups(const Val* p, KvRbAppender& out) {
  for (; p->isCons(); p = &cell(*p)->cdr) {
    const Val& g = cell(*p)->car;
    if (xdataToRb(g, out, true)) continue;
    appendGroup(g, out);
  }
}

KvRbChain groupChain(const Val& list) {
  if (!list.isCons()) badArg("listp", list);
  KvRbChain head;
  KvRbAppender out(head);
  appendGroups(&list, out);
  return head;
}

// The groups of an entity list read as the chain's filer reads them, but from the values: each
// group made an element in place (its text pointing into the value) and a field once, nothing
// copied on the way. items and fields run side by side.
class GroupsFiler final : public KvDbDxfFiler {
 public:
  GroupsFiler(KvDbDatabase* db, const std::vector<resbuf>& items, const std::vector<KvDbField>& fields)
      : db_(db), items_(items), fields_(fields) {}
  KvDb::FilerType filerType() const override { return KvDb::kBagFiler; }
  KvDbDatabase* database() const override { return db_; }
  Kv::ErrorStatus readItem(resbuf* item) override {
    if (pos_ >= items_.size()) return Kv::eEndOfFile;
    *item = items_[pos_];
    item->next = nullptr;
    last_ = pos_++;
    return Kv::eOk;
  }
  Kv::ErrorStatus readField(KvDbField& f) override {
    const KvDbField* g = nullptr;
    Kv::ErrorStatus es = fieldRef(g);
    if (es == Kv::eOk) f = *g;
    return es;
  }
  Kv::ErrorStatus fieldRef(const KvDbField*& f) override {
    f = nullptr;
    if (pos_ >= fields_.size()) return Kv::eEndOfFile;
    f = &fields_[pos_];
    last_ = pos_++;
    return Kv::eOk;
  }
  Kv::ErrorStatus pushBackItem() override {
    if (last_ == kNone) return Kv::eInvalidInput;
    pos_ = last_;
    last_ = kNone;
    return Kv::eOk;
  }
  bool atEOF() override { return pos_ >= items_.size(); }
  Kv::ErrorStatus writeItem(const resbuf*) override { return Kv::eNotApplicable; }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  KvDbDatabase* db_;
  const std::vector<resbuf>& items_;
  const std::vector<KvDbField>& fields_;
  size_t pos_ = 0, last_ = kNone;
};

// An entity list for entmod straight from its values. Every group is converted (a bad one is the
// script's error, the first in the list, as the chain conversion has it) before the database
// sees any; the groups the chain's filer presents (those before the extended data and before any
// 1001 group, but the name, the type and other negative codes) are kept as fields, the extended
// data is made the chain the database parses.
class ValueListSource final : public KvDbListSource {
 public:
  explicit ValueListSource(const Val& list) {
    if (!list.isCons()) badArg("listp", list);
    const size_t n = listLength(list);
    items_.reserve(n);
    fields_.reserve(n);
    KvRbAppender xout(xdata_);
    bool presenting = true;
    for (const Val* p = &list; p->isCons(); p = &cell(*p)->cdr) {
      const Val& g = cell(*p)->car;
      if (xdataToRb(g, xout, true)) {
        appendGroups(&cell(*p)->cdr, xout);
        break;
      }
      if (!g.isCons() || !car(g).isInt()) badGroup(g);
      resbuf rb{};
      std::string bytes;
      if (isBinaryGroupCode(car(g).u.i)) {
        if (!binaryGroupBytes(g, bytes)) badGroup(g);
        rb.restype = static_cast<int16_t>(car(g).u.i);
        rb.resval.bin.len = static_cast<int16_t>(bytes.size());
        rb.resval.bin.data = bytes.data();
      } else if (!groupToRbView(g, rb)) {
        badGroup(g);
      }
      const int code = rb.restype;
      if (code == -1 && !name_) {
        nameBuf_[0] = rb.resval.name[0];
        nameBuf_[1] = rb.resval.name[1];
        name_ = nameBuf_;
      }
      if (code == 0 && !type_) type_ = rb.resval.str;
      if (code < 0 || code == 0 || !presenting) continue;
      if (code == 1001) {
        presenting = false;
        continue;
      }
      fields_.emplace_back();
      fields_.back().fromResbuf(&rb);
      // A binary chunk's element points into its field's bytes (they stay where they are).
      if (isBinaryGroupCode(code)) fields_.back().fill(&rb);
      items_.push_back(rb);
    }
  }
  const int64_t* name() const override { return name_; }
  const char* type() const override { return type_; }
  KvDbDxfFiler& groups(KvDbDatabase* db) override { return filer_.emplace(db, items_, fields_); }
  const resbuf* xdata() const override { return xdata_.get(); }

 private:
  int64_t nameBuf_[2] = {0, 0};
  const int64_t* name_ = nullptr;
  const char* type_ = nullptr;
  std::vector<resbuf> items_;
  std::vector<KvDbField> fields_;
  KvRbChain xdata_;
  std::optional<GroupsFiler> filer_;
};

// ---- arguments ----

const int64_t* enameArg(const Val& v) {
  if (v.tag != Tag::Ename) badArg("lentityp", v);
  return name(v)->n;
}

Val enameVal(const kds_name n) { return mkname(Tag::Ename, n); }

// ---- functions ----

// An erased entity has no list for scripts (the database still reads it, for undo and the
// modules): entget answers nil, as for a name of nothing.
Val f_entget(Val* a, int n) {
  const int64_t* e = enameArg(a[0]);
  KvDbObjectId id;
  if (kvdbGetObjectId(id, e) == Kv::eOk && id.isErased()) return Val();
  if (n < 2 || a[1].nil()) return entityList(id, e);
  if (!a[1].isCons()) badArg("listp", a[1]);
  KvRbChain apps;
  KvRbAppender out(apps);
  for (const Val* p = &a[1]; p->isCons(); p = &cell(*p)->cdr)
    if (!out.append(kvutBuildList(RTSTR, checkStr(cell(*p)->car).c_str(), 0))) throw std::bad_alloc();
  return listOrNil(kvdbEntGetX(e, apps.get()));
}

Val f_entmod(Val* a, int) {
  ValueListSource list(a[0]);
  return kvdbEntModFrom(list) == RTNORM ? a[0] : Val();
}

Val f_entmake(Val* a, int n) {
  if (n == 0 || a[0].nil()) return Val();
  KvRbChain chain = groupChain(a[0]);
  return kvdbEntMake(chain.get()) == RTNORM ? a[0] : Val();
}

Val f_entmakex(Val* a, int n) {
  if (n == 0 || a[0].nil()) return Val();
  KvRbChain chain = groupChain(a[0]);
  kds_name r = {0, 0};
  if (kvdbEntMakeX(chain.get(), r) != RTNORM) return Val();
  if (r[0] == 0 && r[1] == 0) return Val::symbol(S_T);  // an entity of a sequence not yet ended
  return enameVal(r);
}

Val f_entnext(Val* a, int n) {
  kds_name r;
  const int64_t* e = n > 0 && !a[0].nil() ? enameArg(a[0]) : nullptr;
  return kvdbEntNext(e, r) == RTNORM ? enameVal(r) : Val();
}

Val f_entlast(Val*, int) {
  kds_name r;
  return kvdbEntLast(r) == RTNORM ? enameVal(r) : Val();
}

Val f_entdel(Val* a, int) { return kvdbEntDel(enameArg(a[0])) == RTNORM ? a[0] : Val(); }
Val f_entupd(Val* a, int) { return kvdbEntUpd(enameArg(a[0])) == RTNORM ? a[0] : Val(); }

Val f_handent(Val* a, int) {
  kds_name r;
  return kvdbHandEnt(checkStr(a[0]).c_str(), r) == RTNORM ? enameVal(r) : Val();
}

Val f_tblsearch(Val* a, int n) {
  return listOrNil(kvdbTblSearch(checkStr(a[0]).c_str(), checkStr(a[1]).c_str(), n > 2 && !a[2].nil()));
}

Val f_tblnext(Val* a, int n) { return listOrNil(kvdbTblNext(checkStr(a[0]).c_str(), n > 1 && !a[1].nil())); }

Val f_tblobjname(Val* a, int) {
  kds_name r;
  return kvdbTblObjName(checkStr(a[0]).c_str(), checkStr(a[1]).c_str(), r) == RTNORM ? enameVal(r) : Val();
}

Val f_namedobjdict(Val*, int) {
  kds_name r;
  return kvdbNamedObjDict(r) == RTNORM ? enameVal(r) : Val();
}

Val f_dictsearch(Val* a, int n) {
  return listOrNil(kvdbDictSearch(enameArg(a[0]), checkStr(a[1]).c_str(), n > 2 && !a[2].nil()));
}

Val f_dictnext(Val* a, int n) { return listOrNil(kvdbDictNext(enameArg(a[0]), n > 1 && !a[1].nil())); }

Val f_dictadd(Val* a, int) {
  return kvdbDictAdd(enameArg(a[0]), checkStr(a[1]).c_str(), enameArg(a[2])) == RTNORM ? a[2] : Val();
}

// Answers the removed object's name, which the entry's list tells before it goes.
Val f_dictremove(Val* a, int) {
  const int64_t* d = enameArg(a[0]);
  const std::string& key = checkStr(a[1]);
  KvRbChain entry(kvdbDictSearch(d, key.c_str(), 0));
  if (!entry) return Val();
  Val removed;
  for (const resbuf* rb = entry.get(); rb; rb = rb->next)
    if (rb->restype == -1) removed = enameVal(rb->resval.name);
  if (kvdbDictRemove(d, key.c_str()) != RTNORM) return Val();
  return removed.nil() ? Val::symbol(S_T) : removed;
}

Val f_dictrename(Val* a, int) {
  return kvdbDictRename(enameArg(a[0]), checkStr(a[1]).c_str(), checkStr(a[2]).c_str()) == RTNORM ? a[2] : Val();
}

// nil when the application is registered already, as scripts expect.
Val f_regapp(Val* a, int) {
  const std::string& app = checkStr(a[0]);
  KvRbChain existing(kvdbTblSearch("APPID", app.c_str(), 0));
  if (existing) return Val();
  return kvdbRegApp(app.c_str()) == RTNORM ? a[0] : Val();
}

// (korv_solid_props ename): (volume area (xmin ymin zmin) (xmax ymax zmax)) of a 3D solid's
// body, or (0 area (...) (...)) of a region's faces, from the geometry kernel; nil for another
// entity, an erased one, an empty solid or one of another program's data.
Val f_korv_solid_props(Val* a, int) {
  const int64_t* e = enameArg(a[0]);
  KvDbObjectId id;
  if (kvdbGetObjectId(id, e) != Kv::eOk || id.isErased()) return Val();
  KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
  if (!ent) return Val();
  double volume = 0, area = 0;
  KvDbExtents ext;
  if (const KvDb3dSolid* s = KvDb3dSolid::cast(ent.get())) {
    if (s->getVolume(volume) != Kv::eOk || s->getArea(area) != Kv::eOk || s->getGeomExtents(ext) != Kv::eOk)
      return Val();
  } else if (const KvDbRegion* r = KvDbRegion::cast(ent.get())) {
    if (r->isNull() || r->getArea(area) != Kv::eOk || r->getGeomExtents(ext) != Kv::eOk) return Val();
  } else {
    return Val();
  }
  auto point = [](const KvGePoint3d& p) {
    return cons(Val::real(p.x), cons(Val::real(p.y), cons(Val::real(p.z), Val())));
  };
  return cons(Val::real(volume), cons(Val::real(area), cons(point(ext.minPoint()), cons(point(ext.maxPoint()), Val()))));
}

// (korv_thread_types outer inner): sets the thread types (0 to 4) of the drafting standard in
// force, for outer and for inner threads, as the framework keeps them, and answers the pair it
// replaced, (outer inner). An error for a type out of range (nothing set) or when no framework
// is loaded.
Val f_korv_thread_types(Val* a, int) {
  const int32_t outer = checkInt(a[0]), inner = checkInt(a[1]);
  KvThreadTypesFn set = kvdbThreadTypesHook();
  if (!set) lispError("korv_thread_types: no framework is loaded");
  int previous[2] = {0, 0};
  if (!set(outer, inner, previous)) lispError("bad argument value: korv_thread_types: the types run from 0 to 4");
  return cons(Val::integer(previous[0]), cons(Val::integer(previous[1]), Val()));
}

// The solids of XML part descriptions come from the bridge module's export, called by name as
// the product's other modules call it. Its part record, as the bridge module publishes it: the
// solid (one per part) and the ids of the bodies in it.
struct SolidsPart {
  KvArray<KvDb3dSolid*> solids;
  KvArray<std::string> ids;
};
using GenerateSolidsFn = int (*)(XmlNodePtr, KvArray<SolidsPart>&);

GenerateSolidsFn generateSolidsExport() {
  KvRxDynamicLinker* linker = kvrxDynamicLinker();
  if (!linker) return nullptr;
  for (const KvRxModuleInfo& m : linker->loadedModules()) {
    if (strcasecmp(m.name.c_str(), "mv_korv.kvx") != 0) continue;
    // The module is loaded: this only finds it (and lets go of the reference taken).
    void* handle = ::dlopen(m.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto fn = reinterpret_cast<GenerateSolidsFn>(::dlsym(handle, "rscGenerateSolids"));
    ::dlclose(handle);
    return fn;
  }
  return nullptr;
}

// (korv_solids_from_xml file): the parts of the description in the file, each one's solid added
// to model space, as a list of (ids entity) in the order the bridge module gives them; nil after
// printing why when the file does not load or the bridge module fails the request.
Val f_korv_solids_from_xml(Val* a, int) {
  const std::string& path = checkStr(a[0]);
  GenerateSolidsFn generate = generateSolidsExport();
  if (!generate) lispError("korv_solids_from_xml: the bridge module is not loaded");
  XmlNodePtr root;
  try {
    root = XmlNode::loadFile(path);
  } catch (const KvComError& e) {
    kvhostWrite(("\nkorv_solids_from_xml: " + e.Description() + "\n").c_str());
    return Val();
  }
  KvArray<SolidsPart> parts;
  if (generate(root, parts) != 0) {
    kvhostWrite("\nkorv_solids_from_xml: no solids made of the description\n");
    return Val();
  }
  KvDbDatabase* db = kvdbWorkingDatabase();
  std::vector<Val> items;
  bool failed = false;
  for (SolidsPart& part : parts) {
    KvDb3dSolid* solid = part.solids.isEmpty() ? nullptr : part.solids[0];
    KvDbObjectId id;
    kds_name name;
    if (failed || !solid || !db) {
      delete solid;
      failed = true;
      continue;
    }
    KvDbObjectPointer<KvDbBlockTableRecord> space(db->modelSpaceId(), KvDb::kForWrite);
    if (!space || space->appendKvDbEntity(id, solid) != Kv::eOk || kvdbGetKdsName(name, id) != Kv::eOk) {
      delete solid;
      failed = true;
      continue;
    }
    solid->close();
    Val ids;
    for (int i = part.ids.length() - 1; i >= 0; --i) ids = cons(mkstr(part.ids[i]), ids);
    items.push_back(cons(ids, cons(enameVal(name), Val())));
  }
  if (failed) lispError("korv_solids_from_xml: the solids could not be added to the drawing");
  Val list;
  for (auto it = items.rbegin(); it != items.rend(); ++it) list = cons(*it, list);
  return list;
}

Val f_snvalid(Val* a, int n) {
  int pipe = n > 1 ? checkInt(a[1]) : 0;
  return mkbool(kvdbSNValid(checkStr(a[0]).c_str(), pipe) == RTNORM);
}

const Subr kDbBuiltins[] = {
    {"ENTGET", f_entget, 1, 2},       {"ENTMOD", f_entmod, 1, 1},         {"ENTMAKE", f_entmake, 0, 1},
    {"ENTMAKEX", f_entmakex, 0, 1},   {"ENTNEXT", f_entnext, 0, 1},       {"ENTLAST", f_entlast, 0, 0},
    {"ENTDEL", f_entdel, 1, 1},       {"ENTUPD", f_entupd, 1, 1},         {"HANDENT", f_handent, 1, 1},
    {"TBLSEARCH", f_tblsearch, 2, 3}, {"TBLNEXT", f_tblnext, 1, 2},       {"TBLOBJNAME", f_tblobjname, 2, 2},
    {"NAMEDOBJDICT", f_namedobjdict, 0, 0}, {"DICTSEARCH", f_dictsearch, 2, 3}, {"DICTNEXT", f_dictnext, 1, 2},
    {"DICTADD", f_dictadd, 3, 3},     {"DICTREMOVE", f_dictremove, 2, 2}, {"DICTRENAME", f_dictrename, 3, 3},
    {"REGAPP", f_regapp, 1, 1},       {"SNVALID", f_snvalid, 1, 2},
    {"KORV_SOLID_PROPS", f_korv_solid_props, 1, 1}, {"KORV_THREAD_TYPES", f_korv_thread_types, 2, 2},
    {"KORV_SOLIDS_FROM_XML", f_korv_solids_from_xml, 1, 1},
};

}  // namespace

void registerDbBuiltins() { addBuiltinTable(kDbBuiltins, std::size(kDbBuiltins)); }

}  // namespace kvlisp
