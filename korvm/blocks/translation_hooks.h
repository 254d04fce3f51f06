// The translation of drawing texts as the block functions use it: the attribute readers take an
// entity's translation source and translate it, the text conversion and the block loading bring
// texts into the current language and drop prompt records. The drawing texts stand on the blocks
// and install these when the module loads; a hook not installed answers failure.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"

struct MvlBlocksTranslation {
  // The first (source form) and third (language) texts of the entity's record group of the
  // kind (1 a text value, 3 a prompt): 1 with them (empty when the group has none), 0 when the
  // record cannot be read.
  int (*sourceOf)(const kds_name entity, int16_t kind, std::string* source, std::string* language) = nullptr;
  // The text against the group's text as written: 1 equal, 0 different, 2 nothing stored, -1
  // the record cannot be read.
  int (*compareText)(const kds_name entity, const char* text, int16_t kind) = nullptr;
  // Translates a text into the current language: 1 with the new text in *result (unchanged
  // when nothing changed), else the translation's failure.
  int (*translate)(const char* text, std::string* result) = nullptr;
  // Brings the entity's own texts into the current language (the prompt of a definition first,
  // then its text): 1, or 0 when a write fails.
  int (*apply)(const kds_name entity) = nullptr;
  // Drops the entity's record group of the kind: 1, or 0 when it could not be removed.
  int (*remove)(const kds_name entity, int16_t kind) = nullptr;
  // The current language, upper case.
  std::string (*currentLanguage)() = nullptr;
  // Translates a text as translate does, telling whether the translation made a text of its own
  // (*yielded; *result is then that text): 1, -1 (a reference unresolved), -2 or 0.
  int (*translateText)(const char* text, std::string* result, bool* yielded) = nullptr;
  // Writes the text into the entity with its record for the format: the format's source form
  // (the format itself when it has none) as the source, the current language. 1 or 0.
  int (*storeSource)(const kds_name entity, int16_t kind, const char* format, const char* text) = nullptr;
  // Processes the text for the entity's group of the kind and writes it with its record, the
  // field width as fit length. 1, or 0 or -2.
  int (*storeTranslation)(const kds_name entity, int16_t kind, const char* text, double fitLength) = nullptr;
  // Applies a format (no arguments) to the entity. 1, or 0 when a write fails.
  int (*applyFormat)(const kds_name entity, int16_t kind, const char* format) = nullptr;
  // The group's whole source form: 1 with it, 0 when there is none.
  int (*productSource)(const kds_name entity, int16_t kind, std::string* source) = nullptr;
};

// The module's one table of them.
MvlBlocksTranslation& mvl_blocks_translation();
