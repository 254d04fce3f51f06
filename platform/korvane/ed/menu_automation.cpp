// The menus as automation objects (kved_automation.h): each object names its group, pop-up or
// item (by group name or serial number) and finds it again on every call.
#include <algorithm>
#include <string>

#include "korvane/ed/automation_internal.h"
#include "korvane/ed/menu_model.h"
#include "korvane/rx/host_names.h"

namespace {

using namespace kvauto;

// An object its last Release destroys.
template <class I, const IID& kOwn>
class Counted : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return answerInterface(this, iid, kOwn, object); }
  ULONG AddRef() override { return ++m_refs; }
  // The new count is kept in a local because the object, m_refs included, is gone once "delete
  // this" has run.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so that the delete in Release also destroys what a derived class holds, such as its
  // group name. Protected, so that outside code has to let go through Release.
  virtual ~Counted() = default;

 private:
  // Starts at 1: the creator's reference is the one handOut passes to the caller, so no AddRef is
  // made on the way out.
  ULONG m_refs = 1;
};

// Passes a new object and its first reference to the caller, who must Release it. out is written
// without a test, so callers check it for null first.
template <class T, class I>
HRESULT handOut(T* made, I** out) {
  *out = made;
  return made ? S_OK : E_OUTOFMEMORY;
}

// The out pointer is tested here as well as in the read helpers, since get_Name reaches this
// directly.
HRESULT textOut(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return kvwinBstrFromUtf8(text.data(), text.size(), out);
}

// A place argument: VT_I4 or VT_I2, at least 0.
HRESULT place(const VARIANT& v, size_t* out) {
  LONG n = 0;
  if (HRESULT hr = integer(v, &n); FAILED(hr)) return hr;
  // Refused before the cast: as a size_t, -1 would be a huge number, and the clamping in insert
  // would take it for "at the end".
  if (n < 0) return DISP_E_BADINDEX;
  *out = static_cast<size_t>(n);
  return S_OK;
}

// *out is already filled when a faulty label is refused, so callers use the text on success alone;
// they pass a field of a local item or pop-up that is dropped on failure.
HRESULT labelArg(BSTR value, std::string* out) {
  if (HRESULT hr = kvwinUtf8FromBstr(value, out); FAILED(hr)) return hr;
  return kvmenu::labelFault(*out) ? E_INVALIDARG : S_OK;
}

// Walks the groups until group() gives null. A name not found gives -1, which callers hand
// straight back to group(), counting on null for it.
int groupIndex(const std::string& name) {
  for (int i = 0; KvMenuGroup* g = kvmenu::group(i); ++i)
    if (kvhostNameEq(g->name, name)) return i;
  return -1;
}

// Declared ahead because items and pop-ups hand out each other: an item its parent and submenu, a
// pop-up its items.
HRESULT popupObject(uint64_t serial, IKorvPopupMenu** out);
HRESULT itemObject(uint64_t serial, IKorvPopupMenuItem** out);

// Holds a serial and no menu data, so two objects made for one item read and change the same
// entry. Once the item can no longer be found, calls that reach the lookup answer
// RPC_E_DISCONNECTED.
class AutoPopupMenuItem final : public Counted<IKorvPopupMenuItem, IID_IKorvPopupMenuItem> {
 public:
  explicit AutoPopupMenuItem(uint64_t serial) : m_serial(serial) {}

  HRESULT get_Label(BSTR* label) override { return read(label, [](const KvMenuItem& i) { return i.label; }); }
  HRESULT get_TagString(BSTR* tag) override { return read(tag, [](const KvMenuItem& i) { return i.id; }); }
  HRESULT put_TagString(BSTR tag) override {
    std::string text;
    if (HRESULT hr = kvwinUtf8FromBstr(tag, &text); FAILED(hr)) return hr;
    // Counts UTF-8 bytes, not characters: 127 two-byte letters (254) pass, 128 of them (256) do
    // not.
    if (text.size() > 255) return E_INVALIDARG;
    // Refuses spaces and control characters. Without the cast, bytes from 0x80 up would be
    // negative where char is signed and fail the test, and accented letters with them. An empty
    // tag passes.
    for (char c : text)
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return E_INVALIDARG;
    return change([&](KvMenuItem& i) { i.id = text; });
  }
  HRESULT get_HelpString(BSTR* help) override { return read(help, [](const KvMenuItem& i) { return i.help; }); }
  HRESULT put_HelpString(BSTR help) override {
    std::string text;
    if (HRESULT hr = kvwinUtf8FromBstr(help, &text); FAILED(hr)) return hr;
    // Empty text skips the label test, so that a help string can be cleared.
    if (!text.empty() && kvmenu::labelFault(text)) return E_INVALIDARG;
    return change([&](KvMenuItem& i) { i.help = text; });
  }
  HRESULT get_Check(VARIANT_BOOL* checked) override { return state(checked, KV_MENU_CHECKED, false); }
  // Compared with VARIANT_FALSE rather than VARIANT_TRUE (-1), so that a plain 1 from a caller
  // also counts as true.
  HRESULT put_Check(VARIANT_BOOL checked) override { return setState(KV_MENU_CHECKED, checked != VARIANT_FALSE); }
  HRESULT get_Enable(VARIANT_BOOL* enabled) override { return state(enabled, KV_MENU_GRAYED, true); }
  // The model stores the opposite of enabled, so enabling clears the grayed bit and disabling sets
  // it.
  HRESULT put_Enable(VARIANT_BOOL enabled) override { return setState(KV_MENU_GRAYED, enabled == VARIANT_FALSE); }
  HRESULT get_Parent(IKorvPopupMenu** menu) override {
    if (!menu) return E_POINTER;
    *menu = nullptr;
    kvmenu::ItemPlace at;
    if (!kvmenu::findItem(m_serial, &at)) return RPC_E_DISCONNECTED;
    return popupObject(at.parent->serial, menu);
  }
  HRESULT get_SubMenu(IKorvPopupMenu** menu) override {
    if (!menu) return E_POINTER;
    *menu = nullptr;
    kvmenu::ItemPlace at;
    if (!kvmenu::findItem(m_serial, &at)) return RPC_E_DISCONNECTED;
    const KvMenuItem& item = at.parent->items[at.index];
    // The first entry of submenu is the pop-up the item opens. An item without one gives E_FAIL
    // and leaves *menu null.
    return item.submenu.empty() ? E_FAIL : popupObject(item.submenu.front().serial, menu);
  }

 private:
  // Shared by the text getters: finds the item anew, lets get pick a field and converts that to a
  // BSTR. *out is null if the item is gone.
  template <class Get>
  HRESULT read(BSTR* out, Get get) {
    if (!out) return E_POINTER;
    *out = nullptr;
    kvmenu::ItemPlace at;
    if (!kvmenu::findItem(m_serial, &at)) return RPC_E_DISCONNECTED;
    return textOut(get(at.parent->items[at.index]), out);
  }
  // Shared by the setters, which check their text before calling it: bad text is reported as such
  // even when the item is gone, and a refused call changes nothing.
  template <class Set>
  HRESULT change(Set set) {
    kvmenu::ItemPlace at;
    if (!kvmenu::findItem(m_serial, &at)) return RPC_E_DISCONNECTED;
    set(at.parent->items[at.index]);
    return S_OK;
  }
  // The bit read as a host boolean; inverted for the enable state, which is "not grayed".
  HRESULT state(VARIANT_BOOL* out, int bit, bool inverted) {
    if (!out) return E_POINTER;
    kvmenu::ItemPlace at;
    if (!kvmenu::findItem(m_serial, &at)) return RPC_E_DISCONNECTED;
    // With inverted, "!=" flips the answer: a grayed item has set true, true != true is false, and
    // Enable reads VARIANT_FALSE. For Check, inverted is false and the bit is read as it is.
    const bool set = (at.parent->items[at.index].state & bit) != 0;
    *out = set != inverted ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT setState(int bit, bool on) {
    // Touches the one bit and keeps the others, so graying an item leaves its check mark alone.
    return change([&](KvMenuItem& i) { i.state = on ? (i.state | bit) : (i.state & ~bit); });
  }

  uint64_t m_serial;
};

class AutoPopupMenu final : public Counted<IKorvPopupMenu, IID_IKorvPopupMenu> {
 public:
  explicit AutoPopupMenu(uint64_t serial) : m_serial(serial) {}

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    kvmenu::PopupPlace at;
    if (!kvmenu::findPopup(m_serial, &at)) return RPC_E_DISCONNECTED;
    *count = static_cast<LONG>(at.popup->items.size());
    return S_OK;
  }
  HRESULT Item(VARIANT index, IKorvPopupMenuItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    kvmenu::PopupPlace at;
    if (!kvmenu::findPopup(m_serial, &at)) return RPC_E_DISCONNECTED;
    const auto& items = at.popup->items;
    // Text is tried as a tag over the whole menu before it is tried as a label, so a tag on a
    // later item wins over an equal label on an earlier one.
    if (index.vt == VT_BSTR) {
      std::string text;
      if (HRESULT hr = kvwinUtf8FromBstr(index.bstrVal, &text); FAILED(hr)) return hr;
      // Items without a tag are passed over, so that empty text cannot match them here.
      for (const KvMenuItem& i : items)
        if (!i.id.empty() && kvhostNameEq(i.id, text)) return itemObject(i.serial, item);
      for (const KvMenuItem& i : items)
        if (!i.separator && i.label == text) return itemObject(i.serial, item);
      return E_INVALIDARG;
    }
    size_t n = 0;
    if (HRESULT hr = place(index, &n); FAILED(hr)) return hr;
    // Places count from 0 and must exist: with three items, 2 is the last and 3 gives
    // DISP_E_BADINDEX. Insertion is more lenient and clamps.
    return n < items.size() ? itemObject(items[n].serial, item) : DISP_E_BADINDEX;
  }
  HRESULT get_TagString(BSTR* tag) override { return read(tag, [](const KvMenuPopup& p) { return p.id; }); }
  HRESULT get_Name(BSTR* name) override { return read(name, [](const KvMenuPopup& p) { return p.label; }); }
  // Label and macro are checked before insert looks at the place or the menu, so a failure leaves
  // the menu as it was.
  HRESULT AddMenuItem(VARIANT index, BSTR label, BSTR macro, IKorvPopupMenuItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    KvMenuItem made;
    if (HRESULT hr = labelArg(label, &made.label); FAILED(hr)) return hr;
    if (HRESULT hr = kvwinUtf8FromBstr(macro, &made.macro); FAILED(hr)) return hr;
    if (kvmenu::macroFault(made.macro)) return E_INVALIDARG;
    return insert(index, std::move(made), item);
  }
  HRESULT AddSubMenu(VARIANT index, BSTR label, IKorvPopupMenu** menu) override {
    if (!menu) return E_POINTER;
    *menu = nullptr;
    KvMenuItem made;
    if (HRESULT hr = labelArg(label, &made.label); FAILED(hr)) return hr;
    KvMenuPopup sub;
    sub.label = made.label;
    sub.serial = kvmenu::newSerial();
    // Kept before the pop-up is moved into the item and the item into the menu; it is how the new
    // pop-up is named at the end. The item that opens it gets a serial of its own in insert.
    const uint64_t subSerial = sub.serial;
    made.submenu.push_back(std::move(sub));
    IKorvPopupMenuItem* opener = nullptr;
    if (HRESULT hr = insert(index, std::move(made), &opener); FAILED(hr)) return hr;
    // insert hands out a reference to the opening item. The caller asked for the submenu, so that
    // reference is given up here or the object would leak; the menu entry itself stays.
    opener->Release();
    return popupObject(subSerial, menu);
  }
  HRESULT AddSeparator(VARIANT index, IKorvPopupMenuItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    KvMenuItem made;
    made.separator = true;
    return insert(index, std::move(made), item);
  }

 private:
  template <class Get>
  HRESULT read(BSTR* out, Get get) {
    if (!out) return E_POINTER;
    *out = nullptr;
    kvmenu::PopupPlace at;
    if (!kvmenu::findPopup(m_serial, &at)) return RPC_E_DISCONNECTED;
    return textOut(get(*at.popup), out);
  }
  // Common end of the three Add methods. made comes by value and is moved into the menu, so
  // nothing is added unless both the place and the pop-up are good.
  HRESULT insert(const VARIANT& index, KvMenuItem made, IKorvPopupMenuItem** item) {
    size_t n = 0;
    if (HRESULT hr = place(index, &n); FAILED(hr)) return hr;
    kvmenu::PopupPlace at;
    if (!kvmenu::findPopup(m_serial, &at)) return RPC_E_DISCONNECTED;
    auto& items = at.popup->items;
    made.serial = kvmenu::newSerial();
    const uint64_t serial = made.serial;
    // A place past the end appends: in a menu of three, 10 becomes 3. Later items shift by one,
    // which objects already handed out do not notice, as they go by serial.
    items.insert(items.begin() + static_cast<long>(std::min(n, items.size())), std::move(made));
    return itemObject(serial, item);
  }

  uint64_t m_serial;
};

// Neither function looks the serial up: callers have just found or made the entry, and the new
// object does its own lookup on each later call.
HRESULT popupObject(uint64_t serial, IKorvPopupMenu** out) { return handOut(new AutoPopupMenu(serial), out); }
HRESULT itemObject(uint64_t serial, IKorvPopupMenuItem** out) { return handOut(new AutoPopupMenuItem(serial), out); }

// Works on two lists: the pop-ups of its group, and the menu bar, which is shared by the groups
// and holds pairs of group name and pop-up serial.
class AutoPopupMenus final : public Counted<IKorvPopupMenus, IID_IKorvPopupMenus> {
 public:
  explicit AutoPopupMenus(std::string group) : m_group(std::move(group)) {}

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    KvMenuGroup* g = kvmenu::group(groupIndex(m_group));
    if (!g) return RPC_E_DISCONNECTED;
    *count = static_cast<LONG>(g->popups.size());
    return S_OK;
  }
  HRESULT Item(VARIANT index, IKorvPopupMenu** menu) override {
    if (!menu) return E_POINTER;
    *menu = nullptr;
    KvMenuGroup* g = kvmenu::group(groupIndex(m_group));
    if (!g) return RPC_E_DISCONNECTED;
    const KvMenuPopup* found = nullptr;
    if (HRESULT hr = find(*g, index, &found); FAILED(hr)) return hr;
    return popupObject(found->serial, menu);
  }
  // The pop-up joins the group but not the bar; InsertMenuInMenuBar puts it there. An equal label
  // is not refused, and a search by label then finds the earlier pop-up.
  HRESULT Add(BSTR name, IKorvPopupMenu** menu) override {
    if (!menu) return E_POINTER;
    *menu = nullptr;
    KvMenuPopup made;
    if (HRESULT hr = labelArg(name, &made.label); FAILED(hr)) return hr;
    KvMenuGroup* g = kvmenu::group(groupIndex(m_group));
    if (!g) return RPC_E_DISCONNECTED;
    made.serial = kvmenu::newSerial();
    g->popups.push_back(std::move(made));
    // Read back from the group, since made has been moved from.
    return popupObject(g->popups.back().serial, menu);
  }
  HRESULT InsertMenuInMenuBar(BSTR name, VARIANT index) override {
    size_t n = 0;
    if (HRESULT hr = place(index, &n); FAILED(hr)) return hr;
    KvMenuGroup* g = kvmenu::group(groupIndex(m_group));
    if (!g) return RPC_E_DISCONNECTED;
    const KvMenuPopup* found = nullptr;
    // The name is wrapped as a VARIANT so that find can search by label.
    if (HRESULT hr = find(*g, kvwinVariantBstr(name), &found); FAILED(hr)) return hr;
    auto& bar = kvmenu::bar();
    // A pop-up already in the bar is taken out first, so the call moves it instead of showing it
    // twice. The place counts in the bar without it: with A B C, inserting A at 2 gives B C A.
    for (auto it = bar.begin(); it != bar.end(); ++it)
      if (it->second == found->serial) {
        bar.erase(it);
        break;
      }
    bar.insert(bar.begin() + static_cast<long>(std::min(n, bar.size())), {g->name, found->serial});
    return S_OK;
  }
  HRESULT RemoveMenuFromMenuBar(VARIANT index) override {
    KvMenuGroup* g = kvmenu::group(groupIndex(m_group));
    if (!g) return RPC_E_DISCONNECTED;
    auto& bar = kvmenu::bar();
    // A number is a place in the whole bar, so it can take out another group's pop-up; text names
    // a pop-up of this group. Either way the pop-up stays in its group and can be inserted again.
    if (index.vt != VT_BSTR) {
      size_t n = 0;
      if (HRESULT hr = place(index, &n); FAILED(hr)) return hr;
      if (n >= bar.size()) return DISP_E_BADINDEX;
      bar.erase(bar.begin() + static_cast<long>(n));
      return S_OK;
    }
    const KvMenuPopup* found = nullptr;
    if (HRESULT hr = find(*g, index, &found); FAILED(hr)) return hr;
    for (auto it = bar.begin(); it != bar.end(); ++it)
      if (it->second == found->serial) {
        bar.erase(it);
        return S_OK;
      }
    // The group has the pop-up, but it is not in the bar.
    return E_INVALIDARG;
  }

 private:
  // A pop-up of the group by place or label.
  static HRESULT find(const KvMenuGroup& g, const VARIANT& index, const KvMenuPopup** found) {
    // Labels must match exactly, and the first match wins. The pointer given back leads into the
    // group's own list, so it holds only until that list changes.
    if (index.vt == VT_BSTR) {
      std::string label;
      if (HRESULT hr = kvwinUtf8FromBstr(index.bstrVal, &label); FAILED(hr)) return hr;
      for (const KvMenuPopup& p : g.popups)
        if (p.label == label) {
          *found = &p;
          return S_OK;
        }
      return E_INVALIDARG;
    }
    size_t n = 0;
    if (HRESULT hr = place(index, &n); FAILED(hr)) return hr;
    if (n >= g.popups.size()) return DISP_E_BADINDEX;
    *found = &g.popups[n];
    return S_OK;
  }

  std::string m_group;
};

class AutoMenuGroup final : public Counted<IKorvMenuGroup, IID_IKorvMenuGroup> {
 public:
  explicit AutoMenuGroup(std::string name) : m_name(std::move(name)) {}

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    KvMenuGroup* g = kvmenu::group(groupIndex(m_name));
    return g ? textOut(g->name, name) : RPC_E_DISCONNECTED;
  }
  HRESULT get_Menus(IKorvPopupMenus** menus) override {
    if (!menus) return E_POINTER;
    *menus = nullptr;
    // Checked here so that no collection is handed out for a group that is gone; the collection
    // looks the group up again on its own calls.
    if (groupIndex(m_name) < 0) return RPC_E_DISCONNECTED;
    return handOut(new AutoPopupMenus(m_name), menus);
  }

 private:
  std::string m_name;
};

class AutoMenuGroups final : public Counted<IKorvMenuGroups, IID_IKorvMenuGroups> {
 public:
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = kvedGetKorvWinApp()->menuGroups()->count();
    return S_OK;
  }
  HRESULT Item(VARIANT index, IKorvMenuGroup** group) override {
    if (!group) return E_POINTER;
    *group = nullptr;
    const KvMenuGroup* g = nullptr;
    if (index.vt == VT_BSTR) {
      std::string name;
      if (HRESULT hr = kvwinUtf8FromBstr(index.bstrVal, &name); FAILED(hr)) return hr;
      g = kvmenu::group(groupIndex(name));
      if (!g) return E_INVALIDARG;
    } else {
      LONG n = 0;
      if (HRESULT hr = integer(index, &n); FAILED(hr)) return hr;
      // A negative number is not refused beforehand as in place(); it is left to group(), whose
      // null becomes DISP_E_BADINDEX.
      g = kvmenu::group(n);
      if (!g) return DISP_E_BADINDEX;
    }
    // The object keeps the name, not the place, so it still finds its group if the order of the
    // groups changes.
    return handOut(new AutoMenuGroup(g->name), group);
  }
};

}  // namespace

// Way in to the menu objects: groups lead to pop-ups, and those to items. Each call makes a new
// object, which the caller must Release.
HRESULT kvautoMenuGroups(IKorvMenuGroups** groups) {
  if (!groups) return E_POINTER;
  return handOut(new AutoMenuGroups, groups);
}
