// XML document nodes over pugixml (see kvwin_xml.h).
#include "win/kvwin_xml.h"

#include <pugixml.hpp>

#include <atomic>
#include <fstream>
#include <sstream>

// Wraps pugixml elements as nodes that share ownership of their parsed document. A file is read
// whole and then takes the same parsing path as a string, which yields the root element. Child
// nodes are new wrappers around the same document pointer, so holding one keeps the tree it points
// into valid. The reading methods first pass a shared countdown that can make one of them throw.
struct XmlNode::Impl {
  std::shared_ptr<const pugi::xml_document> doc;
  pugi::xml_node node;
};

namespace {

// The countdown of the test switch (0: off).
std::atomic<int> g_failAt{0};

// A failed exchange reloads n, so with several threads just one access takes the count from 1 to 0
// and throws. After failAccessAt(3) two accesses pass, the third throws and later ones pass again.
void access() {
  int n = g_failAt.load();
  while (n > 0 && !g_failAt.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) throw KvComError(E_FAIL, "the XML node is not accessible (test failure)");
}

}  // namespace

XmlNode::XmlNode(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
XmlNode::~XmlNode() = default;

void XmlNode::failAccessAt(int n) { g_failAt = n > 0 ? n : 0; }

XmlNodePtr XmlNode::load(const std::string& text, const char* what) {
  auto doc = std::make_shared<pugi::xml_document>();
  // Naming UTF-8 turns off pugixml's own guess at the encoding.
  const pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r)
    throw KvComError(E_INVALIDARG, std::string(what) + " is not well-formed XML at byte " + std::to_string(r.offset) +
                                       ": " + r.description());
  pugi::xml_node root = doc->document_element();
  if (!root) throw KvComError(E_INVALIDARG, std::string(what) + " holds no element");
  return XmlNodePtr(new XmlNode(std::make_unique<Impl>(Impl{std::move(doc), root})));
}

XmlNodePtr XmlNode::loadString(const std::string& text) { return load(text, "the text"); }

XmlNodePtr XmlNode::loadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KvComError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "the file " + path + " does not open");
  std::ostringstream text;
  text << in.rdbuf();
  return load(text.str(), ("the file " + path).c_str());
}

std::string XmlNode::nodeName() const {
  access();
  return m_impl->node.name();
}

int XmlNode::childCount() const {
  access();
  int n = 0;
  for (pugi::xml_node c : m_impl->node.children())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

XmlNodePtr XmlNode::child(int index) const {
  access();
  // Counts elements only, as i++ is not reached for other nodes: in a comment, <a/>, text, <b/>,
  // index 1 is <b/>. A negative index goes straight to the throw.
  int i = 0;
  if (index >= 0)
    for (pugi::xml_node c : m_impl->node.children())
      if (c.type() == pugi::node_element && i++ == index)
        return XmlNodePtr(new XmlNode(std::make_unique<Impl>(Impl{m_impl->doc, c})));
  throw KvComError(DISP_E_BADINDEX, "the XML node has no child " + std::to_string(index));
}

std::vector<XmlNodePtr> XmlNode::childNodes() const {
  access();
  std::vector<XmlNodePtr> out;
  for (pugi::xml_node c : m_impl->node.children())
    if (c.type() == pugi::node_element) out.push_back(XmlNodePtr(new XmlNode(std::make_unique<Impl>(Impl{m_impl->doc, c}))));
  return out;
}

bool XmlNode::getAttribute(const char* name, std::string& value) const {
  access();
  if (!name) return false;
  pugi::xml_attribute a = m_impl->node.attribute(name);
  // A missing attribute leaves value untouched; one that is present but empty answers true.
  if (!a) return false;
  value = a.value();
  return true;
}
