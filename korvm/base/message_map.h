// Message maps: every source unit declares the texts it shows as static objects, one header
// (MvMsgMap) followed by its entries, each with a message number and usually a default text.
// A text is looked up in the framework's catalogues each time it is asked for; when the
// catalogue has none, the entry's default answers. Keyword entries hold a keyword pair ("Yes
// _Yes": local keyword, blank, underscore, global keyword). Control-id maps (MvMsgIdMap) map
// dialog control ids to entries, kept sorted for binary search.
#pragma once

#include <cstdint>

class MvMsgMapEntry;
class MvMsgMapIdEntry;

class MvMsgMap {
 public:
  // Pushes the header onto the module's list of maps; it becomes the current map, to which the
  // entries constructed next attach. module null: texts come from mvl_msg, else mvl_msg_formod.
  MvMsgMap(const char* sourceFile, const char* catalogue, const char* module = nullptr);
  // Unlinks the header from the list, so that no dangling map stays reachable.
  virtual ~MvMsgMap();
  MvMsgMap(const MvMsgMap&) = delete;
  MvMsgMap& operator=(const MvMsgMap&) = delete;

  MvMsgMap* previous() const { return m_previous; }
  const char* catalogue() const { return m_catalogue; }
  const char* module() const { return m_module; }
  const char* sourceFile() const { return m_sourceFile; }
  MvMsgMapEntry* firstEntry() const { return m_firstEntry; }

  // The newest header (the current map), or null.
  static MvMsgMap* head();
  // The cell that holds the module's list head (the application object keeps its address).
  static MvMsgMap** listHead();

 private:
  friend class MvMsgMapEntry;
  MvMsgMap* m_previous;
  const char* m_catalogue;
  const char* m_module;
  const char* m_sourceFile;
  MvMsgMapEntry* m_firstEntry = nullptr;
};

class MvMsgMapEntry {
 public:
  explicit MvMsgMapEntry(int32_t number);
  virtual ~MvMsgMapEntry();
  MvMsgMapEntry(const MvMsgMapEntry&) = delete;
  MvMsgMapEntry& operator=(const MvMsgMapEntry&) = delete;

  // Address of a static holding the class name.
  virtual const char* const* className() const;
  // The message text: the catalogue's, or the default when the catalogue has none.
  virtual const char* text() const;
  virtual const char* displayText() const { return text(); }
  // The default text (null for entries without one).
  virtual const char* defaultText() const { return nullptr; }

  // True when the last lookup of any entry found its text in a catalogue.
  static bool found();
  // True when the display text equals text exactly (byte-wise).
  bool equals(const char* text) const;

  int32_t number() const { return m_number; }
  MvMsgMapEntry* next() const { return m_next; }
  MvMsgMap* owner() const { return m_owner; }

 private:
  int32_t m_number;
  MvMsgMapEntry* m_next = nullptr;
  MvMsgMap* m_owner = nullptr;
};

class MvMsgMapIdEntry : public MvMsgMapEntry {
 public:
  // Attaches to the current map and, when that is the current control-id map, inserts itself.
  MvMsgMapIdEntry(int32_t controlId, int32_t number);
  const char* const* className() const override;
  int32_t controlId() const { return m_controlId; }

 private:
  int32_t m_controlId;
};

class MvMsgMapDefEntry : public MvMsgMapEntry {
 public:
  MvMsgMapDefEntry(int32_t number, const char* defaultText);
  const char* const* className() const override;
  const char* defaultText() const override { return m_default; }

 private:
  const char* m_default;
};

class MvMsgMapKorvMKeyEntry : public MvMsgMapDefEntry {
 public:
  MvMsgMapKorvMKeyEntry(int32_t number, const char* keywordPair) : MvMsgMapDefEntry(number, keywordPair) {}
  const char* const* className() const override;
};

class MvMsgIdMap : public MvMsgMap {
 public:
  // entries: a caller-provided array of capacity pointers, filled sorted by control id.
  MvMsgIdMap(const char* sourceFile, int32_t capacity, MvMsgMapIdEntry** entries, const char* catalogue,
             const char* module = nullptr);
  ~MvMsgIdMap() override;

  // Index of the entry with the id, or the one's complement of the index where it would go.
  int32_t find(int32_t controlId) const;
  // Inserts at the sorted place; nothing happens when full or when the id is present.
  void insert(MvMsgMapIdEntry* entry);
  // Text of the mapped entry, or "" when the id is not mapped.
  const char* text(int32_t controlId) const;
  int32_t count() const { return m_count; }
  MvMsgMapIdEntry* at(int32_t i) const { return (i >= 0 && i < m_count) ? m_entries[i] : nullptr; }

 private:
  MvMsgMapIdEntry** m_entries;
  int32_t m_capacity;
  int32_t m_count = 0;
};

// Size of the buffers that callers give the keyword-list formatters; output is cut to fit.
constexpr int kMvlMsgKeyBufferSize = 512;

extern "C" {
// Keyword lists of N entries into buffer (kMvlMsgKeyBufferSize bytes). display set: the display
// texts joined by "/" (one entry: "/text/"); clear: the texts joined by blanks, " _", then the
// default texts joined by blanks. Answers the length written.
int mvl_msgkey_format1(char* buffer, int display, const MvMsgMapEntry* e1);
int mvl_msgkey_format2(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2);
int mvl_msgkey_format3(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3);
int mvl_msgkey_format4(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4);
int mvl_msgkey_format5(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5);
int mvl_msgkey_format6(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6);
int mvl_msgkey_format7(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7);
int mvl_msgkey_format8(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8);
int mvl_msgkey_format9(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9);
int mvl_msgkey_format10(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10);
int mvl_msgkey_format11(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11);
int mvl_msgkey_format12(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12);
int mvl_msgkey_format13(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13);
int mvl_msgkey_format14(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14);
int mvl_msgkey_format15(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15);
int mvl_msgkey_format16(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16);
int mvl_msgkey_format17(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17);
int mvl_msgkey_format18(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17, const MvMsgMapEntry* e18);
int mvl_msgkey_format19(char* buffer, int display, const MvMsgMapEntry* e1, const MvMsgMapEntry* e2, const MvMsgMapEntry* e3, const MvMsgMapEntry* e4, const MvMsgMapEntry* e5, const MvMsgMapEntry* e6, const MvMsgMapEntry* e7, const MvMsgMapEntry* e8, const MvMsgMapEntry* e9, const MvMsgMapEntry* e10, const MvMsgMapEntry* e11, const MvMsgMapEntry* e12, const MvMsgMapEntry* e13, const MvMsgMapEntry* e14, const MvMsgMapEntry* e15, const MvMsgMapEntry* e16, const MvMsgMapEntry* e17, const MvMsgMapEntry* e18, const MvMsgMapEntry* e19);
}
// The same over an array of count entries.
int mvl_msgkey_formatn(char* buffer, int display, int count, const MvMsgMapEntry* const* entries);

// Options-dialog tab extensions: a node per tab, prepended to the module's list by its
// constructor (the main module declares none).
typedef void (*MvlExtTabCallback)(void* tabbedDialog);
class MvlExtTabEntry {
 public:
  MvlExtTabEntry(MvlExtTabCallback callback, const char* dialogName);
  ~MvlExtTabEntry();
  MvlExtTabEntry* next() const { return m_next; }
  MvlExtTabCallback callback() const { return m_callback; }
  const char* dialogName() const { return m_dialogName; }
  static MvlExtTabEntry* head();

 private:
  MvlExtTabEntry* m_next;
  MvlExtTabCallback m_callback;
  const char* m_dialogName;
};
extern "C" {
// The host offers no extended option tabs to register; answers 1.
int mvl_exttab_register_all(void);
// Calls the callback of every node whose dialog name equals dialogName ignoring case (the host
// hands the tabbed dialog and its name). Answers 1.
int mvl_exttab_init_dialog(void* tabbedDialog, const char* dialogName);
}
