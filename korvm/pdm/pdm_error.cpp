/*
 * Keeps one error code and one warning code for the whole interface and turns codes into printed
 * texts. Each record clears the two shared codes when it is made, collects detail numbers of its
 * own while the operation runs, and reports through the application's mode when it is destroyed.
 * The codes outlive the record, so a client can still ask for them.
 */
#include "korvm/pdm/pdm_error.h"

#include "korvane/db/resbuf.h"
#include "korvm/pdm/pdm_application.h"

namespace {

int32_t s_lastError = 0;
int32_t s_lastWarning = 0;

struct CodeText {
  int32_t code;
  const char* message;
};

// The messages of the codes: this interface's own and those its callers leave through the
// application (title blocks, revision lists).
constexpr CodeText kMessages[] = {
    {kKvNvPDMInternalError, "Internal Error"},
    {kKvNvPDMNotSupported, "Feature not supported"},
    {kKvNvPDMNotAllowedInEvent, "Attempt to call a method during an event notification that is not allowed"},
    {kKvNvPDMOutOfMemory, "System out of memory"},
    {kKvNvPDMInvalidArguments, "Invalid Argument(s)"},
    {kKvNvPDMUserCancelled, "User cancelled"},
    {kKvNvPDMNothingSelected, "Nothing selected"},
    {-1000, "Common title/border error"},
    {-1001, "insertion of a block failed"},
    {-1002, "A required block does not exist"},
    {-1003, "Constructor of title/border object failed"},
    {-1004, "Restore of a title/border object from object Id failed"},
    {-1005, "Access to an invalid database object"},
    {-1006, "Access to attributes failes"},
    {-1007, "Internal XDATA are not correct"},
    {-1008, "Space iterator access to an object via an invalid index"},
    {-1009, "Attempt access to a datum failed"},
    {-1010, "Insertion of a title datum failed"},
    {-5000, "Attempt to access to an item via an invalid index "},
    {-5001, "The item contains empty attributes"},
    {-5002, "Attempt to perform an operation on non-existing Revisionlist"},
};

// Bits of the application's mode: 1 prints the error alone, 3 prints both.
enum : int32_t { kPrintError = 1, kPrintWarning = 2 };

void print(int32_t code) {
  MvString text = KvNvPDMError::messageText(code);
  // The text is printed as it stands, never read as a format.
  if (!text.isEmpty()) kvutPrintf("\n%s", text.c_str());
}

}  // namespace

KvNvPDMError::KvNvPDMError(const char* name) : m_name(name) {
  s_lastError = 0;
  s_lastWarning = 0;
}

// Runs on every way out of an operation, also while an exception unwinds. An exception leaving a
// destructor would end the program, hence the catch of everything around the printing.
KvNvPDMError::~KvNvPDMError() {
  if (s_lastError == 0 && s_lastWarning == 0) return;
  try {
    KvNvPDMApplicationImpl* app = KvNvPDMApplicationImpl::instance(true);
    // Without an application the mode counts as 0 and nothing is printed.
    int32_t mode = app ? app->mode() : 0;
    if ((mode & kPrintError) && s_lastError != 0) print(s_lastError);
    if ((mode & kPrintWarning) && s_lastWarning != 0) print(s_lastWarning);
  } catch (...) {
    // Out of memory for a message: the codes stay for the client to ask.
  }
}

// The code goes to the shared variable, the detail only into this record; a later call replaces
// both.
void KvNvPDMError::error(int32_t code, int16_t detail) {
  s_lastError = code;
  m_errorDetail = detail;
}

void KvNvPDMError::warning(int32_t code, int16_t detail) {
  s_lastWarning = code;
  m_warningDetail = detail;
}

int32_t KvNvPDMError::lastError() { return s_lastError; }
int32_t KvNvPDMError::lastWarning() { return s_lastWarning; }
// Sets the shared code without a record, so no detail number goes with it.
void KvNvPDMError::setLastError(int32_t code) { s_lastError = code; }
void KvNvPDMError::setLastWarning(int32_t code) { s_lastWarning = code; }

// Searches the table from the top: -1002 gives "Error: A required block does not exist".
MvString KvNvPDMError::messageText(int32_t code) {
  if (code == 0) return MvString();
  for (const CodeText& t : kMessages)
    if (t.code == code) return MvString("Error: ") + t.message;
  return MvString("Error: ") + mvFormat("Number %d", code).c_str();
}
