// What the drawing texts and tables offer, for other modules, scripts and tests: no other folder
// of the main module includes them (the texts stand on the others and reach them through the
// hooks they install, korvm/blocks/translation_hooks.h). A catalogue only: it includes nothing,
// a reader includes the header of the service it uses.
//   translatable_text.h, text_entities.h   translatable texts (markers, placeholders, message
//                          references) and the entities that carry them
//   translation_records.h  the translation records on entities and the translation functions
//   translation_language.h, message_tables.h, translation_output.h   the current language, the
//                          translation's messages and how they are shown
//   translation_dictionaries.h, translation_settings.h, translation_run.h,
//   translation_dialogs.h  dictionaries, the drawing's settings with the translation service, the
//                          drawing translation run and its dialogs
//   formula_eval.h, formula_blocks.h, formula_dialogs.h   the formula evaluator, formula blocks
//                          (fields, value formatting, templates) and their dialogs
//   item_numbers.h         the data of item numbers made by older releases
//   revision_model.h, revision_lists.h, revision_interfaces.h, revision_service.h   revision
//                          lists in memory and in the drawing, their interfaces, the revision
//                          service with its commands
#pragma once
