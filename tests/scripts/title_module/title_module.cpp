// A stand-in of the title-block module, registered with the framework's module loader under
// "KNVTITLE" and loaded with `korv -m` (not by default). It knows title blocks by one rule:
//
//   A title block is an object of the object model with owner "MVL" and type "TIT" that has a
//   frame. Its frame is the member of it that belongs to an object of owner "MVL" and type
//   "SDF" as well (the last such member when there are several). An object of type "TIT"
//   without such a member is no title block.
//
// What it offers:
// - the service "KvNvTitleService" in the host's service dictionary while it is loaded: a new
//   iterator (operation 12) walks the title blocks of the current space in the order the object
//   model lists them; both modes visit every title block (mode 1 is the revision lists' search
//   mode, which needs nothing else here). The iterator takes the title blocks when it is made
//   and again at each start (operation 4); the current title's object id is the object's entity.
//   A drawing's title blocks and their frames are kept between iterators (a frame lookup makes
//   one for every point it is asked) as siblings/sibling_keep.h says: until the drawing changes,
//   a command starts or ends, or the current space is another.
// - mvl_titgetdata (title block's entity name, out list): (("XDATA" ("HRA" "<frame handle>"))),
//   a heap chain the caller releases; 1, or 0 when the name is no title block (the out list
//   stays null).
// - mvl_getdefrevlist: a heap copy of the path of the default revision list, "mvlrev.dwg"
//   beside the module (a DXF drawing: the container block's layout in its model space, the head
//   block MVLREV0 and the row block MVLREV1 with the six revision attributes and their widths).
// - script functions for tests: (tit-titles [mode]) the title blocks the service's iterator
//   walks, (tit-data ename) mvl_titgetdata's list or nil, (tit-defrevlist) the path.
#include <dlfcn.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/objects/objects_services.h"
#include "korvm/objects/obj_kinds.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/mvl_heap.h"
#include "siblings/sibling_keep.h"
#include "tests/scripts/sibling_module.h"

namespace {

// An address of this module's own (see sibling_module.h).
void selfMarker() {}

// What the module's exports, service and script functions answer when memory runs out: no C++
// exception leaves the module.
template <class F, class R>
R guarded(F work, R failed) {
  try {
    return work();
  } catch (...) {
    return failed;
  }
}

bool isNull(const kds_name name) { return !name[0] && !name[1]; }

// The entity names of a chain of RTENAME elements.
std::vector<std::array<int64_t, 2>> namesOf(const resbuf* list) {
  std::vector<std::array<int64_t, 2>> names;
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == RTENAME) names.push_back({rb->resval.name[0], rb->resval.name[1]});
  return names;
}

// The frame of a title block: its last member that an object of owner "MVL" and type "SDF"
// holds as well. false when the object has none (or is no object).
bool frameOf(const kds_name title, kds_name frame) {
  MvlObjEntsReq members;
  members.object[0] = title[0];
  members.object[1] = title[1];
  const int status = mvl_objgetents(&members);
  KvRbChain list(members.list);
  if (status != 1) return false;
  const auto names = namesOf(list.get());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    MvlObjRefReq ref;
    ref.ent[0] = (*it)[0];
    ref.ent[1] = (*it)[1];
    ref.owner = "MVL";
    ref.sort = "SDF";
    if (mvl_objref(&ref) == 1 && !isNull(ref.result)) {
      frame[0] = (*it)[0];
      frame[1] = (*it)[1];
      return true;
    }
  }
  return false;
}

// Whether the entity is the carrier of a title block: an object of owner "MVL" and type "TIT"
// that has a frame.
bool isTitle(const kds_name name, kds_name frame) {
  KvDbObjectId id;
  KvNvObjMgr* mgr = mvl_obj_getobjectmgr();
  KvNvObjObject* made = nullptr;
  if (!mgr || kvdbGetObjectId(id, name) != Kv::eOk || mgr->getObject(&made, id) != 0) return false;
  std::unique_ptr<KvNvObjObject> object(made);
  bool found = false;
  return object && object->hasType("MVL", "TIT", found) == 0 && found && frameOf(name, frame);
}

// A title block: its object's entity and its frame.
struct Title {
  KvDbObjectId id;
  KvDbObjectId frame;
};

// The title blocks of the current space, in the object model's order.
std::vector<Title> collectTitleBlocks() {
  std::vector<Title> titles;
  KvRbChain sort(kvutBuildList(RTSTR, "TIT", RTNONE));
  MvlObjSsgetxReq request;
  request.owner = "MVL";
  request.sort = sort.get();
  request.group = 1 | 2 | 8;  // the drawing's objects, in the current space only
  const int status = mvl_objssgetx(&request);
  KvRbChain found(request.list);
  if (status != 1) return titles;
  for (const auto& n : namesOf(found.get())) {
    const kds_name name = {n[0], n[1]};
    kds_name frame = {0, 0};
    Title title;
    if (frameOf(name, frame) && kvdbGetObjectId(title.id, name) == Kv::eOk &&
        kvdbGetObjectId(title.frame, frame) == Kv::eOk)
      titles.push_back(title);
  }
  return titles;
}

// The title blocks of each drawing, kept between iterators.
KvSiblingKeep<std::vector<Title>> g_kept;

// The title blocks of the working drawing's current space with their frames, kept or collected.
std::vector<Title> titlesWithFrames() {
  if (const std::vector<Title>* kept = g_kept.find()) return *kept;
  std::vector<Title> titles = collectTitleBlocks();
  g_kept.keep(titles);
  return titles;
}

// The title blocks of the working drawing's current space, in the object model's order.
std::vector<KvDbObjectId> titleBlocks() {
  std::vector<KvDbObjectId> ids;
  for (const Title& t : titlesWithFrames()) ids.push_back(t.id);
  return ids;
}

class TitleIterator : public KvNvTitleIterator {
 public:
  TitleIterator() { start(); }
  void release() override { delete this; }
  int setMode(int mode) override {
    const int previous = m_mode;
    m_mode = mode;
    return previous;
  }
  void step() override {
    if (m_at < m_titles.size()) ++m_at;
  }
  bool done() const override { return m_at >= m_titles.size(); }
  void start() override {
    m_at = 0;
    if (!guarded([this] { m_titles = titleBlocks(); return true; }, false)) m_titles.clear();
  }
  Kv::ErrorStatus titleId(KvDbObjectId& id) const override {
    if (done()) return Kv::eInvalidIndex;
    id = m_titles[m_at];
    return Kv::eOk;
  }

 private:
  ~TitleIterator() override = default;
  std::vector<KvDbObjectId> m_titles;
  size_t m_at = 0;
  int m_mode = 0;
};

class TitleService : public KvNvTitleService {
 public:
  KvNvTitleIterator* newTitleIterator() override {
    return guarded([]() -> KvNvTitleIterator* { return kvdbWorkingDatabase() ? new TitleIterator : nullptr; },
                   static_cast<KvNvTitleIterator*>(nullptr));
  }
};

TitleService g_service;

// The folder of this module's file, with its trailing slash.
std::string moduleFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&selfMarker), &info) || !info.dli_fname) return "";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

void registerService() { kvrxDynamicLinker()->registerService(KVNV_TITLE_SERVICE_NAME, &g_service); }

void withdrawService() {
  if (kvrxServiceDictionary()->at(KVNV_TITLE_SERVICE_NAME) == static_cast<KvRxObject*>(&g_service))
    kvrxDynamicLinker()->unregisterService(KVNV_TITLE_SERVICE_NAME);
}

// The title data (mvl_titgetdata).
int16_t titleData(const int64_t* titleBlock, resbuf** data) {
  if (!data) return 0;
  *data = nullptr;
  if (!titleBlock || !kvdbWorkingDatabase()) return 0;
  const kds_name name = {titleBlock[0], titleBlock[1]};
  KvDbObjectId titleId, frameId;
  bool kept = false;
  if (const std::vector<Title>* titles = g_kept.find(); titles && kvdbGetObjectId(titleId, name) == Kv::eOk)
    for (const Title& t : *titles)
      if (t.id == titleId) {
        frameId = t.frame;
        kept = true;
        break;
      }
  kds_name frame = {0, 0};
  if (!kept && (!isTitle(name, frame) || kvdbGetObjectId(frameId, frame) != Kv::eOk)) return 0;
  const std::string handle = frameId.handle().text();
  *data = kvutBuildList(RTLB, RTLB, RTSTR, "XDATA", RTLB, RTSTR, "HRA", RTSTR, handle.c_str(), RTLE, RTLE, RTLE, RTNONE);
  return *data ? 1 : 0;
}

// The default revision list's path (mvl_getdefrevlist).
char* defaultRevisionList() { return mvl_strdup((moduleFolder() + "mvlrev.dwg").c_str()); }

}  // namespace

// The main module reaches these through its late-bound stubs of the same names; the module's own
// script functions call the functions above.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int16_t mvl_titgetdata(const int64_t* titleBlock, resbuf** data) {
  return guarded([&] { return titleData(titleBlock, data); }, static_cast<int16_t>(0));
}

EXPORT char* mvl_getdefrevlist() {
  return guarded([] { return defaultRevisionList(); }, static_cast<char*>(nullptr));
}

namespace {

int titlesHandler() {
  const resbuf* args = kvedGetArgs();
  KvNvTitleIterator* it = g_service.newTitleIterator();
  if (!it) {
    kvedRetNil();
    return RSRSLT;
  }
  if (args && (args->restype == RTSHORT || args->restype == RTLONG))
    it->setMode(args->restype == RTSHORT ? args->resval.i16 : args->resval.i32);
  KvRbChain list;
  KvRbAppender out(list);
  for (; !it->done(); it->step()) {
    KvDbObjectId id;
    kds_name name = {0, 0};
    if (it->titleId(id) == Kv::eOk && kvdbGetKdsName(name, id) == Kv::eOk)
      out.append(kvutBuildList(RTENAME, name, RTNONE));
  }
  it->release();
  if (list) kvedRetList(list.get());
  else kvedRetNil();
  return RSRSLT;
}

int dataHandler() {
  const resbuf* args = kvedGetArgs();
  resbuf* data = nullptr;
  if (!args || args->restype != RTENAME || titleData(args->resval.name, &data) != 1) {
    kvedRetNil();
    return RSRSLT;
  }
  KvRbChain list(data);
  kvedRetList(list.get());
  return RSRSLT;
}

int defRevListHandler() {
  char* path = defaultRevisionList();
  if (path) kvedRetStr(path);
  else kvedRetNil();
  mvl_free(path);
  return RSRSLT;
}

template <int (*handler)()>
int guardedHandler() {
  return guarded(handler, static_cast<int>(RSERR));
}

}  // namespace

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("KNVTITLE", reinterpret_cast<void*>(&selfMarker));
  if (msg == kKvRxInitApp) {
    registerService();
    g_kept.start();
  }
  if (msg == kKvRxUnloadApp) {
    withdrawService();
    g_kept.stop();
  }
  if (self.handle(msg, pkt)) return kKvRxRetOK;
  if (msg == kKvRxLoadDwg) {
    if (kvedDefun("tit-titles", 0) == RTNORM) kvedRegFunc(&guardedHandler<titlesHandler>, 0);
    if (kvedDefun("tit-data", 1) == RTNORM) kvedRegFunc(&guardedHandler<dataHandler>, 1);
    if (kvedDefun("tit-defrevlist", 2) == RTNORM) kvedRegFunc(&guardedHandler<defRevListHandler>, 2);
  }
  return kKvRxRetOK;
}
