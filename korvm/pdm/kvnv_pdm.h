// The product-data-management interface as an outside client sees it: the client is built apart
// (g++, libstdc++, as the host's modules are), runs in the host's process and calls the main
// module through the abstract classes below. Their virtual operations are the binary contract:
// the compiler's virtual-table layout keeps the order in which they are declared, so operations
// are only ever added at the end of a class, before its destructor.
//
// This header stands on its own: it includes only the standard library, the component and
// automation types of Windows code (win/kvwin_com.h) and the framework's text (MvString, UTF-8).
//
// Counted objects (data sets, locators, drawing descriptors, and the drawings, spaces and
// components that join them): addRef comes first and release second among the operations, the
// destructor last. The count starts at 1: whoever makes an object owns that reference. An
// operation that returns such an object hands one reference to the caller, who releases it; an
// object passed as an argument is borrowed, and a callee that keeps it adds its own reference.
// release destroys the object when the count reaches 0. Counts are plain integers: every call
// runs on the host's user-interface thread.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "mavren/mv_string.h"
#include "win/kvwin_com.h"

class KvNvPDMDataSet;

// Codes of the last error and the last warning (0: none).
inline constexpr int32_t kKvNvPDMInternalError = -1;
inline constexpr int32_t kKvNvPDMNotSupported = -2;
inline constexpr int32_t kKvNvPDMNotAllowedInEvent = -3;
inline constexpr int32_t kKvNvPDMOutOfMemory = -4;
inline constexpr int32_t kKvNvPDMInvalidArguments = -5;
inline constexpr int32_t kKvNvPDMUserCancelled = -6;
inline constexpr int32_t kKvNvPDMNothingSelected = -7;

// ------------------------------------------------------------------------------------------
// Data sets: named values (reals, 16- and 32-bit integers, texts, nested data sets), so a tree.

// Kinds of a value (the host's result-type numbers).
inline constexpr int16_t kKvNvPDMReal = 5001;
inline constexpr int16_t kKvNvPDMShort = 5003;
inline constexpr int16_t kKvNvPDMString = 5005;
inline constexpr int16_t kKvNvPDMLong = 5010;
inline constexpr int16_t kKvNvPDMDataSet = 5014;

// One value, laid out as the host's result buffer, whose link word holds the nested data set.
struct KvNvPDMValue {
  KvNvPDMDataSet* dataSet;  // kKvNvPDMDataSet only
  int16_t type;
  union {
    double real;
    int16_t i16;
    int32_t i32;
    char* str;  // UTF-8; a data set keeps its own copy
    double reserved[3];
  } value;
};

class KvNvPDMDataSet {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual int32_t count() = 0;
  // The value stored under the name, as the set holds it: its text and nested set stay the
  // set's own. False when there is none.
  virtual bool get(const MvString& name, KvNvPDMValue& value) = 0;
  // Stores a value under the name, in place of the one there. A text is copied; a nested set is
  // linked, not counted: it must outlive its place in this set or be removed from it first
  // (when it goes, the entry stays with a null set and a warning is recorded).
  virtual bool set(const MvString& name, const KvNvPDMValue& value) = 0;
  virtual bool isEmpty() = 0;
  virtual bool remove(const MvString& name) = 0;
  virtual void removeAll() = 0;
  // The entry at a place in name order (byte-wise, case-sensitive), as get gives it.
  virtual bool item(int32_t index, MvString& name, KvNvPDMValue& value) = 0;

 protected:
  virtual ~KvNvPDMDataSet() = default;
};

// ------------------------------------------------------------------------------------------
// Locators: the placement of a component, one 4x4 matrix (row major, translation in the last
// column, as the host's geometry keeps it).

struct KvNvPDMVector {
  double x, y, z;
};

class KvNvPDMLocator {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual KvNvPDMVector translation() = 0;
  // The largest scale of the matrix's axes.
  virtual double scale() = 0;
  virtual void getMatrix(double matrix[4][4]) = 0;
  virtual void setTranslation(const KvNvPDMVector& translation) = 0;
  // The matrix times a uniform scaling about the origin.
  virtual void scaleBy(double factor) = 0;
  virtual void setMatrix(const double matrix[4][4]) = 0;

 protected:
  virtual ~KvNvPDMLocator() = default;
};

// ------------------------------------------------------------------------------------------
// The key map: texts by key, ordered by key (byte-wise, case-sensitive). The service owns it;
// it is not counted. Every operation takes a table number: only table 0 exists, another number
// fails (false, 0, or nothing added).

class KvNvPDMKeyMap {
 public:
  // Adds the pair when the key is new; an existing key keeps its value. True.
  virtual bool put(const MvString& value, const MvString& key, int32_t table) = 0;
  virtual int32_t count(int32_t table) = 0;
  // The entry at a place in key order (a negative place gives the first); false past the end.
  virtual bool getAt(int32_t position, int32_t table, MvString& value, MvString& key) = 0;
  // Appends, in key order, every key whose value is the given text (byte-wise). True.
  virtual bool keysOf(const MvString& value, int32_t table, std::vector<MvString>& keys) = 0;
  // The key's value, or the empty text when it has none. True.
  virtual bool get(const MvString& key, int32_t table, MvString& value) = 0;
  // 1 when the key was there and is removed, else 0.
  virtual int32_t remove(const MvString& key, int32_t table) = 0;

 protected:
  virtual ~KvNvPDMKeyMap() = default;
};

// ------------------------------------------------------------------------------------------
// The drawing descriptor names a drawing file in requests and events; the client and the
// interface read and write its fields directly.

class KvNvPDMDrawingDescriptor {
 public:
  KvNvPDMDrawingDescriptor(const MvString& fullName, const MvString& directory, const MvString& fileName,
                           int32_t metric, int32_t readOnly, const MvString& fileType, const MvString& kind,
                           const MvString& templateName)
      : fullName(fullName), directory(directory), fileName(fileName), metric(metric), readOnly(readOnly),
        fileType(fileType), kind(kind), templateName(templateName) {}
  KvNvPDMDrawingDescriptor(const KvNvPDMDrawingDescriptor&) = delete;
  KvNvPDMDrawingDescriptor& operator=(const KvNvPDMDrawingDescriptor&) = delete;

  virtual int32_t addRef() { return ++m_count; }
  virtual int32_t release() {
    if (--m_count > 0) return m_count;
    delete this;
    return 0;
  }

  // The file to open: the full name when there is one; else the file name alone when the
  // directory is empty; else the directory, "\" and the file name.
  MvString fullPathToOpen() const {
    if (!fullName.isEmpty()) return fullName;
    if (directory.isEmpty()) return fileName;
    return directory + "\\" + fileName;
  }

 protected:
  virtual ~KvNvPDMDrawingDescriptor() = default;
  int32_t m_count = 1;

 public:
  MvString fullName;      // full path of the drawing file
  MvString directory;     // drive and folder
  MvString fileName;      // name with extension
  int32_t metric;         // 1: a metric drawing (measurement 1), else 0
  int32_t readOnly;       // non-zero: read-only
  MvString fileType;      // extension without the dot ("dwg", "dxf", "dwt"), or a dialog's type list
  MvString kind;          // drawing kind; "part" (any case) makes a single-part drawing
  MvString templateName;  // template of a new drawing
};

// ------------------------------------------------------------------------------------------
// KvNvCOMPtr holds one reference to a counted object and gives it back when it goes: through
// release for the interface's own objects, through Release for the host's automation objects
// (classes derived from IUnknown).

template <class T>
class KvNvCOMPtr {
  static constexpr bool kAutomation = std::is_base_of_v<IUnknown, T>;

 public:
  KvNvCOMPtr() = default;
  KvNvCOMPtr(const KvNvCOMPtr&) = delete;
  KvNvCOMPtr& operator=(const KvNvCOMPtr&) = delete;
  // Moving hands the reference over.
  KvNvCOMPtr(KvNvCOMPtr&& other) noexcept : m_p(other.detach()) {}
  KvNvCOMPtr& operator=(KvNvCOMPtr&& other) noexcept {
    if (this != &other) {
      drop();
      m_p = other.detach();
    }
    return *this;
  }
  virtual ~KvNvCOMPtr() { drop(); }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // Holds an object of the interface, taking over the caller's reference.
  void assign(T* p)
    requires(!kAutomation)
  {
    drop();
    m_p = p;
  }
  // Holds an automation object, taking over the caller's reference.
  void attach(T* p)
    requires kAutomation
  {
    drop();
    m_p = p;
  }
  // Holds an object with a reference of the holder's own; the same object again changes nothing.
  void set(T* p) {
    if (p == m_p) return;
    drop();
    m_p = p;
    if (!p) return;
    if constexpr (kAutomation) p->AddRef();
    else p->addRef();
  }
  // For an operation that hands out an object through a T** parameter: gives back the object
  // held and lends the slot, so that what the operation puts there is held.
  T** out() {
    drop();
    return &m_p;
  }
  // Gives the object up with its reference, which the caller then owns.
  T* detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  void drop() {
    T* p = m_p;
    m_p = nullptr;
    if (!p) return;
    if constexpr (kAutomation) p->Release();
    else p->release();
  }

  T* m_p = nullptr;
};
