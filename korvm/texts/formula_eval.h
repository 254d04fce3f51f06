// The expression language of formula blocks: a formula such as SQRT(A^2 + B^2) * PI / 4 over the
// named fields of a block, evaluated (or only checked) in one pass while it is parsed, and the
// names a formula uses. Both functions are exported, so that other modules evaluate formulas the
// same way.
//
// Grammar (blanks separate tokens; names, function names and PI in any case):
//   formula    = expression end
//   expression = term (("+" | "-") term)*
//   term       = power (("*" | "/") power)*
//   power      = operand ("^" operand)*        from the left: 2^3^2 is 64
//   operand    = ["+" | "-"] primary           one sign: -2^2 is 4, 2^-1 is 0.5
//   primary    = number | name | PI | "(" expression ")"
//              | function ["(" [expression ("," expression)* [","]] ")"]
// Functions of one argument, angles in degrees: SIN COS TAN TANG ASIN ACOS ATAN ABS LN LOG EXP
// EXP10 SQR SQRT.
//
// Errors are message numbers of the catalogue "mvlform":
//   21  a power overflows or is undefined          108 square root of a negative number
//   101 malformed number (more than 32 characters,  109 negative base, non-integral exponent
//       "E" without digits, out of range)          110 division by nearly zero (below 1e-10)
//   102 a character that starts no token           111 any other result that is not finite
//   103 function without argument                  114 logarithm of zero or a negative number
//   104 "," or ")" expected                        119 more than one argument (or 20 in a list)
//   105 the text ends where an operand belongs     122 a name that is not among the variables
//   106 another token where an operand belongs,    123 tangent at an odd multiple of 90 degrees
//       text after a complete expression, or
//       brackets and calls nested deeper than MVL_FO_MAX_NESTING
//   107 ASIN or ACOS argument outside [-1.1, 1.1]
// The message text is the catalogue's text followed by "-> " and the error's token (the number,
// character, function name, name or trailing text it concerns) where there is one.
//
// Not re-entrant in its message: the text an error leaves is overwritten by the next error.
#pragma once

#include <cstdint>

// One named value: a variable handed to the evaluator, or a name the collector found. Nodes are
// blocks of the process heap (mvl_calloc), released with mvl_free.
struct MvlFoVarNode {
  char name[8];         // upper case, at most 7 characters
  double value;         // collector: 1.0, or 0.0 when the name in the formula was longer than 7
  MvlFoVarNode* next;
};

enum : int {
  MVL_FO_CHECK = 0,     // syntax, number forms and argument counts; names are not looked up
  MVL_FO_EVALUATE = 1,
};

// Deepest nesting of brackets and function calls a formula may have: deeper is error 106.
inline constexpr int MVL_FO_MAX_NESTING = 100;
// Longest error message (without its terminator).
inline constexpr int MVL_FO_MESSAGE_SIZE = 256;

extern "C" {

// Evaluates (mode MVL_FO_EVALUATE) or checks (MVL_FO_CHECK) a formula over the variables (may
// be null; their names are matched exactly against the formula's upper-cased names). 1 when the
// formula is valid, with *result set when evaluating; 0 on error, with *message pointing to the
// evaluator's message buffer (the text of the caller's *message is used when the catalogue has
// no text for the error). result and message may be null.
int mvl_foeval(const char* formula, const MvlFoVarNode* variables, const char** message, double* result, int mode);

// The names a formula uses, in order of appearance with repetitions, functions and PI left out,
// as a new list at *head (set to null first). 1, or 0 when a node cannot be allocated (the nodes
// collected so far stay in the list).
int mvl_fogvn(const char* formula, MvlFoVarNode** head);

}  // extern "C"
