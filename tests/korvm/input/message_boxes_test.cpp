// The warning box: message references resolved, long messages wrapped, the native box with the
// warning icon.
#include "korvm/input/message_boxes.h"

#include <gtest/gtest.h>

#include <string>

#include "win/kvwin_system.h"

TEST(MessageBoxes, LongMessagesWrapAtBlanks) {
  struct Case {
    std::string text, wrapped;
  } cases[] = {
      {"short text stays", "short text stays"},
      {std::string(56, 'x'), std::string(56, 'x')},  // no blank: nothing to break
      {"line one\n" + std::string(60, 'y'), "line one\n" + std::string(60, 'y')},
      // 60 characters: n = 30, the first blank from position 30 on breaks.
      {std::string(29, 'a') + " " + std::string(10, 'b') + " " + std::string(19, 'c'),
       std::string(29, 'a') + " " + std::string(10, 'b') + "\n" + std::string(19, 'c')},
      // 120 characters: n = 40, breaks from 40 and from 80.
      {std::string(45, 'a') + " " + std::string(40, 'b') + " " + std::string(33, 'c'),
       std::string(45, 'a') + "\n" + std::string(40, 'b') + "\n" + std::string(33, 'c')},
  };
  for (const Case& k : cases) EXPECT_EQ(mvl_dcl_wrap(k.text), k.wrapped) << k.text;
}

TEST(MessageBoxes, ReferencesAndTheWarningBox) {
  // A reference to no message stays as it is; other texts too.
  EXPECT_EQ(mvl_dcl_resolve("#99999:nosuchcatalogue"), "#99999:nosuchcatalogue");
  EXPECT_EQ(mvl_dcl_resolve("#x"), "#x");
  EXPECT_EQ(mvl_dcl_resolve("plain"), "plain");
  EXPECT_EQ(mvl_dcl_resolve(nullptr), "");
  kvwinResetDialogs();
  mvl_dclwarning("Caption", "%d item%s left", 3, "s");
  EXPECT_EQ(kvwinMessageBoxTranscript(), "[Caption] 3 items left\n");
}
