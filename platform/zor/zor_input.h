// The toolkit's own helpers of its fields: where answers come from, how prompts are made and
// how keywords are matched. Not for the toolkit's users.
#pragma once

#include <string>
#include <vector>

#include "korvane/ed/input/kved_input.h"

class ZO_Member;

// An answer with where it came from.
struct ZorAnswer {
  KvEdAnswer a;
  KvEdAnswerSource from = KvEdAnswerSource::Queued;
  bool script = false;  // from the document's script input (KvZoDocInfo)
};

// The next answer: the document's script input while it is on, then the host's input.
ZorAnswer zorNextAnswer(bool samples);
// Puts the rest of a typed text back where its answer came from.
void zorPutBack(const ZorAnswer& answer);

// Shows a prompt or a message on the command line (when the host shows prompts).
void zorPrompt(const std::string& text);
// "\nPrompt [One/Two] <default>: " from the parts (a final ":" and blanks of the prompt are
// dropped; a prompt, choices and default all empty show nothing).
std::string zorComposePrompt(const std::string& prompt, const std::vector<std::string>& choices,
                             const std::string& shownDefault);

// A keyword pair "Local _Global" split; a text without the "_" part has the local keyword as
// its global one. False for an empty pair.
bool zorSplitPair(const std::string& pair, std::string& local, std::string& global);
// The pairs of a keyword text: parts separated by "/", or blank-separated words where a word
// with a leading "_" is the global keyword of the word before it.
std::vector<std::string> zorKeywordPairs(const char* text);
// The member a typed text names (exactly, or by an unambiguous beginning; local keyword, or
// global keyword with its "_"), or null.
const ZO_Member* zorMatchKeyword(const std::vector<const ZO_Member*>& members, const std::string& text);

// Points between the user and the world system.
void zorUcsToWcs(const double* ucs, double* wcs);
void zorWcsToUcs(const double* wcs, double* ucs);
// A number as the host shows it (the drawing's units and precision).
std::string zorRealText(double value);
