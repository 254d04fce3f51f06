// Icon menus: a modal dialog of the product's dialog file "mavren" that shows up to 25 slides as
// image buttons (or one slide cut into cells), lets the user pick one or several, and hands the
// selection back. Programs call mvl_dclicon with a request record; scripts call "mvldclxicon"
// with keyword options.
#pragma once

#include <cstdint>

extern "C" {

enum {
  MVL_ICON_SINGLEIMAGE = 1,
  MVL_ICON_OLDLOOK = 2,
  MVL_ICON_MULTI = 4,
  MVL_ICON_ONECLICK = 8,
  MVL_ICON_ONOFF = 16,
  MVL_ICON_ABORT = 32,
  MVL_ICON_ADDITIONAL = 64,
  MVL_ICON_SHADOW = 128,
};

struct MvlDclIconRec;
typedef int (*MvlDclIconCallback)(MvlDclIconRec* record);

// The request. Texts, arrays and functions are pointers; the other fields keep 32 bits.
struct MvlDclIconRec {
  const char* head;          // the tile "text", or null
  int32_t reserved1;
  const char* library;       // put in front of every slide name; null: "mvl@paths@slbpath"
  const char* errorText;     // the label of disabled icons, or null
  int32_t flags;             // MVL_ICON_*
  int32_t count;             // 1 to 25
  const char* const* slides;  // count names (single image: the first, the whole slide)
  const char* const* labels;  // count labels or null; a null label disables its icon
  int32_t reserved2;
  MvlDclIconCallback accept;  // non-zero lets the dialog close; null: it closes
  int32_t selection;          // bit n-1: icon n selected (mvlIconSelected)
  int32_t current;            // the icon last clicked; on accept the lowest selected one
  const char* const* actions;  // count actions or null
  const char* help;           // "file:topic", a topic, or null (no help)
  const char* additionalText;  // accepted, not used
  MvlDclIconCallback additional;  // the additional button's callback, or null (it closes)
  const char* additionalAction;
};

// Shows the icon menu: 1 accepted, 2 closed otherwise, 0 for a null or refused record (more than
// 25 icons, a slide reference above 511 or a help reference above 127 characters) or when the
// dialog cannot be loaded, created or started.
int mvl_dclicon(MvlDclIconRec* record);

}  // extern "C"

// The tile action of the icon menus.
struct kds_callback_packet;
void mvlIconMenuAction(kds_callback_packet* packet);
// What the help tile does (this platform switches that tile off): "file:topic" opens the topic in
// that help file, anything else is a topic of the product's help. 0 for none or a reference of
// more than 127 characters, else the help's answer.
int mvlIconMenuHelp(const char* reference);

// The most icons a menu shows, and whether icon i (from 0) of a record is selected.
constexpr int kMvlIconMenuMaxIcons = 25;
inline bool mvlIconSelected(const MvlDclIconRec* r, int i) { return (static_cast<uint32_t>(r->selection) >> i) & 1u; }
