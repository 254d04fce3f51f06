// The toolkit's information per document, kept until its document goes.
#include "zor/zor_docinfo.h"

#include <map>
#include <memory>

#include "korvane/ed/kved_documents.h"

namespace {

using InfoMap = std::map<const KvApDocument*, std::unique_ptr<KvZoDocInfo>>;

// Forgets a document's information when the document goes.
class DocInfoReactor : public KvApDocManagerReactor {
 public:
  explicit DocInfoReactor(InfoMap& infos) : m_infos(infos) {}
  bool hearsLockModes() const override { return false; }
  void documentToBeDestroyed(KvApDocument* doc) override { m_infos.erase(doc); }

 private:
  InfoMap& m_infos;
};

// The map and its reactor stay for the process: the document manager may tell of documents
// going until the very end.
struct Infos {
  InfoMap map;
  DocInfoReactor reactor{map};
};

InfoMap& infos() {
  static Infos* all = [] {
    auto* i = new Infos;
    if (KvApDocManager* manager = kvDocManagerPtr()) manager->addReactor(&i->reactor);
    return i;
  }();
  return all->map;
}

}  // namespace

KvZoDocInfo*& KvZoDocInfo::currentSlot() {
  static KvZoDocInfo* slot = nullptr;
  return slot;
}

KvZoDocInfo* KvZoDocInfo::current() { return currentSlot(); }

KvZoDocInfo* KvZoDocInfo::getDocInfo(KvApDocument* doc) {
  if (!doc) return nullptr;
  auto& slot = infos()[doc];
  if (!slot) slot = std::make_unique<KvZoDocInfo>();
  return slot.get();
}

KvZoDocInfo* KvZoDocInfo::active() {
  if (KvZoDocInfo* info = current()) return info;
  KvApDocManager* manager = kvDocManagerPtr();
  return manager ? getDocInfo(manager->curDocument()) : nullptr;
}

bool KvZoDocInfo::setCurrentResbuf(const resbuf* rb) {
  std::deque<KvEdAnswer> answers;
  for (const resbuf* at = rb; at;) {
    KvEdAnswer a;
    if (!kvedInputAnswerOf(at, a)) {
      m_pending.clear();
      return false;
    }
    answers.push_back(a);
  }
  m_pending.swap(answers);
  return true;
}

bool KvZoDocInfo::takePending(KvEdAnswer& out) {
  if (m_pending.empty()) return false;
  out = m_pending.front();
  m_pending.pop_front();
  return true;
}
