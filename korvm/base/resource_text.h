// Texts of the main module's resource library by string id, for every unit that shows a
// localised text (usage lines, prompts, dialog captions).
#pragma once

#include <cstdint>
#include <string>

// The text of a string id of the resource library; empty when the library is not loaded or has
// no such string.
std::string mvl_res_text(uint32_t id);

// The text with its first "%s" replaced by the argument, and nothing else in it interpreted (a
// text from a resource or a catalogue is never used as a format).
std::string mvl_res_fill(std::string text, const std::string& argument);
