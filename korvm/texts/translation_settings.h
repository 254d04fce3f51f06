// The translation state of each drawing and the translation's links to the rest of the system:
// the drawing settings "TRANSSETTINGS", the reactors that follow drawings, configuration changes,
// saves and the system's start and end, and the service "KNVTRANSSVC" through which other
// modules translate texts.
//
// "TRANSSETTINGS" (made with these defaults when a drawing is created):
//   UPRESERVE            false  keep the source form of translated texts on their entities
//   DRAWINGTRANSLATION   true   the drawing takes part in online translation
//   ORIGINALLY_ON        new drawing: the online switch; else false
//   SOURCELANG           the current language: the language of the drawing's texts
// A drawing that could not get them when it was created gets them when they are first asked for.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/rx/kvrx.h"

class KvNvSettings;
class MvlCfgObject;

// The current drawing's translation settings, made with their defaults when it has none yet
// (null without a drawing, or when they cannot be made).
KvNvSettings* mvl_tra_settings();
// Whether the translation's document reactor is installed (the module has started).
bool mvl_tra_doc_reactor_installed();
// The current drawing's settings accessor, "TRANSSETTINGS" made with its defaults when missing;
// null when it cannot be made.
KvNvSettings* mvl_tra_settings_open();
// The current language ("mvl@system@altlang", else "mvl@system@language", else "ENU").
std::string mvl_tra_current_language();

// The text of a configuration key ("" when it is missing or no text).
std::string mvl_tra_config_text(const char* path);

// The online switch "mvl@tools@trans@onlinetranslation": its value, or -1 when it is missing.
int mvl_tra_online_switch();
// Sets the online switch; false when it is missing.
bool mvl_tra_set_online_switch(bool on);

// The translation service: other modules translate texts through it.
class KvNvTra : public KvRxService {
 public:
  // Processes the text online: *control the control form or null, *display the text to show
  // (a copy of the text when nothing changed), both for the caller (mvl_free). upperCase 0 or
  // 1 forces the upper-case mode, any other value leaves it to the standard. False when the
  // translation failed (both null then).
  virtual bool translate(const char* text, char** control, char** display, int32_t upperCase) = 0;
  // The current language, upper-cased.
  virtual std::string language() = 0;
};

// The service registered under "KNVTRANSSVC" (null before the system start and after its end).
KvNvTra* mvl_tra_service();
constexpr const char* kMvlTraServiceName = "KNVTRANSSVC";
void mvl_tra_register_service();
void mvl_tra_remove_service();

// Sets a configuration key's text when it differs and marks it changed (1024). 1.
int mvl_tra_cfg_setstring(MvlCfgObject* object, const char* key, const char* value);
// Adds a configuration key at run time under parent (added only with add): the key must be
// non-empty, alphanumeric and new among parent's children; className names a configuration
// class ("MvlCfgString", ...); the value is set when one is given. The new key, or null.
MvlCfgObject* mvl_tra_cfg_addkey(MvlCfgObject* parent, bool add, const char* key, const char* className,
                                 const char* value, int32_t flags);

// The translation's start (1) and stop (2) with the module.
int32_t mvl_tra_component(int32_t event);
