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
// Host types the client reaches through the host's own headers; here they are only named.
class KvDbDatabase;
class KvDbObjectId;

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

// ------------------------------------------------------------------------------------------
// The drawing context travels with the drawing events and with a save under a new name: what
// the client lets the host do itself.

class KvNvPDMDrawingContext {
 public:
  KvNvPDMDrawingContext() = default;
  KvNvPDMDrawingContext(const KvNvPDMDrawingContext&) = delete;
  KvNvPDMDrawingContext& operator=(const KvNvPDMDrawingContext&) = delete;

  virtual int32_t addRef() { return ++m_count; }
  virtual int32_t release() {
    if (--m_count > 0) return m_count;
    delete this;
    return 0;
  }

 protected:
  virtual ~KvNvPDMDrawingContext() = default;
  int32_t m_count = 1;

 public:
  MvString text;              // the client's own; not read by the host
  uint8_t hostDialog = 1;     // 1: the host shows its file dialog; 0: the descriptor names the file
  uint8_t allFormats = 1;     // the save dialog offers "dwg;dxf;dwt" (1) or only "dwg" (0)
  uint8_t third = 1;          // not read by the host
  uint8_t fourth = 1;         // not read by the host
};

// ------------------------------------------------------------------------------------------
// Object references: a drawing object handed to the client by its id.

class KvNvPDMObjectReference {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // The handle of the effective id in hexadecimal digits; empty when the reference is not valid.
  virtual MvString handleText() = 0;
  // 1 when the effective id names a live object, else 0.
  virtual int32_t isValid() = 0;
  virtual bool isEqual(KvNvPDMObjectReference* other) = 0;
  // The effective id: the id set last when it names a live object, else the one given first.
  virtual KvDbObjectId objectId() = 0;
  virtual void setObjectId(const KvDbObjectId& id) = 0;
  // Highlights (on) or unhighlights every entity of the drafting object the entity belongs to.
  virtual bool highlight(bool on) = 0;

 protected:
  virtual ~KvNvPDMObjectReference() = default;
};

class KvNvPDMDrawing;
class KvNvPDMApplication;

// A layout of a drawing, model space included.
class KvNvPDMSpace {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // The layout's name; empty (error -1) when the layout cannot be read.
  virtual MvString name() = 0;
  // The drawing that holds the layout, or null (error -1).
  virtual KvNvPDMDrawing* drawing() = 0;

 protected:
  virtual ~KvNvPDMSpace() = default;
};

// The layouts of a drawing, model space included, in the order of its layout dictionary; asked
// afresh on every call. A drawing without a layout dictionary fails every call (error -1).
class KvNvPDMSpaces {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual int32_t count() = 0;
  // The space of a layout id, or null (no error) when the id is no layout.
  virtual KvNvPDMSpace* itemForId(const KvDbObjectId& layoutId) = 0;
  virtual KvNvPDMSpace* item(const MvString& layoutName) = 0;
  // The space at a place (from 0); past the end null without an error.
  virtual KvNvPDMSpace* item(int32_t index) = 0;

 protected:
  virtual ~KvNvPDMSpaces() = default;
};

// What stands behind a component definition: the drawing file (empty for a block defined in the
// drawing), the block's name and whether the block is defined in the drawing (1) or attached
// as an external reference (0). The client reads and writes the fields directly.
class KvNvPDMCompDefDescriptor {
 public:
  KvNvPDMCompDefDescriptor() = default;
  KvNvPDMCompDefDescriptor(const MvString& fileName, const MvString& blockName, int32_t embedded)
      : fileName(fileName), blockName(blockName), embedded(embedded) {}
  KvNvPDMCompDefDescriptor(const KvNvPDMCompDefDescriptor&) = delete;
  KvNvPDMCompDefDescriptor& operator=(const KvNvPDMCompDefDescriptor&) = delete;

  virtual int32_t addRef() { return ++m_count; }
  virtual int32_t release() {
    if (--m_count > 0) return m_count;
    delete this;
    return 0;
  }

 protected:
  virtual ~KvNvPDMCompDefDescriptor() = default;

 public:
  MvString fileName;
  MvString blockName;
  int32_t embedded = 0;

 private:
  int32_t m_count = 1;
};

// A component definition: a block of the drawing other than a layout's, defined in it or attached
// as an external reference.
class KvNvPDMCompDef {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // The definition's descriptor, made on the first call and the same object afterwards (a
  // change the client made stays); null (error -1) when the block cannot be read.
  virtual KvNvPDMCompDefDescriptor* getDescriptor() = 0;
  // The drawing behind the definition: the referenced drawing of an external reference, else the
  // drawing that holds the block; made on the first call, the same object afterwards.
  virtual KvNvPDMDrawing* getDrawing() = 0;
  virtual bool isEmbedded() = 0;
  virtual void blockId(KvDbObjectId& id) = 0;
  // A block defined in the drawing is always in use; an external reference when the working
  // drawing has a reference of it.
  virtual bool isInUse() = 0;

 protected:
  virtual ~KvNvPDMCompDef() = default;
};

// The component definitions of a drawing, asked afresh on every call.
class KvNvPDMCompDefs {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual int32_t count() = 0;
  // The definition of a block by name (layout blocks too), or null (error -1).
  virtual KvNvPDMCompDef* item(const MvString& blockName) = 0;
  // The definition at a place (from 0); past the end null without an error.
  virtual KvNvPDMCompDef* item(int32_t index) = 0;

 protected:
  virtual ~KvNvPDMCompDefs() = default;
};

class KvNvPDMComponent;
class KvNvPDMComponentContext;
class KvNvPDMComponentDescriptor;

// The component manager of a drawing (the drawing keeps one).
class KvNvPDMComponentMgr {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // The drawing's component definitions, or null (error -1).
  virtual KvNvPDMCompDefs* getCompDefs() = 0;
  // Places a component: the definition's block (an embedded one loaded from its drawing file,
  // ".dwg" added to a name without extension, unless the drawing has the block; an external one
  // attached from its file) at the locator's place (the user origin, scale 1, without one), in
  // the descriptor's space. With a context, the user drags it into place when its drag byte is
  // set, and the descriptor's text values go into the attributes of equal tags unless its
  // skip-attributes byte is set; without one it is neither dragged nor given values. The client
  // hears endInsert with the new component, or insertCancelled; it is not asked beginInsert
  // meanwhile. The new component, or null (error -2 without a descriptor, -1 without a
  // definition).
  virtual KvNvPDMComponent* createComponent(KvNvPDMComponentDescriptor* descriptor,
                                            KvNvPDMComponentContext* context) = 0;
  virtual KvNvPDMComponentContext* newContext() = 0;
  // A descriptor of a component to place, for the client to fill in.
  virtual KvNvPDMComponentDescriptor* newDescriptor() = 0;
  // Hands the parts and the state to the view module; true when it answers 1 (false without it).
  virtual bool modifyPartStates(void** parts, int32_t state) = 0;

 protected:
  virtual ~KvNvPDMComponentMgr() = default;
};

// ------------------------------------------------------------------------------------------
// Drawings: one open drawing of the host. Wrappers are made on demand and never unique: two
// wrappers of one database are interchangeable. A wrapper does not notice when its drawing is
// closed (the client hears it through its event sink) and must not be used after that.

class KvNvPDMDrawing {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual KvNvPDMSpaces* spaces() = 0;
  // The host's active layout, or null.
  virtual KvNvPDMSpace* currentSpace() = 0;
  virtual KvNvPDMSpace* getModelSpace() = 0;
  virtual KvNvPDMComponentMgr* componentManager() = 0;
  // A new descriptor of the drawing's file, or null.
  virtual KvNvPDMDrawingDescriptor* descriptor() = 0;
  // The service (not counted).
  virtual KvNvPDMApplication* application() = 0;
  virtual bool hasFileName() = 0;
  virtual bool isModified() = 0;
  // Saves the drawing under its own name (dwg and dwt; dxf and other types: error -2); the drawing
  // must be the host's current one (else -2).
  virtual bool save() = 0;
  // Saves under a new name: the descriptor's file, or the one the host's file dialog gives when no
  // descriptor is given or the context asks for the dialog.
  virtual bool saveAs(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context) = 0;
  virtual bool activateSpace(KvNvPDMSpace* space) = 0;
  virtual bool setXData(const MvString& key, KvNvPDMDataSet* dataSet) = 0;
  virtual KvNvPDMDataSet* getXData(const MvString& key) = 0;
  virtual bool removeXData(const MvString& key) = 0;
  // Lets the user pick an object: null with error -6 when cancelled, -7 when nothing was picked.
  virtual KvNvPDMObjectReference* objectPick(const MvString& prompt) = 0;
  virtual KvNvPDMObjectReference* createObjectReference(const KvDbObjectId& id) = 0;
  virtual KvNvPDMDataSet* getAttributes() = 0;
  virtual bool setAttributes(KvNvPDMDataSet* dataSet) = 0;
  virtual KvDbDatabase* database() = 0;

 protected:
  virtual ~KvNvPDMDrawing() = default;
};

// The drawings open in the host, asked afresh on every call.
class KvNvPDMDrawings {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual int32_t count() = 0;
  virtual KvNvPDMDrawing* itemForDatabase(KvDbDatabase* database) = 0;
  // The open drawing of that file, or null.
  virtual KvNvPDMDrawing* item(const MvString& fileName) = 0;
  // The drawing at a place (from 0, oldest first), or null.
  virtual KvNvPDMDrawing* item(int32_t index) = 0;

 protected:
  virtual ~KvNvPDMDrawings() = default;
};

// ------------------------------------------------------------------------------------------
// The client's event interface: the client implements it and installs it with setEventSink.
// Objects passed are borrowed for the call (a client that keeps one adds a reference); a cancel
// or veto flag is set to true to refuse.

// ------------------------------------------------------------------------------------------
// Components: placed block references the client manages, and the descriptions that travel with
// an insertion.

// What the client lets the host do in an insertion; the client reads and writes the bytes.
class KvNvPDMComponentContext {
 public:
  KvNvPDMComponentContext() = default;
  KvNvPDMComponentContext(const KvNvPDMComponentContext&) = delete;
  KvNvPDMComponentContext& operator=(const KvNvPDMComponentContext&) = delete;

  virtual int32_t addRef() { return ++m_count; }
  virtual int32_t release() {
    if (--m_count > 0) return m_count;
    delete this;
    return 0;
  }

 protected:
  virtual ~KvNvPDMComponentContext() = default;
  int32_t m_count = 1;

 public:
  uint8_t drag = 0;            // the user drags the component into place
  uint8_t skipAttributes = 0;  // the attribute values are not written
  uint8_t third = 0;           // not read by the host
  uint8_t fourth = 0;          // not read by the host
  uint8_t hostDialog = 1;      // 1: the host's file dialog asks for the file; 0: the definition names it
};

// A component to place, or the description of one placed (then read from the drawing and its
// setters refuse). Getters hand out a reference; setters keep one of their own.
class KvNvPDMComponentDescriptor {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual KvNvPDMLocator* locator() = 0;
  virtual KvNvPDMCompDefDescriptor* compDefDescriptor() = 0;
  virtual KvNvPDMSpace* space() = 0;
  virtual bool setLocator(KvNvPDMLocator* locator) = 0;
  virtual bool setCompDefDescriptor(KvNvPDMCompDefDescriptor* descriptor) = 0;
  virtual bool setSpace(KvNvPDMSpace* space) = 0;
  virtual KvNvPDMDataSet* getAttributes() = 0;
  virtual bool setAttributes(KvNvPDMDataSet* dataSet) = 0;

 protected:
  virtual ~KvNvPDMComponentDescriptor() = default;
};

// A placed component: one block reference of the drawing.
class KvNvPDMComponent {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual KvNvPDMComponentDescriptor* descriptor() = 0;
  virtual KvNvPDMCompDef* getCompDef() = 0;
  // The position of the reference; false when it cannot be read.
  virtual bool translation(KvNvPDMVector& translation) = 0;

 protected:
  virtual ~KvNvPDMComponent() = default;
};

class KvNvPDMEventSink {
 public:
  // The client's own; the host never calls it.
  virtual void clientSlot() = 0;
  virtual void commandInvoked(const MvString& prefix, const MvString& name) = 0;
  virtual bool beginSaveAs(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor,
                           KvNvPDMDrawingContext* context, bool* cancel) = 0;
  virtual bool beginSave(KvNvPDMDrawing* drawing, KvNvPDMDrawingContext* context, bool* cancel) = 0;
  virtual void endSave(KvNvPDMDrawing* drawing) = 0;
  virtual void saveCancelled(KvNvPDMDrawing* drawing) = 0;
  virtual void beginOpen(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel) = 0;
  virtual void endOpen(KvNvPDMDrawing* drawing) = 0;
  virtual void openCancelled(KvNvPDMDrawingDescriptor* descriptor) = 0;
  virtual void beginNew(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context, bool* cancel) = 0;
  virtual void endNew(KvNvPDMDrawing* drawing) = 0;
  virtual void newCancelled(KvNvPDMDrawingDescriptor* descriptor) = 0;
  virtual void drawingClosing(KvNvPDMDrawing* drawing) = 0;
  virtual void beginCompDefEdit(KvNvPDMCompDef* definition, bool* veto) = 0;
  virtual bool beginInsert(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context,
                           bool* cancel) = 0;
  virtual void insertCancelled(KvNvPDMDrawing* drawing) = 0;
  virtual void endInsert(KvNvPDMComponent* component) = 0;
  virtual void compDefWritten(KvNvPDMCompDefDescriptor* descriptor) = 0;
  virtual void mapFileName(KvNvPDMDrawing* drawing, KvNvPDMDrawingDescriptor* descriptor) = 0;

 protected:
  virtual ~KvNvPDMEventSink() = default;
};

// ------------------------------------------------------------------------------------------
// The service: the client finds it in the host's service dictionary under "KvNvPDMService" and
// casts the object found to this class (dynamic_cast). It is not counted and never deleted by the
// client. Operations that fail answer false or null and leave the last error (lastError).

// ------------------------------------------------------------------------------------------
// Client commands and menus: the client's own commands become host commands that tell the
// client through commandInvoked, and its menus and menu items stand in the host's pull-down menus.

// A client command: a prefix and a name (letters, digits, "_" and "-"), whose upper-cased
// concatenation is the host command's name, and its help.
class KvNvPDMCommand {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual MvString prefix() = 0;
  virtual MvString name() = 0;
  virtual MvString helpFile() = 0;
  virtual MvString helpString() = 0;
  virtual MvString helpTopic() = 0;
  // Store the text; with both the help file and the topic set, the help is bound to the host
  // command (true when it was).
  virtual bool setHelpFile(const MvString& file) = 0;
  virtual void setHelpString(const MvString& text) = 0;
  virtual bool setHelpTopic(const MvString& topic) = 0;

  // The host command's name: prefix and name, upper-cased.
  static MvString fullName(const MvString& prefix, const MvString& name) {
    MvString full = prefix + name;
    full.makeUpper();
    return full;
  }

 protected:
  virtual ~KvNvPDMCommand() = default;
};

// The client commands in the byte order of their full names.
class KvNvPDMCommands {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual int32_t count() = 0;
  // The command at a place (from 0), or null past the end.
  virtual KvNvPDMCommand* item(int32_t index) = 0;

 protected:
  virtual ~KvNvPDMCommands() = default;
};

// The host's popup menu object (kved_automation.h); here it is only named.
class IKorvPopupMenu;

// A menu (a top-level menu or a submenu), a menu item, or a submenu with the item that opens it.
class KvNvPDMMenuItem {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  // The item's tag, or the menu's; false when the host cannot give it.
  virtual bool getKey(MvString& key) = 0;
  // The item's label, or the menu's name.
  virtual bool getLabel(MvString& label) = 0;
  // The menu that holds an item; null for a menu.
  virtual KvNvPDMMenuItem* getParent() = 0;
  // The item's check mark and enabled state; false for a menu.
  virtual bool isChecked(bool& checked) = 0;
  virtual bool setChecked(bool checked) = 0;
  virtual bool isEnabled(bool& enabled) = 0;
  virtual bool setEnabled(bool enabled) = 0;
  // The host's popup menu held (a reference added for the caller), or null.
  virtual IKorvPopupMenu* popupMenu() = 0;

 protected:
  virtual ~KvNvPDMMenuItem() = default;
};

class KvNvPDMCommandMgr {
 public:
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;
  virtual KvNvPDMCommands* commands() = 0;
  // A new command, waiting to become a host command (the service's registerCommands, or a pick
  // of one of its menu items); null when its full name is taken, or (error -5) when the prefix
  // or the name holds other characters than letters, digits, "_" and "-".
  virtual KvNvPDMCommand* addCommand(const MvString& prefix, const MvString& name, const MvString& helpTopic,
                                     const MvString& helpFile, const MvString& helpString) = 0;
  // An item that runs the command at the end of the parent menu; an empty label adds a separator.
  virtual KvNvPDMMenuItem* addMenuItem(KvNvPDMMenuItem* parent, const MvString& key, const MvString& label,
                                       KvNvPDMCommand* command) = 0;
  // Without a parent a top-level menu for the client's menu name (before the Help menu), else a
  // submenu of the parent tagged with the key.
  virtual KvNvPDMMenuItem* createMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName, const MvString& label) = 0;
  // Takes a top-level menu off the menu bar; its name and label stay taken for the session.
  virtual bool removeMenu(const MvString& label) = 0;
  virtual KvNvPDMCommand* getCommand(const MvString& prefix, const MvString& name) = 0;
  virtual KvNvPDMMenuItem* getMenu(KvNvPDMMenuItem* parent, const MvString& keyOrName) = 0;

 protected:
  virtual ~KvNvPDMCommandMgr() = default;
};

class KvNvPDMApplication {
 public:
  // A new drawing from the descriptor's template; kind "part" makes a single-part drawing, the
  // metric flag sets its measurement.
  virtual KvNvPDMDrawing* create(KvNvPDMDrawingDescriptor* descriptor, void* reserved) = 0;
  virtual KvNvPDMDrawing* open(KvNvPDMDrawingDescriptor* descriptor, void* reserved) = 0;
  virtual KvNvPDMDrawing* openEx(KvNvPDMDrawingDescriptor* descriptor, void* reserved, BSTR password) = 0;
  // Closes the drawing without saving it.
  virtual bool close(KvNvPDMDrawing* drawing) = 0;
  // Queues the host's QUIT.
  virtual bool quit() = 0;
  // Prints the text on the command line as it stands.
  virtual bool prompt(const MvString& text) = 0;
  virtual void setLastError(int32_t code, const char* name, int16_t detail) = 0;
  virtual int32_t lastError() = 0;
  // Empty for 0, else "Error: " and the code's message.
  virtual MvString errorText(int32_t code) = 0;
  virtual bool drawings(KvNvPDMDrawings** drawings) = 0;
  virtual KvNvPDMDrawing* currentDrawing() = 0;
  virtual KvNvPDMCommandMgr* commandMgr() = 0;
  // Once the host is idle, registers the client's commands and runs prefix + name (upper case)
  // or the name alone; letters, digits, "_" and "-" only.
  virtual bool registerCommands(const MvString& prefix, const MvString& name) = 0;
  virtual bool setEventSink(KvNvPDMEventSink* sink) = 0;
  virtual bool removeEventSink() = 0;
  virtual int32_t mode() = 0;
  virtual void setMode(int32_t mode) = 0;
  virtual KvNvPDMDataSet* newDataSet() = 0;
  virtual KvNvPDMLocator* newLocator(const KvNvPDMVector& position, double scale) = 0;
  virtual KvNvPDMKeyMap* keyMap() = 0;
  // Makes the drawing's document the host's current one.
  virtual bool activate(KvNvPDMDrawing* drawing) = 0;
  virtual void* mainWindow() = 0;
  // Data sets on an object, under a key of its extension dictionary; a null id means the current
  // drawing's own.
  virtual bool setXData(const KvDbObjectId* id, const MvString& key, KvNvPDMDataSet* dataSet) = 0;
  virtual KvNvPDMDataSet* getXData(const KvDbObjectId* id, const MvString& key) = 0;
  virtual bool removeXData(const KvDbObjectId* id, const MvString& key) = 0;

 protected:
  virtual ~KvNvPDMApplication() = default;
};
