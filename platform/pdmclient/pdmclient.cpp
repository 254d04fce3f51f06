// The client stand-in: an outside product-data-management program as the host runs it, a module
// ("pdmclient.kvx", loaded with korv -m pdmclient) that finds the service "KvNvPDMService" by
// name, holds each object it receives by one reference under a number, records every event it
// hears and keeps a small vault (pdm_vault.h). Scripts drive it:
//   (korv_pdm op arg ...)        a service operation
//   (korv_pdm n op arg ...)      an operation of held object n ("release" drops it)
//   (korv_pdm_events [T])        the events heard, oldest first (T empties them)
//   (korv_pdm_answers (event value) ...)  the client's answers to the next such events
//   (korv_pdm_vault table)       a vault table's rows
// A component manager places components: (korv_pdm mgr "createComponent" definition locator
// context values) holds the new component, whose "translation" and "describe" answer.
// Its requests run in the application context, as an outside client's do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"
#include "korvm/pdm/kvnv_pdm.h"
#include "pdmclient/pdm_vault.h"

namespace {

// ---- script values ----

// An argument or result as the client handles it.
struct Value {
  // kind says which of the other members counts: number for kInt and kReal, text for kText, name
  // for kName, list for kList. A fresh Value is nil, and the code leans on that wherever it passes
  // Value() for an argument that was left out. Whole numbers are kept in the double too, which
  // holds a 32-bit integer exactly.
  enum Kind { kNil, kTrue, kInt, kReal, kText, kName, kList } kind = kNil;
  double number = 0;
  std::string text;
  int64_t name[2] = {0, 0};
  std::vector<Value> list;

  static Value nil() { return {}; }
  static Value t() { Value v; v.kind = kTrue; return v; }
  static Value integer(double n) { Value v; v.kind = kInt; v.number = n; return v; }
  static Value real(double n) { Value v; v.kind = kReal; v.number = n; return v; }
  static Value str(const std::string& s) { Value v; v.kind = kText; v.text = s; return v; }
  static Value boolean(bool b) { return b ? t() : nil(); }
  static Value of(std::vector<Value> items) { Value v; v.kind = kList; v.list = std::move(items); return v; }
  // Both number kinds pass, so a script may write 3 or 3.0 where a number is asked for; a caller
  // that needs an integer casts, which drops the fraction.
  bool isNumber() const { return kind == kInt || kind == kReal; }
};

// Reads one value from the chain; *r moves past it.
Value read(const resbuf*& r) {
  // A null chain answers nil and leaves r null, so a caller that loops on r stops.
  Value v;
  if (!r) return v;
  switch (r->restype) {
    case RTSHORT: v = Value::integer(r->resval.i16); break;
    case RTLONG: v = Value::integer(r->resval.i32); break;
    case RTREAL: v = Value::real(r->resval.real); break;
    // A null string pointer is read as an empty text, since std::string must not be built from
    // null.
    case RTSTR: v = Value::str(r->resval.str ? r->resval.str : ""); break;
    case RTT: v = Value::t(); break;
    case RTENAME:
      v.kind = Value::kName;
      v.name[0] = r->resval.name[0];
      v.name[1] = r->resval.name[1];
      break;
    case RTPOINT:
    case RT3DPOINT:
      // A point becomes a plain list of three reals. It also goes back out as such a list, since
      // Value has no kind of its own for points.
      v = Value::of({Value::real(r->resval.point[0]), Value::real(r->resval.point[1]),
                     Value::real(r->resval.point[2])});
      break;
    case RTLB: {
      v.kind = Value::kList;
      // Steps over the opening RTLB, then reads items until a closing mark. Nested lists recurse
      // and swallow their own closing mark, so for (1 (2 3)) the inner read eats the first RTLE
      // and the outer loop stops at the second. RTDOTE closes a list just as RTLE does.
      r = r->next;
      while (r && r->restype != RTLE && r->restype != RTDOTE) v.list.push_back(read(r));
      break;  // r on RTLE, passed below
    }
    // The node is still passed below, so an unsupported argument reads as nil and the arguments
    // after it keep their positions.
    default: break;  // nil and what the client does not take
  }
  // r is null here when a list ran off the end of the chain without a closing mark.
  if (r) r = r->next;
  return v;
}

// The reverse of read: appends v to the chain behind out, with a list laid flat between RTLB and
// RTLE and its items written by recursion. The node that add returns is tested before it is filled
// in.
void write(KvRbAppender& out, const Value& v) {
  switch (v.kind) {
    case Value::kNil: out.add(RTNIL); break;
    case Value::kTrue: out.add(RTT); break;
    case Value::kInt:
      if (resbuf* r = out.add(RTLONG)) r->resval.i32 = static_cast<int32_t>(v.number);
      break;
    case Value::kReal:
      if (resbuf* r = out.add(RTREAL)) r->resval.real = v.number;
      break;
    case Value::kText:
      // The node gets its own heap copy of the text, so the chain does not point into v's buffer.
      if (resbuf* r = out.add(RTSTR)) r->resval.str = strdup(v.text.c_str());
      break;
    case Value::kName:
      if (resbuf* r = out.add(RTENAME)) {
        r->resval.name[0] = v.name[0];
        r->resval.name[1] = v.name[1];
      }
      break;
    case Value::kList:
      out.add(RTLB);
      for (const Value& item : v.list) write(out, item);
      out.add(RTLE);
      break;
  }
}

// Hands a value to the script as the result of the running function. Nil and T have return calls
// of their own and need no chain; the rest are written to a local chain that stays alive until the
// return call is done. A list's chain keeps its outer RTLB and RTLE.
int answer(const Value& v) {
  if (v.kind == Value::kNil) return kvedRetNil();
  if (v.kind == Value::kTrue) return kvedRetT();
  KvRbChain chain;
  KvRbAppender out(chain);
  write(out, v);
  if (v.kind == Value::kList) return kvedRetList(chain.get());
  return kvedRetVal(chain.get());
}

// The client's mistakes in a call: reported as the script's error, the call answers nil.
struct Misuse {
  // Thrown by the argument helpers and the operations and caught in runCall. It does not derive
  // from std::exception, so runCall needs a handler of its own for it.
  std::string why;
};

// The index counts from 0 but the message counts from 1, so a missing a[0] reads "argument 1: a
// text". For an operation on a held object, the count starts after the object's number and the
// operation name. The reference points into a and is good only while a lives unchanged.
const std::string& textArg(const std::vector<Value>& a, size_t i) {
  if (i >= a.size() || a[i].kind != Value::kText) throw Misuse{"argument " + std::to_string(i + 1) + ": a text"};
  return a[i].text;
}

// Takes integers and reals alike. Callers that want an index or a code cast the result to int32_t,
// so 2.7 is used as 2.
double numberArg(const std::vector<Value>& a, size_t i) {
  if (i >= a.size() || !a[i].isNumber()) throw Misuse{"argument " + std::to_string(i + 1) + ": a number"};
  return a[i].number;
}

// Lisp truth: nil or a missing argument is false and anything else is true, so the number 0 counts
// as true here.
bool flagArg(const std::vector<Value>& a, size_t i) { return i < a.size() && a[i].kind != Value::kNil; }

// An association list of text keys: the value of a key, or null.
const Value* field(const Value& alist, const char* key) {
  // A value that is not a list, nil included, has no keys. Entries that are not a pair with a text
  // key are passed over, and the first match wins when a key is repeated. The pointer returned is
  // into alist.
  if (alist.kind != Value::kList) return nullptr;
  for (const Value& pair : alist.list)
    if (pair.kind == Value::kList && pair.list.size() == 2 && pair.list[0].kind == Value::kText &&
        pair.list[0].text == key)
      return &pair.list[1];
  return nullptr;
}

// ---- held objects ----

enum class Kind {
  // The kind is the only record of an object's type once Holdings stores it as void*. A new kind
  // needs a case in Holdings::drop, so that its reference is given back, and one in objectOp, so
  // that scripts can use it.
  kDrawing, kDrawings, kDescriptor, kContext, kDataSet, kLocator, kReference, kSpace, kKeyMap,
  kSpaces, kComponentMgr, kCompDefs, kCompDef, kCommandMgr, kCommands, kCommand, kMenuItem, kComponent
};

struct Held {
  Kind kind;
  // Has to be cast back to exactly the pointer type it was stored from, which is the one that drop
  // and objectOp use for this kind. A pointer to a base or derived class may hold a different
  // address.
  void* object;
};

class Holdings {
 public:
  // Gives back whatever references the script did not release itself.
  ~Holdings() { clear(); }
  // Holds an object the client received (its one reference); its number, or nil for null.
  template <class T>
  Value hold(Kind kind, T* object) {
    // A null object takes no number, so an operation that yields nothing simply answers nil to the
    // script.
    if (!object) return Value::nil();
    // Numbers start at 1 and are not reused after a release or a clear, so a stale number finds
    // nothing instead of reaching a newer object. An object received twice gets two numbers, each
    // with a reference to give back.
    m_objects[++m_last] = {kind, object};
    return Value::integer(m_last);
  }
  // A reference of the client's own to a borrowed object.
  template <class T>
  Value keep(Kind kind, T* object) {
    // The added reference is the one that hold takes charge of, and release later gives back. Use
    // keep for objects that someone else owns, such as an event's arguments, and hold for
    // references handed over to the client.
    if (object) object->addRef();
    return hold(kind, object);
  }
  Held* find(int n) {
    auto it = m_objects.find(n);
    return it == m_objects.end() ? nullptr : &it->second;
  }
  // The checked way from a script's number to a typed pointer. Something that is not a number, an
  // unknown number and an object of another kind all raise the same Misuse. The pointer is
  // borrowed: it adds no reference and is good only while the number is held.
  template <class T>
  T* as(const Value& v, Kind kind) {
    Held* h = v.isNumber() ? find(static_cast<int>(v.number)) : nullptr;
    if (!h || h->kind != kind) throw Misuse{"not a held object of that kind"};
    return static_cast<T*>(h->object);
  }
  // False for a number that is not held, so releasing the same number twice answers T and then
  // nil.
  bool release(int n) {
    auto it = m_objects.find(n);
    if (it == m_objects.end()) return false;
    // Before the erase, because drop works on the entry itself.
    drop(it->second);
    m_objects.erase(it);
    return true;
  }
  // Leaves m_last as it is, so numbers handed out later do not repeat earlier ones.
  void clear() {
    for (auto& [n, h] : m_objects) drop(h);
    m_objects.clear();
  }

 private:
  // Gives back one reference through the object's real type; a void* cannot be released as it
  // stands.
  static void drop(Held& h) {
    switch (h.kind) {
      case Kind::kDrawing: static_cast<KvNvPDMDrawing*>(h.object)->release(); break;
      case Kind::kDrawings: static_cast<KvNvPDMDrawings*>(h.object)->release(); break;
      case Kind::kDescriptor: static_cast<KvNvPDMDrawingDescriptor*>(h.object)->release(); break;
      case Kind::kContext: static_cast<KvNvPDMDrawingContext*>(h.object)->release(); break;
      case Kind::kDataSet: static_cast<KvNvPDMDataSet*>(h.object)->release(); break;
      case Kind::kLocator: static_cast<KvNvPDMLocator*>(h.object)->release(); break;
      case Kind::kReference: static_cast<KvNvPDMObjectReference*>(h.object)->release(); break;
      case Kind::kSpace: static_cast<KvNvPDMSpace*>(h.object)->release(); break;
      case Kind::kKeyMap: break;  // the service's own, not counted
      case Kind::kSpaces: static_cast<KvNvPDMSpaces*>(h.object)->release(); break;
      case Kind::kComponentMgr: static_cast<KvNvPDMComponentMgr*>(h.object)->release(); break;
      case Kind::kCompDefs: static_cast<KvNvPDMCompDefs*>(h.object)->release(); break;
      case Kind::kCompDef: static_cast<KvNvPDMCompDef*>(h.object)->release(); break;
      case Kind::kCommandMgr: static_cast<KvNvPDMCommandMgr*>(h.object)->release(); break;
      case Kind::kCommands: static_cast<KvNvPDMCommands*>(h.object)->release(); break;
      case Kind::kCommand: static_cast<KvNvPDMCommand*>(h.object)->release(); break;
      case Kind::kMenuItem: static_cast<KvNvPDMMenuItem*>(h.object)->release(); break;
      case Kind::kComponent: static_cast<KvNvPDMComponent*>(h.object)->release(); break;
    }
  }
  std::map<int, Held> m_objects;
  int m_last = 0;
};

// ---- the client ----

struct Client;
// Set by start and null again after stop. The script functions answer nil while it is null; the
// sink and the operations use it without a test, so they must run only between the two.
Client* g_client = nullptr;

// Uses the same eight keys that applyDescriptor reads, so a script can take this list, change an
// entry and pass it back.
Value descriptorList(const KvNvPDMDrawingDescriptor& d) {
  auto pair = [](const char* k, Value v) { return Value::of({Value::str(k), std::move(v)}); };
  return Value::of({pair("FULLNAME", Value::str(d.fullName.str())), pair("DIRECTORY", Value::str(d.directory.str())),
                    pair("FILENAME", Value::str(d.fileName.str())), pair("METRIC", Value::integer(d.metric)),
                    pair("READONLY", Value::integer(d.readOnly)), pair("FILETYPE", Value::str(d.fileType.str())),
                    pair("KIND", Value::str(d.kind.str())), pair("TEMPLATE", Value::str(d.templateName.str()))});
}

// Changes the fields the list names.
void applyDescriptor(KvNvPDMDrawingDescriptor& d, const Value& alist) {
  if (alist.kind == Value::kNil) return;  // the empty list
  if (alist.kind != Value::kList) throw Misuse{"a descriptor is an association list"};
  // A missing key leaves its field alone, while a value of the wrong type throws. Fields are set
  // in the order of the calls below, not of the list, so when FULLNAME is good and DIRECTORY is a
  // number, fullName has already changed when the Misuse leaves.
  auto text = [&](const char* key, MvString& out) {
    if (const Value* v = field(alist, key)) {
      if (v->kind != Value::kText) throw Misuse{std::string(key) + ": a text"};
      out = v->text;
    }
  };
  // More lenient than text: a number loses its fraction, T becomes 1, and nil or any other value
  // becomes 0.
  auto number = [&](const char* key, int32_t& out) {
    if (const Value* v = field(alist, key)) out = v->isNumber() ? static_cast<int32_t>(v->number) : v->kind == Value::kTrue;
  };
  text("FULLNAME", d.fullName);
  text("DIRECTORY", d.directory);
  text("FILENAME", d.fileName);
  number("METRIC", d.metric);
  number("READONLY", d.readOnly);
  text("FILETYPE", d.fileType);
  text("KIND", d.kind);
  text("TEMPLATE", d.templateName);
}

// The keys match those applyContext reads.
Value contextList(const KvNvPDMDrawingContext& c) {
  return Value::of({Value::of({Value::str("HOSTDIALOG"), Value::integer(c.hostDialog)}),
                    Value::of({Value::str("ALLFORMATS"), Value::integer(c.allFormats)})});
}

void applyContext(KvNvPDMDrawingContext& c, const Value& alist) {
  if (alist.kind == Value::kNil) return;
  if (alist.kind != Value::kList) throw Misuse{"a context is an association list"};
  // Reduced to true or false: a number other than 0 or T sets the member, any other value clears
  // it, and a missing key leaves it alone.
  if (const Value* v = field(alist, "HOSTDIALOG")) c.hostDialog = v->isNumber() ? v->number != 0 : v->kind == Value::kTrue;
  if (const Value* v = field(alist, "ALLFORMATS")) c.allFormats = v->isNumber() ? v->number != 0 : v->kind == Value::kTrue;
}

// The vault receives these by position, without names, so the order is part of the agreement with
// PdmVault::noteDrawing. It is the same order as in descriptorList, with the numbers in decimal.
PdmVault::Row descriptorRow(const KvNvPDMDrawingDescriptor& d) {
  return {d.fullName.str(), d.directory.str(), d.fileName.str(), std::to_string(d.metric),
          std::to_string(d.readOnly), d.fileType.str(), d.kind.str(), d.templateName.str()};
}

class Sink;

struct Client {
  // Borrowed from the host's service table: the client neither counts nor releases it.
  KvNvPDMApplication* service = nullptr;
  Holdings held;
  PdmVault vault;
  // One queue for each event name, filled by korv_pdm_answers and emptied by takeAnswer, one entry
  // for each event.
  std::map<std::string, std::deque<Value>> answers;
  // Declared last, so it is destroyed first. The service holds a plain pointer to it, which is why
  // stop removes the sink from the service before the client is deleted.
  std::unique_ptr<Sink> sink;

  // Notes a drawing in the vault with the event that touched it.
  void noteDrawing(KvNvPDMDrawing* drawing, const char* event) {
    // Lets callers pass on the result of a create or open directly: one that failed gives null and
    // leaves no row.
    if (!drawing) return;
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> d;
    d.assign(drawing->descriptor());
    if (d) vaultWrote(vault.noteDrawing(descriptorRow(*d.get()), event));
  }
  // A write to the vault that failed is said on the command line (nothing of it was kept).
  bool vaultWrote(bool ok) {
    // Must run straight after the write, while error() still holds that write's reason. The
    // failure is only reported: the drawing operation has already happened, so callers go on and
    // give the script the operation's own result.
    if (!ok) kvutPrintf("\nkorv_pdm: the vault %s: %s\n", vault.path().c_str(), vault.error().c_str());
    return ok;
  }
  // Empty when there is no drawing or it gives no descriptor.
  std::string fullNameOf(KvNvPDMDrawing* drawing) {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> d;
    if (drawing) d.assign(drawing->descriptor());
    return d ? d->fullName.str() : std::string();
  }
  // Takes the oldest queued answer, or nil when none is left. A queued nil therefore lets one
  // event pass untouched: with nil and then T queued for "beginSave", the first save goes ahead,
  // the second is cancelled, and the third finds the queue empty and goes ahead.
  Value takeAnswer(const std::string& event) {
    auto it = answers.find(event);
    if (it == answers.end() || it->second.empty()) return Value::nil();
    Value v = it->second.front();
    it->second.pop_front();
    return v;
  }
};

// The client's event sink: every event goes to the vault, with the objects it carries held.
class Sink final : public KvNvPDMEventSink {
 public:
  void clientSlot() override {}
  void commandInvoked(const MvString& prefix, const MvString& name) override {
    note("commandInvoked", {text(prefix.str()), text(name.str())});
  }
  bool beginSaveAs(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                   bool* cancel) override {
    // Comes before note, so the event is recorded with the cancel flag as the answer left it. The
    // other begin events that use steer keep this order too.
    steer("beginSaveAs", descriptor, context, cancel);
    // The items of a braced list are evaluated from left to right, so the numbers follow the order
    // of the arguments: if 4 was the last number given, the drawing becomes 5, the descriptor 6
    // and the context 7.
    note("beginSaveAs", {keep(Kind::kDrawing, drawing), keep(Kind::kDescriptor, descriptor),
                         keep(Kind::kContext, context), flag(cancel)});
    // Cancelling goes through *cancel; the result is true whatever the answer was.
    return true;
  }
  bool beginSave(KvNvPDMDrawing* drawing, KvNvPDMDrawingContext* context, bool* cancel) override {
    // No descriptor comes with this event, so a list answer can change only the context.
    steer("beginSave", nullptr, context, cancel);
    note("beginSave", {keep(Kind::kDrawing, drawing), keep(Kind::kContext, context), flag(cancel)});
    return true;
  }
  void endSave(KvNvPDMDrawing* drawing) override { drawingEvent("endSave", drawing); }
  void saveCancelled(KvNvPDMDrawing* drawing) override { drawingEvent("saveCancelled", drawing); }
  void beginOpen(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel) override {
    steer("beginOpen", descriptor, context, cancel);
    note("beginOpen", {keep(Kind::kDescriptor, descriptor), keep(Kind::kContext, context), flag(cancel)});
  }
  void endOpen(KvNvPDMDrawing* drawing) override { drawingEvent("endOpen", drawing); }
  void openCancelled(KvNvPDMDrawingDescriptor* descriptor) override {
    // There is no drawing yet in a cancelled open, so only the event is noted and the drawings
    // table stays as it was.
    note("openCancelled", {keep(Kind::kDescriptor, descriptor)});
  }
  void beginNew(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel) override {
    steer("beginNew", descriptor, context, cancel);
    note("beginNew", {keep(Kind::kDescriptor, descriptor), keep(Kind::kContext, context), flag(cancel)});
  }
  void endNew(KvNvPDMDrawing* drawing) override { drawingEvent("endNew", drawing); }
  void newCancelled(KvNvPDMDrawingDescriptor* descriptor) override {
    note("newCancelled", {keep(Kind::kDescriptor, descriptor)});
  }
  void drawingClosing(KvNvPDMDrawing* drawing) override { drawingEvent("drawingClosing", drawing); }
  void beginCompDefEdit(KvNvPDMCompDef* definition, bool* veto) override {
    // With neither a descriptor nor a context to change, only T has an effect. Another answer is
    // still taken from the queue.
    steer("beginCompDefEdit", nullptr, nullptr, veto);
    note("beginCompDefEdit", {keep(Kind::kCompDef, definition), flag(veto)});
  }
  // The answer T cancels; a list may set the context's ("HOSTDIALOG" n) and the definition's
  // ("FILENAME" text). Noted: the definition's file name and the context's host-dialog byte.
  bool beginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context, bool* cancel) override {
    KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
    if (descriptor) definition.assign(descriptor->compDefDescriptor());
    // The answer is worked through here because steer takes other descriptor and context types.
    // The rules are narrower too: HOSTDIALOG counts only as a number, so ("HOSTDIALOG" T) changes
    // nothing.
    const Value a = g_client->takeAnswer("beginInsert");
    if (a.kind == Value::kTrue && cancel) *cancel = true;
    if (const Value* v = field(a, "HOSTDIALOG"); v && v->isNumber() && context) context->hostDialog = v->number != 0;
    if (const Value* v = field(a, "FILENAME"); v && v->kind == Value::kText && definition) definition->fileName = v->text;
    // After the changes above, so the event shows the file name and dialog setting that the answer
    // left. A missing definition is noted as an empty text and a missing context as -1, which
    // keeps it apart from a setting of 0.
    note("beginInsert", {text(definition ? definition->fileName.str() : ""),
                         number(context ? context->hostDialog : -1), flag(cancel)});
    return true;
  }
  void insertCancelled(KvNvPDMDrawing* drawing) override { drawingEvent("insertCancelled", drawing); }
  // Noted: the block of the component's definition (nil without a component).
  void endInsert(KvNvPDMComponent* component) override {
    // Each step from component to definition to descriptor may give null, and the tests let a null
    // fall through to the nil field at the end.
    KvNvCOMPtr<KvNvPDMCompDef> definition;
    if (component) definition.assign(component->getCompDef());
    KvNvCOMPtr<KvNvPDMCompDefDescriptor> d;
    if (definition) d.assign(definition->getDescriptor());
    note("endInsert", {d ? text(d->blockName.str()) : PdmVault::Field{}});
  }
  void compDefWritten(KvNvPDMCompDefDescriptor* d) override {
    note("compDefWritten", {d ? text(d->fileName.str()) : PdmVault::Field{}});
  }
  void mapFileName(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor) override {
    // A text answer replaces the full name alone; a list can change the descriptor's fields one by
    // one. The event is noted afterwards, so the held descriptor already shows the change.
    const Value a = g_client->takeAnswer("mapFileName");
    if (descriptor && a.kind == Value::kText) descriptor->fullName = a.text;
    else if (descriptor && a.kind == Value::kList) applyDescriptor(*descriptor, a);
    note("mapFileName", {keep(Kind::kDrawing, drawing), keep(Kind::kDescriptor, descriptor)});
  }

 private:
  static PdmVault::Field text(const std::string& s) {
    PdmVault::Field f;
    f.kind = PdmVault::Field::kText;
    f.text = s;
    return f;
  }
  static PdmVault::Field number(int n) {
    PdmVault::Field f;
    f.kind = PdmVault::Field::kNumber;
    f.number = n;
    return f;
  }
  // A null pointer is noted like a flag that is not set.
  static PdmVault::Field flag(bool* b) {
    PdmVault::Field f;
    f.kind = b && *b ? PdmVault::Field::kTrue : PdmVault::Field::kNil;
    return f;
  }
  template <class T>
  static PdmVault::Field keep(Kind kind, T* object) {
    PdmVault::Field f;
    // The vault stores only the number; the object stays in Holdings until the script releases it
    // or the client stops. Clearing the events does not let it go, so a script that reads events
    // should release the numbers it finds in them.
    const Value n = g_client->held.keep(kind, object);
    if (n.kind == Value::kNil) return f;
    f.kind = PdmVault::Field::kHeld;
    f.number = n.number;
    return f;
  }
  // The queued answer of the event: T sets the flag, a list changes the descriptor or context.
  static void steer(const char* event, KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context,
                    bool* flag) {
    // Taken even when the event offers nothing the answer could change, so the queue moves on by
    // one entry for each event.
    const Value a = g_client->takeAnswer(event);
    if (a.kind == Value::kTrue && flag) *flag = true;
    if (a.kind == Value::kList) {
      // A bad answer must not throw into the service that is sending the event. What was set
      // before the bad entry stays set, and a bad descriptor entry also means the context is not
      // reached.
      try {
        if (descriptor) applyDescriptor(*descriptor, a);
        if (context) applyContext(*context, a);
      } catch (const Misuse&) {
      }
    }
  }
  static void note(const char* name, const std::vector<PdmVault::Field>& args) {
    g_client->vaultWrote(g_client->vault.noteEvent(name, args));
  }
  // One event, two records: the drawings table gets the drawing's current descriptor with this as
  // its last event, and the event list gets the event with the drawing held.
  static void drawingEvent(const char* name, KvNvPDMDrawing* drawing) {
    g_client->noteDrawing(drawing, name);
    note(name, {keep(Kind::kDrawing, drawing)});
  }
};

// ---- operations ----

KvNvPDMDrawingDescriptor* newDescriptor(const Value& alist) {
  // Starts blank, with empty texts and zero numbers, so the list needs to name only the fields
  // that matter. The caller takes over the one reference.
  auto* d = new KvNvPDMDrawingDescriptor("", "", "", 0, 0, "", "", "");
  try {
    applyDescriptor(*d, alist);
  } catch (...) {
    // No smart pointer owns the descriptor yet, so it has to be released here or a bad list would
    // leak it.
    d->release();
    throw;
  }
  return d;
}

KvDbObjectId idOf(const Value& v) {
  // A value of another kind and a name that no longer leads to an object give the same Misuse.
  KvDbObjectId id;
  if (v.kind != Value::kName || kvdbGetObjectId(id, v.name) != Kv::eOk) throw Misuse{"an entity name"};
  return id;
}

Value nameOf(const KvDbObjectId& id) {
  Value v;
  kds_name n = {0, 0};
  // A null id, or one without a name, answers nil, because v still has its initial kind.
  if (id.isNull() || kvdbGetKdsName(n, id) != Kv::eOk) return v;
  v.kind = Value::kName;
  v.name[0] = n[0];
  v.name[1] = n[1];
  return v;
}

// The stored form of an object's data set, as the vault keeps it: its groups, "code value"
// joined by "; ".
std::string storedChain(const KvDbObjectId& id, const std::string& key) {
  KvDbObjectId xdict, recordId;
  {
    // The inner block closes the object as soon as its dictionary's id is known, before the
    // dictionary and the record are opened. A step that finds nothing ends the function with an
    // empty text.
    KvDbObjectPointer<KvDbObject> object(id, KvDb::kForRead, true);
    if (!object) return "";
    xdict = object->extensionDictionary();
  }
  KvDbObjectPointer<KvDbDictionary> dict(xdict, KvDb::kForRead);
  if (!dict || dict->getAt(key.c_str(), recordId) != Kv::eOk) return "";
  KvDbObjectPointer<KvDbXrecord> record(recordId, KvDb::kForRead);
  if (!record) return "";
  KvRbChain chain(record->rbChain());
  std::string out;
  for (const resbuf* r = chain.get(); r; r = r->next) {
    if (!out.empty()) out += "; ";
    // A text abc under code 1 and a real 2.5 under code 40 give "1 abc; 40 2.500000", as
    // std::to_string writes six decimals. A group of a kind not listed below leaves its code and a
    // space with no value.
    out += std::to_string(r->restype) + " ";
    switch (kvutCodeKind(r->restype)) {
      case KvRbKind::Real: out += std::to_string(r->resval.real); break;
      case KvRbKind::Short: out += std::to_string(r->resval.i16); break;
      case KvRbKind::Long: out += std::to_string(r->resval.i32); break;
      case KvRbKind::Int64: out += std::to_string(r->resval.i64); break;
      case KvRbKind::Text: out += r->resval.str ? r->resval.str : ""; break;
      default: break;
    }
  }
  return out;
}

// Gives the form that valueOf reads, so a value fetched from one data set can be passed as it is
// to the "set" of another.
Value valueRecord(const KvNvPDMValue& v) {
  switch (v.type) {
    case kKvNvPDMReal: return Value::of({Value::str("REAL"), Value::real(v.value.real)});
    case kKvNvPDMShort: return Value::of({Value::str("SHORT"), Value::integer(v.value.i16)});
    case kKvNvPDMLong: return Value::of({Value::str("LONG"), Value::integer(v.value.i32)});
    case kKvNvPDMString: return Value::of({Value::str("STRING"), Value::str(v.value.str ? v.value.str : "")});
    // The value only lends its data set, so the client adds a reference and a new number. Reading
    // the same entry twice gives the script two numbers to release.
    case kKvNvPDMDataSet: return Value::of({Value::str("SET"), g_client->held.keep(Kind::kDataSet, v.dataSet)});
    default: return Value::nil();
  }
}

// A value record (type value) into a value; its text stays in *text.
KvNvPDMValue valueOf(const Value& record, std::string* text) {
  if (record.kind != Value::kList || record.list.size() != 2 || record.list[0].kind != Value::kText)
    throw Misuse{"a value is (type value)"};
  // The shape has been checked above, so list[0] is known to be a text and list[1] to exist.
  const std::string& type = record.list[0].text;
  const Value& v = record.list[1];
  KvNvPDMValue out{};
  if (type == "STRING") {
    if (v.kind != Value::kText) throw Misuse{"STRING: a text"};
    *text = v.text;
    out.type = kKvNvPDMString;
    // Points into the caller's string, which must therefore outlive the use of the returned value.
    // That is why objectOp declares the string before it calls this function.
    out.value.str = text->data();
  } else if (type == "SET") {
    out.type = kKvNvPDMDataSet;
    // Borrowed from Holdings with no reference added; the script's number keeps the set alive
    // during the call.
    out.dataSet = g_client->held.as<KvNvPDMDataSet>(v, Kind::kDataSet);
  } else {
    // From here on only number types are left, so this test comes before the type name is known to
    // be valid: an unknown type with a text value is reported as needing a number.
    if (!v.isNumber()) throw Misuse{type + ": a number"};
    // A whole number that does not fit its type is refused, never stored wrapped.
    auto whole = [&](double low, double high) {
      // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
      // as well. SHORT 40000 is refused where a bare cast would typically give -25536. A fraction
      // inside the range passes and is cut off by the cast, so 2.7 is stored as 2.
      if (!(v.number >= low && v.number <= high))
        throw Misuse{type + ": a number from " + std::to_string(static_cast<int64_t>(low)) + " to " +
                     std::to_string(static_cast<int64_t>(high))};
      return v.number;
    };
    if (type == "REAL") out.type = kKvNvPDMReal, out.value.real = v.number;
    else if (type == "SHORT") out.type = kKvNvPDMShort, out.value.i16 = static_cast<int16_t>(whole(INT16_MIN, INT16_MAX));
    else if (type == "LONG") out.type = kKvNvPDMLong, out.value.i32 = static_cast<int32_t>(whole(INT32_MIN, INT32_MAX));
    else throw Misuse{"unknown value type " + type};
  }
  return out;
}

// Runs one service operation, chosen by name, with the arguments that follow the name. Objects the
// service returns go to Holdings and the script sees their numbers; changes are noted in the vault
// only after the service reports success. An unknown name falls through to the throw at the end.
Value serviceOp(const std::string& op, const std::vector<Value>& a) {
  Client& c = *g_client;
  KvNvPDMApplication* s = c.service;
  if (op == "create" || op == "open" || op == "openEx") {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> d;
    // With no argument an empty list is used, which leaves the new descriptor blank.
    d.assign(newDescriptor(a.empty() ? Value::of({}) : a[0]));
    KvNvPDMDrawing* drawing = nullptr;
    if (op == "create") drawing = s->create(d.get(), nullptr);
    else if (op == "open") drawing = s->open(d.get(), nullptr);
    else {
      BSTR password = nullptr;
      // With mixed operands the conditional makes a temporary string, and binding it to the const
      // reference keeps it alive to the end of this block.
      const std::string& p = a.size() > 1 ? textArg(a, 1) : std::string();
      kvwinBstrFromUtf8(p.data(), p.size(), &password);
      drawing = s->openEx(d.get(), nullptr, password);
      // The client made this BSTR and frees it once the call is over.
      SysFreeString(password);
    }
    // Only borrows the drawing, so it comes before hold hands the reference to Holdings. The
    // operation's name serves as the event. A null drawing leaves no row here and becomes nil
    // below.
    c.noteDrawing(drawing, op.c_str());
    return c.held.hold(Kind::kDrawing, drawing);
  }
  if (op == "close") {
    KvNvPDMDrawing* drawing = c.held.as<KvNvPDMDrawing>(a.empty() ? Value() : a[0], Kind::kDrawing);
    // Read before the close, because the closed drawing is no longer asked for it. The row is
    // written only if the close succeeded and the drawing had a full name. The script's number
    // stays held either way and still needs its own release.
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> before;
    before.assign(drawing->descriptor());
    const bool closed = s->close(drawing);
    if (closed && before && !before->fullName.isEmpty()) c.vaultWrote(c.vault.noteDrawing(descriptorRow(*before.get()), "close"));
    return Value::boolean(closed);
  }
  if (op == "quit") return Value::boolean(s->quit());
  if (op == "prompt") return Value::boolean(s->prompt(textArg(a, 0)));
  if (op == "lastError") return Value::integer(s->lastError());
  if (op == "errorText") return Value::str(s->errorText(static_cast<int32_t>(numberArg(a, 0))).str());
  if (op == "drawings") {
    KvNvPDMDrawings* all = nullptr;
    const bool ok = s->drawings(&all);
    // Two results in one list: whether the service succeeded, and the number of the collection or
    // nil, for example (T 5).
    return Value::of({Value::boolean(ok), c.held.hold(Kind::kDrawings, all)});
  }
  if (op == "currentDrawing") return c.held.hold(Kind::kDrawing, s->currentDrawing());
  if (op == "activate") return Value::boolean(s->activate(c.held.as<KvNvPDMDrawing>(a.empty() ? Value() : a[0], Kind::kDrawing)));
  if (op == "registerCommands") return Value::boolean(s->registerCommands(textArg(a, 0), textArg(a, 1)));
  if (op == "setEventSink") {
    // The same sink that start registered; the service gets a plain pointer and the client goes on
    // owning it. With nil or no argument the line below removes it, just as "removeEventSink"
    // does.
    if (flagArg(a, 0)) return Value::boolean(s->setEventSink(c.sink.get()));
    return Value::boolean(s->removeEventSink());
  }
  if (op == "removeEventSink") return Value::boolean(s->removeEventSink());
  if (op == "mode") return Value::integer(s->mode());
  if (op == "setMode") {
    s->setMode(static_cast<int32_t>(numberArg(a, 0)));
    return Value::t();
  }
  if (op == "newDataSet") return c.held.hold(Kind::kDataSet, s->newDataSet());
  if (op == "newLocator") {
    if (a.empty() || a[0].kind != Value::kList || a[0].list.size() < 2) throw Misuse{"argument 1: a point"};
    const auto& p = a[0].list;
    // The third coordinate defaults to 0 and the scale to 1, so a point (1 2) alone gives a
    // locator at (1, 2, 0) with scale 1.
    KvNvPDMVector v{p[0].number, p[1].number, p.size() > 2 ? p[2].number : 0};
    return c.held.hold(Kind::kLocator, s->newLocator(v, a.size() > 1 ? numberArg(a, 1) : 1.0));
  }
  if (op == "keyMap") return c.held.hold(Kind::kKeyMap, s->keyMap());
  if (op == "commandMgr") return c.held.hold(Kind::kCommandMgr, s->commandMgr());
  if (op == "setXData" || op == "getXData" || op == "removeXData") {
    // Nil in place of an entity name passes a null id pointer to the service and leaves the handle
    // empty in the vault. The test for an empty list only guards the reading of a[0]; a call
    // without arguments then fails at the key.
    const bool own = a.empty() || a[0].kind == Value::kNil;
    const KvDbObjectId id = own ? KvDbObjectId() : idOf(a[0]);
    const std::string& key = textArg(a, 1);
    KvNvCOMPtr<KvNvPDMDrawing> current;
    current.assign(s->currentDrawing());
    // The vault finds a data set by drawing, handle and key. This name is the current drawing's
    // full name, or empty when there is none, and both storing and removing must use the same
    // three parts to meet the same row.
    const std::string drawing = c.fullNameOf(current.get());
    const std::string handle = own ? "" : id.handle().text();
    if (op == "getXData") return c.held.hold(Kind::kDataSet, s->getXData(own ? nullptr : &id, key));
    if (op == "removeXData") {
      const bool removed = s->removeXData(own ? nullptr : &id, key);
      // Only after the service has removed the set, so a failed removal keeps its row.
      if (removed) c.vaultWrote(c.vault.forgetDataSet(drawing, handle, key));
      return Value::boolean(removed);
    }
    // Nil or a missing third argument passes a null set on to the service.
    KvNvPDMDataSet* set = a.size() > 2 && a[2].kind != Value::kNil ? c.held.as<KvNvPDMDataSet>(a[2], Kind::kDataSet) : nullptr;
    const bool stored = s->setXData(own ? nullptr : &id, key, set);
    // The chain is read back from the object after the store, so the row shows what the drawing
    // holds and not what was asked for. Without an object there is nothing to read here and the
    // chain is left empty.
    if (stored) c.vaultWrote(c.vault.noteDataSet(drawing, handle, key, own ? "" : storedChain(id, key)));
    return Value::boolean(stored);
  }
  throw Misuse{"no service operation " + op};
}

Value drawingOp(KvNvPDMDrawing* d, const std::string& op, const std::vector<Value>& a) {
  Client& c = *g_client;
  if (op == "descriptor") {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> desc;
    desc.assign(d->descriptor());
    return desc ? descriptorList(*desc.get()) : Value::nil();
  }
  if (op == "hasFileName") return Value::boolean(d->hasFileName());
  if (op == "isModified") return Value::boolean(d->isModified());
  if (op == "save") {
    // A save that failed leaves the drawing's row and its last event as they were.
    const bool saved = d->save();
    if (saved) c.noteDrawing(d, "save");
    return Value::boolean(saved);
  }
  if (op == "saveAs") {
    KvNvCOMPtr<KvNvPDMDrawingDescriptor> desc;
    KvNvCOMPtr<KvNvPDMDrawingContext> context;
    // Nil or a missing argument leaves the pointer empty, so saveAs gets null for that part
    // instead of a blank descriptor; the context below is handled the same way.
    if (!a.empty() && a[0].kind != Value::kNil) desc.assign(newDescriptor(a[0]));
    if (a.size() > 1 && a[1].kind != Value::kNil) {
      context.assign(new KvNvPDMDrawingContext);
      applyContext(*context.get(), a[1]);
    }
    const bool saved = d->saveAs(desc.get(), context.get());
    // The descriptor is read again after the save, so the row carries the drawing's fields as they
    // stand now.
    if (saved) c.noteDrawing(d, "saveAs");
    return Value::boolean(saved);
  }
  if (op == "objectPick") return c.held.hold(Kind::kReference, d->objectPick(a.empty() ? MvString() : MvString(textArg(a, 0))));
  if (op == "createObjectReference") return c.held.hold(Kind::kReference, d->createObjectReference(idOf(a.empty() ? Value() : a[0])));
  if (op == "currentSpace") return c.held.hold(Kind::kSpace, d->currentSpace());
  if (op == "getModelSpace") return c.held.hold(Kind::kSpace, d->getModelSpace());
  if (op == "spaces") return c.held.hold(Kind::kSpaces, d->spaces());
  if (op == "componentManager") return c.held.hold(Kind::kComponentMgr, d->componentManager());
  if (op == "activateSpace") return Value::boolean(d->activateSpace(c.held.as<KvNvPDMSpace>(a.empty() ? Value() : a[0], Kind::kSpace)));
  if (op == "setXData") {
    // The data set comes second here because there is no entity name in front. Unlike the
    // service's "setXData", this path writes nothing to the vault's data set table.
    KvNvPDMDataSet* set = a.size() > 1 && a[1].kind != Value::kNil ? c.held.as<KvNvPDMDataSet>(a[1], Kind::kDataSet) : nullptr;
    return Value::boolean(d->setXData(textArg(a, 0), set));
  }
  if (op == "getXData") return c.held.hold(Kind::kDataSet, d->getXData(textArg(a, 0)));
  if (op == "removeXData") return Value::boolean(d->removeXData(textArg(a, 0)));
  if (op == "getAttributes") return c.held.hold(Kind::kDataSet, d->getAttributes());
  if (op == "setAttributes")
    return Value::boolean(d->setAttributes(a.empty() || a[0].kind == Value::kNil ? nullptr : c.held.as<KvNvPDMDataSet>(a[0], Kind::kDataSet)));
  throw Misuse{"no drawing operation " + op};
}

// (korv_pdm mgr "createComponent" definition locator context values): the definition
// (("FILENAME" f) ("BLOCKNAME" b) ("EMBEDDED" n)), a held locator or nil, the context
// (("DRAG" n) ("SKIPATTRIBUTES" n)) or nil for none, the attribute values (("TAG" "text") ...).
// The new component held, or nil.
Value createComponent(KvNvPDMComponentMgr* m, const std::vector<Value>& a) {
  // Fills a component descriptor step by step and places it at the end. The parts made on the way
  // sit in smart pointers, so a Misuse from a bad locator or attribute list does not leak them.
  Client& c = *g_client;
  KvNvCOMPtr<KvNvPDMComponentDescriptor> d;
  d.assign(m->newDescriptor());
  if (!d) return Value::nil();
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(new KvNvPDMCompDefDescriptor);
  // A missing definition acts as nil, in which field finds no keys, so the definition keeps its
  // initial members.
  const Value& def = a.empty() ? Value() : a[0];
  // An entry of the wrong type is passed over without an error, unlike in applyDescriptor, and the
  // same goes for the context's entries below.
  if (const Value* v = field(def, "FILENAME"); v && v->kind == Value::kText) definition->fileName = v->text;
  if (const Value* v = field(def, "BLOCKNAME"); v && v->kind == Value::kText) definition->blockName = v->text;
  if (const Value* v = field(def, "EMBEDDED"); v && v->isNumber()) definition->embedded = static_cast<int32_t>(v->number);
  d->setCompDefDescriptor(definition.get());
  // as throws if the number is not a held locator, so a wrong one stops the call before anything
  // is placed.
  if (a.size() > 1 && a[1].kind != Value::kNil) d->setLocator(c.held.as<KvNvPDMLocator>(a[1], Kind::kLocator));
  KvNvCOMPtr<KvNvPDMComponentContext> context;
  if (a.size() > 2 && a[2].kind != Value::kNil) {
    context.assign(m->newContext());
    if (const Value* v = field(a[2], "DRAG"); v && v->isNumber() && context) context->drag = v->number != 0;
    if (const Value* v = field(a[2], "SKIPATTRIBUTES"); v && v->isNumber() && context)
      context->skipAttributes = v->number != 0;
  }
  // Anything but a list, nil included, means that no attribute set is given to the descriptor at
  // all.
  if (a.size() > 3 && a[3].kind == Value::kList) {
    KvNvCOMPtr<KvNvPDMDataSet> values;
    values.assign(c.service->newDataSet());
    for (const Value& pair : a[3].list) {
      if (pair.kind != Value::kList || pair.list.size() != 2 || pair.list[0].kind != Value::kText ||
          pair.list[1].kind != Value::kText)
        throw Misuse{"values are ((\"TAG\" \"text\") ...)"};
      // The value takes a pointer to writable characters, which the const list cannot give, so
      // each pass works on a copy of its own.
      std::string text = pair.list[1].text;
      KvNvPDMValue v{};
      v.type = kKvNvPDMString;
      v.value.str = text.data();
      values->set(pair.list[0].text, v);
    }
    d->setAttributes(values.get());
  }
  // Last, once the descriptor is complete. A placement that yields null answers nil and takes no
  // number.
  return c.held.hold(Kind::kComponent, m->createComponent(d.get(), context.get()));
}

// What a placed component's descriptor reads from the drawing: (("POSITION" p) ("SCALE" s)
// ("BLOCKNAME" b) ("SPACE" name) ("ATTRIBUTES" (("TAG" "text") ...))).
Value describeComponent(KvNvPDMComponent* component) {
  // Builds the list from the parts the descriptor can give. POSITION and SCALE, BLOCKNAME and
  // SPACE are left out when their object is null, so a script should look entries up by key and
  // not by place; ATTRIBUTES is there even when it is empty.
  KvNvCOMPtr<KvNvPDMComponentDescriptor> d;
  d.assign(component->descriptor());
  if (!d) return Value::nil();
  auto pair = [](const char* k, Value v) { return Value::of({Value::str(k), std::move(v)}); };
  std::vector<Value> out;
  KvNvCOMPtr<KvNvPDMLocator> locator;
  locator.assign(d->locator());
  if (locator) {
    const KvNvPDMVector t = locator->translation();
    out.push_back(pair("POSITION", Value::of({Value::real(t.x), Value::real(t.y), Value::real(t.z)})));
    out.push_back(pair("SCALE", Value::real(locator->scale())));
  }
  KvNvCOMPtr<KvNvPDMCompDefDescriptor> definition;
  definition.assign(d->compDefDescriptor());
  if (definition) out.push_back(pair("BLOCKNAME", Value::str(definition->blockName.str())));
  KvNvCOMPtr<KvNvPDMSpace> space;
  space.assign(d->space());
  if (space) out.push_back(pair("SPACE", Value::str(space->name().str())));
  KvNvCOMPtr<KvNvPDMDataSet> values;
  values.assign(d->getAttributes());
  std::vector<Value> attributes;
  MvString name;
  KvNvPDMValue v{};
  // Runs until item answers false, which marks the end, and not at all when there is no set.
  // Entries that are not texts are passed over, but the index still moves past them.
  for (int32_t i = 0; values && values->item(i, name, v); ++i)
    if (v.type == kKvNvPDMString) attributes.push_back(Value::of({Value::str(name.str()), Value::str(v.value.str ? v.value.str : "")}));
  out.push_back(pair("ATTRIBUTES", Value::of(std::move(attributes))));
  return Value::of(std::move(out));
}

// Runs one operation of a held object; the kind picks both the cast and the operations that are
// known. An unknown name breaks out of the switch to the throw at the end. Operations may hold new
// objects while h is in use, which is fine because inserting into a std::map leaves references to
// its entries valid.
Value objectOp(Held& h, const std::string& op, const std::vector<Value>& a) {
  Client& c = *g_client;
  switch (h.kind) {
    case Kind::kDrawing: return drawingOp(static_cast<KvNvPDMDrawing*>(h.object), op, a);
    case Kind::kDrawings: {
      auto* all = static_cast<KvNvPDMDrawings*>(h.object);
      if (op == "count") return Value::integer(all->count());
      // A text argument looks the drawing up by name; anything else goes to the next line, where
      // numberArg insists on an index. The other collections that take both forms work the same
      // way.
      if (op == "item" && !a.empty() && a[0].kind == Value::kText) return c.held.hold(Kind::kDrawing, all->item(MvString(a[0].text)));
      if (op == "item") return c.held.hold(Kind::kDrawing, all->item(static_cast<int32_t>(numberArg(a, 0))));
      break;
    }
    case Kind::kReference: {
      auto* r = static_cast<KvNvPDMObjectReference*>(h.object);
      if (op == "handleText") return Value::str(r->handleText().str());
      if (op == "isValid") return Value::integer(r->isValid());
      if (op == "isEqual") return Value::boolean(r->isEqual(c.held.as<KvNvPDMObjectReference>(a.empty() ? Value() : a[0], Kind::kReference)));
      if (op == "objectId") return nameOf(r->objectId());
      if (op == "setObjectId") {
        r->setObjectId(idOf(a.empty() ? Value() : a[0]));
        return Value::t();
      }
      if (op == "highlight") return Value::boolean(r->highlight(flagArg(a, 0)));
      break;
    }
    case Kind::kSpace: {
      auto* sp = static_cast<KvNvPDMSpace*>(h.object);
      if (op == "name") return Value::str(sp->name().str());
      if (op == "drawing") return c.held.hold(Kind::kDrawing, sp->drawing());
      break;
    }
    case Kind::kSpaces: {
      auto* all = static_cast<KvNvPDMSpaces*>(h.object);
      if (op == "count") return Value::integer(all->count());
      if (op == "item" && !a.empty() && a[0].kind == Value::kText) return c.held.hold(Kind::kSpace, all->item(MvString(a[0].text)));
      if (op == "item") return c.held.hold(Kind::kSpace, all->item(static_cast<int32_t>(numberArg(a, 0))));
      if (op == "itemForId") return c.held.hold(Kind::kSpace, all->itemForId(idOf(a.empty() ? Value() : a[0])));
      break;
    }
    case Kind::kComponentMgr: {
      auto* m = static_cast<KvNvPDMComponentMgr*>(h.object);
      if (op == "getCompDefs") return c.held.hold(Kind::kCompDefs, m->getCompDefs());
      if (op == "createComponent") return createComponent(m, a);
      break;
    }
    case Kind::kComponent: {
      auto* component = static_cast<KvNvPDMComponent*>(h.object);
      if (op == "translation") {
        KvNvPDMVector t{};
        // Nil tells the script that no position could be had, which a point of zeros would hide.
        if (!component->translation(t)) return Value::nil();
        return Value::of({Value::real(t.x), Value::real(t.y), Value::real(t.z)});
      }
      if (op == "describe") return describeComponent(component);
      break;
    }
    case Kind::kCompDefs: {
      auto* all = static_cast<KvNvPDMCompDefs*>(h.object);
      if (op == "count") return Value::integer(all->count());
      if (op == "item" && !a.empty() && a[0].kind == Value::kText) return c.held.hold(Kind::kCompDef, all->item(MvString(a[0].text)));
      if (op == "item") return c.held.hold(Kind::kCompDef, all->item(static_cast<int32_t>(numberArg(a, 0))));
      break;
    }
    case Kind::kCompDef: {
      auto* def = static_cast<KvNvPDMCompDef*>(h.object);
      if (op == "getDescriptor") {
        KvNvCOMPtr<KvNvPDMCompDefDescriptor> d;
        d.assign(def->getDescriptor());
        if (!d) return Value::nil();
        auto pair = [](const char* k, Value v) { return Value::of({Value::str(k), std::move(v)}); };
        return Value::of({pair("FILENAME", Value::str(d->fileName.str())), pair("BLOCKNAME", Value::str(d->blockName.str())),
                          pair("EMBEDDED", Value::integer(d->embedded))});
      }
      if (op == "getDrawing") return c.held.hold(Kind::kDrawing, def->getDrawing());
      if (op == "isEmbedded") return Value::boolean(def->isEmbedded());
      if (op == "isInUse") return Value::boolean(def->isInUse());
      break;
    }
    case Kind::kDataSet: {
      auto* set = static_cast<KvNvPDMDataSet*>(h.object);
      if (op == "count") return Value::integer(set->count());
      if (op == "isEmpty") return Value::boolean(set->isEmpty());
      if (op == "removeAll") {
        set->removeAll();
        return Value::t();
      }
      if (op == "remove") return Value::boolean(set->remove(textArg(a, 0)));
      if (op == "get") {
        // The value only borrows what it points to; valueRecord copies the text, or adds a
        // reference to the set, before it goes to the script.
        KvNvPDMValue v{};
        return set->get(textArg(a, 0), v) ? valueRecord(v) : Value::nil();
      }
      if (op == "set") {
        // Owns the characters of a STRING value, so it has to live until set has returned.
        std::string text;
        const KvNvPDMValue v = valueOf(a.size() > 1 ? a[1] : Value(), &text);
        return Value::boolean(set->set(textArg(a, 0), v));
      }
      if (op == "item") {
        MvString name;
        KvNvPDMValue v{};
        if (!set->item(static_cast<int32_t>(numberArg(a, 0)), name, v)) return Value::nil();
        // Gives a name with its record, such as ("WIDTH" ("REAL" 2.5)). An index that item refuses
        // answers nil, so a script can count up from the first entry until it meets nil.
        return Value::of({Value::str(name.str()), valueRecord(v)});
      }
      break;
    }
    case Kind::kLocator: {
      auto* l = static_cast<KvNvPDMLocator*>(h.object);
      if (op == "translation") {
        const KvNvPDMVector t = l->translation();
        return Value::of({Value::real(t.x), Value::real(t.y), Value::real(t.z)});
      }
      if (op == "scale") return Value::real(l->scale());
      break;
    }
    case Kind::kCommandMgr: {
      auto* m = static_cast<KvNvPDMCommandMgr*>(h.object);
      // A menu item argument: a held one, or nil for none.
      auto item = [&](size_t i) {
        return a.size() > i && a[i].kind != Value::kNil ? c.held.as<KvNvPDMMenuItem>(a[i], Kind::kMenuItem) : nullptr;
      };
      if (op == "commands") return c.held.hold(Kind::kCommands, m->commands());
      // The first two texts are required; the last three may be left out and are then passed as
      // empty. One that is given must still be a text, so nil cannot stand in for it.
      if (op == "addCommand")
        return c.held.hold(Kind::kCommand, m->addCommand(textArg(a, 0), textArg(a, 1), a.size() > 2 ? textArg(a, 2) : "",
                                                         a.size() > 3 ? textArg(a, 3) : "", a.size() > 4 ? textArg(a, 4) : ""));
      if (op == "getCommand") return c.held.hold(Kind::kCommand, m->getCommand(textArg(a, 0), textArg(a, 1)));
      if (op == "createMenu") return c.held.hold(Kind::kMenuItem, m->createMenu(item(0), textArg(a, 1), textArg(a, 2)));
      if (op == "getMenu") return c.held.hold(Kind::kMenuItem, m->getMenu(item(0), textArg(a, 1)));
      if (op == "removeMenu") return Value::boolean(m->removeMenu(textArg(a, 0)));
      if (op == "addMenuItem") {
        // The command is optional: nil or a missing fourth argument passes null.
        KvNvPDMCommand* command = a.size() > 3 && a[3].kind != Value::kNil ? c.held.as<KvNvPDMCommand>(a[3], Kind::kCommand) : nullptr;
        return c.held.hold(Kind::kMenuItem, m->addMenuItem(item(0), textArg(a, 1), textArg(a, 2), command));
      }
      break;
    }
    case Kind::kCommands: {
      auto* all = static_cast<KvNvPDMCommands*>(h.object);
      if (op == "count") return Value::integer(all->count());
      if (op == "item") return c.held.hold(Kind::kCommand, all->item(static_cast<int32_t>(numberArg(a, 0))));
      break;
    }
    case Kind::kCommand: {
      auto* cmd = static_cast<KvNvPDMCommand*>(h.object);
      if (op == "fields")
        return Value::of({Value::str(cmd->prefix().str()), Value::str(cmd->name().str()), Value::str(cmd->helpFile().str()),
                          Value::str(cmd->helpString().str()), Value::str(cmd->helpTopic().str())});
      break;
    }
    case Kind::kMenuItem: {
      auto* mi = static_cast<KvNvPDMMenuItem*>(h.object);
      MvString text;
      bool flag = false;
      if (op == "getKey") return mi->getKey(text) ? Value::str(text.str()) : Value::nil();
      if (op == "getLabel") return mi->getLabel(text) ? Value::str(text.str()) : Value::nil();
      if (op == "getParent") return c.held.hold(Kind::kMenuItem, mi->getParent());
      // Nil already means "not checked", so a call that fails answers the text "failed" to keep
      // the two apart. A script must therefore not take every answer that is not nil for yes.
      if (op == "isChecked") return mi->isChecked(flag) ? Value::boolean(flag) : Value::str("failed");
      if (op == "isEnabled") return mi->isEnabled(flag) ? Value::boolean(flag) : Value::str("failed");
      if (op == "setChecked") return Value::boolean(mi->setChecked(flagArg(a, 0)));
      if (op == "setEnabled") return Value::boolean(mi->setEnabled(flagArg(a, 0)));
      break;
    }
    case Kind::kKeyMap: {
      auto* m = static_cast<KvNvPDMKeyMap*>(h.object);
      // The table number follows the operation's own arguments (0 when left out).
      auto table = [&a](size_t at) { return static_cast<int32_t>(a.size() > at ? numberArg(a, at) : 0); };
      if (op == "put") return Value::boolean(m->put(textArg(a, 0), textArg(a, 1), table(2)));
      if (op == "get") {
        MvString value;
        // A key that is not found answers nil, which a script can tell from a stored empty text.
        if (!m->get(textArg(a, 0), table(1), value)) return Value::nil();
        return Value::str(value.str());
      }
      if (op == "count") return Value::integer(m->count(table(0)));
      if (op == "remove") return Value::integer(m->remove(textArg(a, 0), table(1)));
      break;
    }
    case Kind::kDescriptor: {
      auto* d = static_cast<KvNvPDMDrawingDescriptor*>(h.object);
      if (op == "fields") return descriptorList(*d);
      break;
    }
    case Kind::kContext: {
      auto* ctx = static_cast<KvNvPDMDrawingContext*>(h.object);
      if (op == "fields") return contextList(*ctx);
      break;
    }
  }
  throw Misuse{"no such operation " + op};
}

// ---- script functions ----

struct Call {
  // Carries one call through the host's void* argument: args goes in, and either result or error
  // comes out. A text in error means failure, and result is then ignored.
  std::vector<Value> args;
  Value result;
  std::string error;
};

std::vector<Value> arguments() {
  std::vector<Value> out;
  // There is no step in the loop header because read itself moves r past each value, whole lists
  // included.
  for (const resbuf* r = kvedGetArgs(); r;) out.push_back(read(r));
  return out;
}

void runCall(void* data) {
  // Runs as a callback of the host, so the exceptions named below are turned into call->error here
  // and do not travel through the host's code.
  auto* call = static_cast<Call*>(data);
  try {
    std::vector<Value>& a = call->args;
    if (a.empty()) throw Misuse{"an operation"};
    // The type of the first argument decides: a number names a held object, otherwise it must be
    // the name of a service operation. (korv_pdm 3 "item" 0) runs "item" on object 3 with the
    // single argument 0.
    if (a[0].isNumber()) {
      const int n = static_cast<int>(a[0].number);
      const std::string& op = textArg(a, 1);
      // Handled before the lookup because it is the same for every kind, and because releasing an
      // unknown number answers nil instead of an error.
      if (op == "release") {
        call->result = Value::boolean(g_client->held.release(n));
        return;
      }
      Held* h = g_client->held.find(n);
      if (!h) throw Misuse{"no held object " + std::to_string(n)};
      // textArg(a, 1) has already shown that there are at least two arguments, so begin() + 2 is
      // at most the end. The operation sees its own arguments counted from 0.
      call->result = objectOp(*h, op, std::vector<Value>(a.begin() + 2, a.end()));
      return;
    }
    const std::string& op = textArg(a, 0);
    call->result = serviceOp(op, std::vector<Value>(a.begin() + 1, a.end()));
  } catch (const Misuse& m) {
    call->error = m.why;
  } catch (const std::exception& e) {
    call->error = e.what();
  }
}

int fnPdm() {
  if (!g_client) return kvedRetNil();
  Call call;
  // Read before the change of context, while this function's argument list is at hand.
  call.args = arguments();
  // The call is on this stack frame and its outcome is read on the next line, so this relies on
  // runCall having finished when the host returns.
  kvDocManagerPtr()->executeInApplicationContext(runCall, &call);
  if (!call.error.empty()) {
    kvutPrintf("\nkorv_pdm: %s\n", call.error.c_str());
    return kvedRetNil();
  }
  return answer(call.result);
}

Value fieldValue(const PdmVault::Field& f) {
  switch (f.kind) {
    case PdmVault::Field::kTrue: return Value::t();
    case PdmVault::Field::kNumber:
    // A held object comes out as its plain number, ready to be used as the first argument of
    // korv_pdm. In the list it looks like any other integer, so the script has to know from the
    // event which place holds an object.
    case PdmVault::Field::kHeld: return Value::integer(f.number);
    case PdmVault::Field::kText: return Value::str(f.text);
    default: return Value::nil();
  }
}

int fnEvents() {
  if (!g_client) return kvedRetNil();
  const std::vector<Value> a = arguments();
  std::vector<PdmVault::Event> events;
  if (!g_client->vault.events(&events)) {
    kvutPrintf("\nkorv_pdm_events: the vault %s: %s\n", g_client->vault.path().c_str(), g_client->vault.error().c_str());
    return kvedRetNil();
  }
  std::vector<Value> out;
  for (const auto& [name, fields] : events) {
    // The name comes first and the fields follow in the order noted, so a finished save whose
    // drawing is held as 5 reads ("endSave" 5).
    std::vector<Value> e{Value::str(name)};
    for (const PdmVault::Field& f : fields) e.push_back(fieldValue(f));
    out.push_back(Value::of(e));
  }
  // Only reached when the events were read, so a failed read loses nothing. If the clearing fails,
  // the reason is printed and the events are still answered, and they will show up again at the
  // next call.
  if (flagArg(a, 0)) g_client->vaultWrote(g_client->vault.clearEvents());
  // An empty Lisp list is nil, so nil is returned without building a chain.
  return out.empty() ? kvedRetNil() : answer(Value::of(out));
}

int fnAnswers() {
  if (!g_client) return kvedRetNil();
  for (const Value& v : arguments()) {
    if (v.kind != Value::kList || v.list.size() != 2 || v.list[0].kind != Value::kText) {
      kvutPrintf("\nkorv_pdm_answers: each answer is (event value)\n");
      return kvedRetNil();
    }
    // Added behind earlier answers to the same event. Entries are queued as they are read, so
    // those in front of a malformed one stay queued although the call answers nil.
    g_client->answers[v.list[0].text].push_back(v.list[1]);
  }
  return kvedRetT();
}

int fnVault() {
  if (!g_client) return kvedRetNil();
  const std::vector<Value> a = arguments();
  std::vector<PdmVault::Row> rows;
  // Checked here so that a wrong name gets a hint with the table names, and rows is called only
  // with a table it knows.
  if (a.empty() || a[0].kind != Value::kText || !PdmVault::isTable(a[0].text)) {
    kvutPrintf("\nkorv_pdm_vault: a table: \"drawings\", \"datasets\" or \"events\"\n");
    return kvedRetNil();
  }
  if (!g_client->vault.rows(a[0].text, &rows)) {
    kvutPrintf("\nkorv_pdm_vault: the vault %s: %s\n", g_client->vault.path().c_str(), g_client->vault.error().c_str());
    return kvedRetNil();
  }
  std::vector<Value> out;
  for (const PdmVault::Row& r : rows) {
    std::vector<Value> row;
    // Numbers in the vault reach the script as texts too, since a Row holds nothing else.
    for (const std::string& cell : r) row.push_back(Value::str(cell));
    out.push_back(Value::of(row));
  }
  return out.empty() ? kvedRetNil() : answer(Value::of(out));
}

struct Function {
  const char* name;
  int (*handler)();
};
// A function's place in this table is the code it is defined and registered under, so both calls
// in defineFunctions must use the same index.
const Function kFunctions[] = {
    {"korv_pdm", fnPdm}, {"korv_pdm_events", fnEvents}, {"korv_pdm_answers", fnAnswers}, {"korv_pdm_vault", fnVault}};

// Run for each document: by start for one that is already open, and by the entry point's
// kKvRxLoadDwg message. A function whose name could not be defined gets no handler.
void defineFunctions() {
  for (int i = 0; i < static_cast<int>(std::size(kFunctions)); ++i)
    if (kvedDefun(kFunctions[i].name, i) == RTNORM) kvedRegFunc(kFunctions[i].handler, i);
}

// The vault KORV_PDM_VAULT names, else a new one of the run's own in the temporary folder; false
// with what could not be used and why.
bool openVault(PdmVault& vault, std::string* what, std::string* why) {
  // A variable that is set but empty counts as not set. The text in what is filled in before the
  // vault is opened, so the caller can name it when that fails.
  if (const char* given = std::getenv("KORV_PDM_VAULT"); given && *given) {
    *what = std::string("the vault ") + given;
    return vault.open(given, why);
  }
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  *what = "a vault in " + folder;
  return vault.openTemporary(folder, why);
}

bool start() {
  // The client stays in the unique_ptr until everything has succeeded, so an early return destroys
  // it and leaves g_client null.
  auto client = std::make_unique<Client>();
  // The cast gives null both when there is no such service and when the object under that name is
  // of another type; either one stops the load with the note below.
  client->service = dynamic_cast<KvNvPDMApplication*>(kvrxGetService("KvNvPDMService"));
  if (!client->service) {
    kvrxDynamicLinker()->noteLoadFailure("the service KvNvPDMService is not there (load korvm first)");
    return false;
  }
  std::string what, why;
  // Comes before the sink is registered, because each event the sink hears is written to the
  // vault.
  if (!openVault(client->vault, &what, &why)) {
    kvrxDynamicLinker()->noteLoadFailure(("cannot use " + what + ": " + why).c_str());
    return false;
  }
  client->sink = std::make_unique<Sink>();
  client->service->setEventSink(client->sink.get());
  g_client = client.release();
  // Covers a module loaded while a drawing is already open; with no document yet, the functions
  // wait for kKvRxLoadDwg.
  if (kvDocManagerPtr()->curDocument()) defineFunctions();
  return true;
}

void stop() {
  if (!g_client) return;
  // The service is looked up again because it may have gone since start. The stored pointer is
  // only compared, and the call is made through the fresh one when both are the same object.
  if (KvNvPDMApplication* s = dynamic_cast<KvNvPDMApplication*>(kvrxGetService("KvNvPDMService"));
      s == g_client->service)
    s->removeEventSink();
  // While g_client is still set and the client whole. The destructor of Holdings then finds an
  // empty map when the client is deleted.
  g_client->held.clear();
  delete g_client;
  g_client = nullptr;
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp:
      kvrxRegisterAppMDIAware(pkt);
      // Lets the host unload the module on request, which leads to kKvRxUnloadApp and stop.
      kvrxUnlockApplication(pkt);
      // An error result tells the host that the load failed; start has by then noted the reason
      // with the linker.
      return start() ? kKvRxRetOK : kKvRxRetError;
    case kKvRxLoadDwg:
      // Without a client the functions would have nothing to work on, so none are defined.
      if (g_client) defineFunctions();
      return kKvRxRetOK;
    case kKvRxUnloadApp:
      stop();
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
