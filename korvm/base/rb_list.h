// Result-buffer list library: searching, walking, copying, building, wrapping and reshaping the
// host's result-buffer chains (entity lists, extended data, script arguments and results).
// Chains made here belong to the caller, who releases them with kvutRelRb.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {

// The first, last or n-th (n <= 1: the first) element with the group code; null when missing.
resbuf* mvl_entassoc(int code, resbuf* chain);
resbuf* mvl_entassoclast(int code, resbuf* chain);
resbuf* mvl_entassocnth(int code, resbuf* chain, int n);
// The element before the first element with the code; null when there is none or the code
// stands in the first element.
resbuf* mvl_assoclast(resbuf* chain, int code);
// The last element of the chain (null for null).
resbuf* mvl_endlist(resbuf* chain);
// Links chain in front of (prepend) or behind (append) the chain *holder holds; 0 for null.
int mvl_rb_prepend(resbuf** holder, resbuf* chain);
int mvl_rb_append(resbuf** holder, resbuf* chain);
// The element whose link is the given element, or null.
resbuf* mvl_rbprev(resbuf* chain, resbuf* element);

// Moves the cursor to the n-th top-level element (from 0; a sublist counts as one element).
// 1 done; -2 a list end met; -1 the chain ended; 0 a refused element or n below 0.
short mvl_kds_nth(int n, resbuf** cursor);
// mvl_listlength run from the element.
short mvl_kds_length(resbuf* element, int* count);
// Counts the top-level elements up to the list end that closes them (closed != 0) or up to the
// end of the chain (closed == 0); 1 when the run ends as expected, else 0.
short mvl_listend(resbuf** cursor, int* count, int closed);

// The format of the value that an element of the code carries: 5001, 5003, 5005, 5006, 5009,
// 5010, 104 (binary chunk), 280 (small integer) or 5019 (no value). A non-zero keep flag keeps
// host type codes as they are.
short mvl_restype_format(int code, int keep);

// A copy of the elements from chain up to, not including, stop (null: to the end). Null for a
// null chain, a chain that starts at stop, a stop element not met, or a failed allocation.
resbuf* mvl_copylist(resbuf* chain, resbuf* stop);

// Appends elements built from (code, value) pairs, ended by 0 or 5000, behind the holder's
// element (a null holder starts a chain); the holder is left on the last element. Returns the
// first element made by this call, or null on a failure (elements made so far stay linked).
resbuf* mvl_vbuildlist(resbuf** holder, va_list ap);
resbuf* mvl_buildlist(resbuf** holder, ...);

// Wraps the chain in a new list begin and list end. *last may carry the chain's last element
// to spare the walk; on return it holds the list end. 1, or 0 when an allocation fails.
short mvl_paren(resbuf* chain, resbuf** listBegin, resbuf** last);
// The holder must hold a closed list: it receives a copy of the inner elements and rest the
// element after the closing list end; 1. Otherwise the holder receives null; 0. The held chain
// itself is not released.
short mvl_unparen(resbuf** holder, resbuf** rest);
// Takes one list level away in place: when the held chain is one list and nothing follows it
// (a dotted pair does not count as such a list), its list begin and end are released and the
// holder receives the inner elements (null for an empty list); 1. Any other chain stays; 0.
short mvl_unwrap_list(resbuf** holder);

// Moves every dotted-pair end one place later; 1, or 0 for a dotted-pair end without an
// element before or after it.
int mvl_reorg(resbuf* chain);
// Reverses the chain in place (flat: list begins and ends included).
void mvl_rev(resbuf** holder);
// A reversed copy of the chain; 1 (a null chain gives null), 0 when copying fails.
short mvl_reverse(resbuf* chain, resbuf** result);

// Removes and releases every element whose code is one of the codes; the new first element.
resbuf* mvl_assolis_del(resbuf* chain, const int* codes, int count);
// Removes the groups 5, -1, -2 and 76 (76 stays in a HATCH list); the new first element.
resbuf* mvl_delsupfldxf(resbuf* entityList);

// One heap text (free with mvl_free) with the chain's strings joined by commas; 1, or 0 with a
// null text for a null chain, an element without a text, or a failed allocation.
int mvl_kommastring(resbuf* chain, char** text);

// Puts a copy of newText into the element's string value, resizing the heap text oldText (the
// element's current text) when the lengths differ. 1, or 0 with severity 3 and message 450.
int mvl_rbstr_replace(char* oldText, const char* newText, resbuf* element, int* severity,
                      int* messageNumber);

}  // extern "C"

// The element after the one at rb, a sublist counting as one element; null at the end of the
// chain or of an unclosed sublist.
const resbuf* mvl_next_element(const resbuf* rb);

// A script value given as a list taken out of its parentheses, in place: "(a b ...)" becomes
// "a b ...", any other value stays. False when the list is not closed, something follows its
// end, or its contents cannot be copied.
bool mvl_unparen_value(KvRbChain& value);

// Replaces the text of the chain's first group of the code with a heap copy of the text (the
// former text freed); false, with nothing changed, when there is no such group or memory runs
// out.
bool mvl_set_group_text(resbuf* chain, int code, const char* text);

// List functions that reach the host: handles and script invocation. Selection sets built from
// lists are the selection-set registry's (korvm/input/selection_sets.h).
extern "C" {
// Turns the resolvable handles (groups 5 and 1005) into entity names in place and drops every
// other element; the holder receives the new first element. 1.
int mvl_hlis2elis(resbuf** holder);
// Invokes a script function (the chain's first element names it), announced to the editor
// queue of the dispatcher as a command of that name without its "_.'-" prefixes. The host's
// status; *result as kvedInvoke gives it.
int mvl_cmdinvoke(const resbuf* args, resbuf** result);
}

// The entity of an element of group 5 or 1005 whose handle resolves in the working drawing;
// false for any other element.
bool mvl_handle_ent(const resbuf* element, kds_name ent);

// The value of an entity list's first group of the code, or the fallback without the group.
inline double mvl_group_real(const resbuf* list, int code, double fallback = 0.0) {
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  return rb ? rb->resval.real : fallback;
}
inline int16_t mvl_group_short(const resbuf* list, int code, int16_t fallback = 0) {
  const resbuf* rb = mvl_entassoc(code, const_cast<resbuf*>(list));
  return rb ? rb->resval.i16 : fallback;
}
