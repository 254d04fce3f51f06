// What base asks of the application frame above it (korvm/app): the command bracket's notices,
// values kept per document that follow the current document, clients of the document manager
// and of the end of a configuration, the frame's editor reactor, the module's resource library
// and the product's text styles. Of app, base includes only the registration of its script
// functions (app/command_descriptor.h); the frame installs these hooks when the module loads
// (app/base_services.cpp), as the host's floors do. A hook not installed does nothing and answers
// its failure value (false, -1, null).
#pragma once

#include <cstdint>

class KvApDocument;
class KvApDocManagerReactor;
class KvEditorReactor;

struct MvlFrameHooks {
  // The bracket's notices: a level of the save stack opened (level: the levels below it) or
  // closed (level: the levels it leaves), with the flags of mvl_saveex or mvl_unsave. The frame's
  // dispatcher hands them on as its program events sendCmdStarted and sendCmdEnded.
  void (*commandStarted)(int level, int flags) = nullptr;
  void (*commandEnded)(int level, int flags) = nullptr;

  // Values kept per document (the dispatcher's value slots): a new slot (-1 when none can be
  // had); a document's value and setting it; a module-wide cell bound to the current document's
  // value, which follows the current document from then on, and unbound again.
  int (*addDocumentSlot)() = nullptr;
  void* (*documentValue)(int slot, KvApDocument* doc) = nullptr;
  bool (*setDocumentValue)(int slot, void* value, KvApDocument* doc) = nullptr;
  bool (*bindCurrentValue)(int slot, void** cell) = nullptr;
  bool (*unbindCurrentValue)(int slot) = nullptr;
  // A client of the document manager, told in the frame's order among the others (priority
  // 0.5, under the name); base's clients follow the documents, never their locks.
  bool (*addDocumentClient)(KvApDocManagerReactor* client, const char* name) = nullptr;
  void (*removeDocumentClient)(KvApDocManagerReactor* client) = nullptr;
  // A client told when an application's configuration has ended (the dispatcher's program event
  // sendCfgEnded; priority 0.5, under the name): a handle for its removal, null when it could
  // not be added.
  void* (*addConfigurationEndClient)(const char* name, void (*ended)(const char* app)) = nullptr;
  void (*removeConfigurationEndClient)(void* handle) = nullptr;
  // The frame's host editor reactor as it is now: it exists only while the frame has editor
  // clients, so that any of them, or a function the editor runs, can take it away.
  KvEditorReactor* (*editorReactor)() = nullptr;

  // The module's resource library (null before the module started or without one).
  void* (*resourceModule)() = nullptr;
  // Writes one of the product's text styles into the current drawing (the start-up document's
  // applyTextStyle): false without a current drawing or when it cannot be written.
  bool (*applyTextStyle)(const char* name, bool replace) = nullptr;
};

// The module's one table of the frame's hooks.
MvlFrameHooks& mvl_frame_hooks();
