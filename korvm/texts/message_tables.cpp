// The message maps of the translation and its table of languages.
#include "korvm/texts/message_tables.h"

#include "korvane/rx/host_names.h"
#include "korvm/base/message_map.h"

namespace {

// Holds the message numbers the translation may ask for and the table that ties language codes to
// message numbers. mvl_tra_message looks a number up among the declared entries and asks the entry
// for its text. mvl_tra_language_row finds a language by its code, and the row's number can then
// be passed to mvl_tra_message.
MvMsgMap s_messages("mvltrans", "mvlbasc");
// The numbers have gaps: 72, 99, 107 and 108 are not declared, so mvl_tra_message(72) gives an
// empty text. A new message must be added here before it can be shown.
MvMsgMapEntry s_entries[] = {
    MvMsgMapEntry(5),   MvMsgMapEntry(6),   MvMsgMapEntry(7),   MvMsgMapEntry(8),   MvMsgMapEntry(49),
    MvMsgMapEntry(50),  MvMsgMapEntry(51),  MvMsgMapEntry(52),  MvMsgMapEntry(53),  MvMsgMapEntry(54),
    MvMsgMapEntry(55),  MvMsgMapEntry(56),  MvMsgMapEntry(57),  MvMsgMapEntry(58),  MvMsgMapEntry(59),
    MvMsgMapEntry(60),  MvMsgMapEntry(61),  MvMsgMapEntry(62),  MvMsgMapEntry(63),  MvMsgMapEntry(64),
    MvMsgMapEntry(65),  MvMsgMapEntry(66),  MvMsgMapEntry(67),  MvMsgMapEntry(68),  MvMsgMapEntry(69),
    MvMsgMapEntry(70),  MvMsgMapEntry(71),  MvMsgMapEntry(73),  MvMsgMapEntry(74),  MvMsgMapEntry(75),
    MvMsgMapEntry(76),  MvMsgMapEntry(77),  MvMsgMapEntry(78),  MvMsgMapEntry(79),  MvMsgMapEntry(80),
    MvMsgMapEntry(81),  MvMsgMapEntry(82),  MvMsgMapEntry(83),  MvMsgMapEntry(84),  MvMsgMapEntry(85),
    MvMsgMapEntry(86),  MvMsgMapEntry(87),  MvMsgMapEntry(88),  MvMsgMapEntry(89),  MvMsgMapEntry(90),
    MvMsgMapEntry(91),  MvMsgMapEntry(92),  MvMsgMapEntry(93),  MvMsgMapEntry(94),  MvMsgMapEntry(95),
    MvMsgMapEntry(96),  MvMsgMapEntry(97),  MvMsgMapEntry(98),  MvMsgMapEntry(100), MvMsgMapEntry(101),
    MvMsgMapEntry(102), MvMsgMapEntry(103), MvMsgMapEntry(104), MvMsgMapEntry(105), MvMsgMapEntry(106),
    MvMsgMapEntry(109), MvMsgMapEntry(110), MvMsgMapEntry(111), MvMsgMapEntry(112), MvMsgMapEntry(113),
    MvMsgMapEntry(114),
};

// Two numbers of the configuration's catalogue, declared with the translation's messages.
MvMsgMap s_configMessages("mvltrans", "mvlcfg");
MvMsgMapEntry s_configEntries[] = {MvMsgMapEntry(956), MvMsgMapEntry(954)};

}  // namespace

// Each message number here is also declared in s_entries; a row without that would get an empty
// name. The count bounds the search, so it must change together with the rows.
const MvlTraLanguageTable mvl_tra_languages = {
    {{"CHS", 96}, {"CHT", 91}, {"CSY", 80}, {"DAN", 82}, {"DEU", 81}, {"ENU", 85},
     {"ESP", 83}, {"FIN", 95}, {"FRA", 84}, {"HUN", 86}, {"ITA", 87}, {"JPN", 88},
     {"KOR", 92}, {"PLK", 90}, {"PTG", 98}, {"RUS", 93}, {"SVE", 94}, {"SVN", 97}},
    18,
};

const char* mvl_tra_message(int32_t number) {
  for (const MvMsgMapEntry& e : s_entries)
    if (e.number() == number) return e.displayText();
  return "";
}

const MvlTraLanguageRow* mvl_tra_language_row(const char* code) {
  if (!code) return nullptr;
  // "deu" finds the row "DEU" with message 81. The result points into the constant table, so it
  // stays valid and must not be freed.
  for (int32_t i = 0; i < mvl_tra_languages.count; ++i)
    if (kvhostNameEq(mvl_tra_languages.rows[i].code, code)) return &mvl_tra_languages.rows[i];
  return nullptr;
}
