// What the drawing texts and tables offer the other folders of the main module: translatable
// texts (markers, placeholders, message references), the translation records on entities and
// the translation functions, the language lookup, the translation's messages and output, and
// opening an entity as a text; the formula evaluator and formula blocks (fields, field lists,
// value formatting, text templates and headings) with their dialogs (result, field, definition
// check); the translation dictionaries, the drawing's
// translation settings with the translation service, the drawing translation run and its
// dialogs; the data of item numbers made by older releases; the revision lists' attributes,
// rows and lists, and the lists in the drawing with their row and space iterators; the revision
// lists' interface classes and the revision service with its commands.
#pragma once

#include "korvm/texts/formula_blocks.h"
#include "korvm/texts/formula_dialogs.h"
#include "korvm/texts/formula_eval.h"
#include "korvm/texts/item_numbers.h"
#include "korvm/texts/message_tables.h"
#include "korvm/texts/revision_interfaces.h"
#include "korvm/texts/revision_lists.h"
#include "korvm/texts/revision_model.h"
#include "korvm/texts/revision_service.h"
#include "korvm/texts/text_entities.h"
#include "korvm/texts/translatable_text.h"
#include "korvm/texts/translation_dialogs.h"
#include "korvm/texts/translation_dictionaries.h"
#include "korvm/texts/translation_language.h"
#include "korvm/texts/translation_output.h"
#include "korvm/texts/translation_records.h"
#include "korvm/texts/translation_run.h"
#include "korvm/texts/translation_settings.h"
