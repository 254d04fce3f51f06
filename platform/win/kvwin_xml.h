// XML documents as the product's modules hand them round: a node of a loaded document, held in
// a reference-counted pointer (XmlNodePtr) that keeps its whole document alive, with the few
// operations the modules use: the node's name, its child elements in document order, a child by
// index, an attribute. Text, comments and processing instructions are not children here.
//
// Every failure raises one exception type, KvComError, carrying a result code and a description,
// as component errors travel: a document that does not parse (the description names the byte
// offset), a child index out of range, an access through a null node. For the error paths of the
// callers, a test switch makes the n-th node access from now on fail the same way.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "win/kvwin_com.h"

class KvComError : public std::exception {
 public:
  KvComError(HRESULT code, std::string description) : m_code(code), m_description(std::move(description)) {}
  HRESULT Error() const { return m_code; }
  const std::string& Description() const { return m_description; }
  const char* what() const noexcept override { return m_description.c_str(); }

 private:
  HRESULT m_code;
  std::string m_description;
};

class XmlNode;
using XmlNodePtr = std::shared_ptr<const XmlNode>;

class XmlNode {
 public:
  ~XmlNode();
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  // The root element of a document read from a text or a file (E_INVALIDARG with the offset of
  // the error for text that is not well-formed XML or has no element, the file's error for a
  // file that does not open).
  static XmlNodePtr loadString(const std::string& text);
  static XmlNodePtr loadFile(const std::string& path);

  // The element's name (case as written).
  std::string nodeName() const;
  // The number of child elements, and the child at an index of document order (DISP_E_BADINDEX
  // outside 0 to count - 1).
  int childCount() const;
  XmlNodePtr child(int index) const;
  // All child elements in document order.
  std::vector<XmlNodePtr> childNodes() const;
  // The attribute's value: false when the element has no such attribute.
  bool getAttribute(const char* name, std::string& value) const;

  // Test switch: the n-th node access from now on (1 the next one) raises E_FAIL; 0 turns it
  // off. Loading counts as no access.
  static void failAccessAt(int n);

 private:
  struct Impl;
  explicit XmlNode(std::unique_ptr<Impl> impl);
  static XmlNodePtr load(const std::string& text, const char* what);
  std::unique_ptr<Impl> m_impl;
};
