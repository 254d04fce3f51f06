/*
 * Feeds Lisp source text to the fixture's evaluator and compares the printed form of the last
 * value, the captured output, or both, with literal expectations. Plain value rows go through one
 * table helper that also demands success; error rows go through a loop that demands failure and
 * the exact message, then evaluates again to show the environment survived. Evaluations within a
 * test share one environment, so definitions and variables carry over and the order of statements
 * matters. Later tests cover limits: nesting depth, a pending break, a second environment and
 * loading from disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "korvane/lisp/lisp_core.h"
#include "tests/support/lisp_fixture.h"

namespace {

// The text may hold several forms. They run in order and the last value is the one compared: (setq
// a 1 b (+ a 1)) (list a b) is matched as (1 2), not as the 2 that setq returned.
struct Case {
  const char* expr;
  const char* expected;  // prin1 form of the last value
};

class Interp : public LispTest {
 public:
  // Rows run in order in one environment, so a variable set by one row is still bound in the next.
  // Both checks are EXPECT, so a bad row does not hide the ones after it.
  void table(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      std::string out;
      // Starts false so that a row passes only if eval itself reports success.
      bool ok = false;
      EXPECT_EQ(eval(c.expr, &out, &ok), c.expected) << c.expr << " printed: " << out;
      // The printed value cannot settle this alone: (princ) succeeds with an empty form, and a
      // failed evaluation also returns an empty string.
      EXPECT_TRUE(ok) << c.expr << " printed: " << out;
    }
  }
};

TEST_F(Interp, AtomsReadAndPrintAsTheHostPrintsThem) {
  // Reals print with six significant digits but keep a decimal point even when whole, so
  // 3.14159265 shortens to 3.14159 while 2. becomes 2.0 and 1e20 becomes 1.0e+20. Symbols are
  // folded to capitals when read, yet nil prints in small letters. A dotted pair whose tail is a
  // list prints as a plain list: (a . (b c)) is (A B C).
  table({
      {"1", "1"},
      {"-42", "-42"},
      {"1.5", "1.5"},
      {"2.0", "2.0"},
      {"2.", "2.0"},
      {".5", "0.5"},
      {"1e20", "1.0e+20"},
      {"3.14159265", "3.14159"},
      {"2147483648", "2.14748e+09"},  // beyond 32 bits an integer reads as a real
      {"\"a\\\"b\\\\c\\n\"", "\"a\\\"b\\\\c\\n\""},
      {"'abc", "ABC"},
      {"'FooBar", "FOOBAR"},
      {"nil", "nil"},
      {"NIL", "nil"},
      {"t", "T"},
      {"'(1 2.5 \"x\" sym)", "(1 2.5 \"x\" SYM)"},
      {"'(1 . 2)", "(1 . 2)"},
      {"'(1 2 . 3)", "(1 2 . 3)"},
      {"'((8 . \"0\") (10 1.0 2.0 0.0))", "((8 . \"0\") (10 1.0 2.0 0.0))"},
      {"'()", "nil"},
      {"; comment\n 5 ;| block\n comment |; ", "5"},
      {"(quote (a . (b c)))", "(A B C)"},
  });
}

TEST_F(Interp, Arithmetic) {
  // Operators fold from left to right and each step picks its own type. (/ 7 2 2.0) first divides
  // integers, 7 / 2 = 3, then 3 / 2.0 = 1.5; converting everything to real up front would give
  // 1.75. Integer division and fix drop the fraction towards zero, and fix leaves 1e10 a real
  // because it does not fit 32 bits.
  table({
      {"(+ 1 2 3)", "6"},
      {"(+)", "0"},
      {"(+ 1 2.5)", "3.5"},
      {"(- 10)", "-10"},
      {"(- 10 4 3)", "3"},
      {"(* 2 3.0)", "6.0"},
      {"(/ 7 2)", "3"},
      {"(/ -7 2)", "-3"},
      {"(/ 7 2.0)", "3.5"},
      {"(/ 7 2 2.0)", "1.5"},
      {"(rem 42 12)", "6"},
      {"(rem -7 2)", "-1"},
      {"(rem 5.5 2)", "1.5"},
      {"(+ 2147483647 1)", "-2147483648"},   // 32-bit integers wrap
      {"(* 65536 65536)", "0"},
      {"(- -2147483648 1)", "2147483647"},
      {"(1+ 2147483647)", "-2147483648"},
      {"(1- 0)", "-1"},
      {"(abs -3)", "3"},
      {"(abs -3.5)", "3.5"},
      {"(min 3 1 2)", "1"},
      {"(max 3 1 2.0)", "3.0"},
      {"(sqrt 16)", "4.0"},
      {"(sin 0)", "0.0"},
      {"(cos 0)", "1.0"},
      {"(atan 1 1)", "0.785398"},
      {"(atan 1)", "0.785398"},
      {"(expt 2 10)", "1024"},
      {"(expt 2 -1)", "0"},
      {"(expt 2.0 0.5)", "1.41421"},
      {"(fix 3.7)", "3"},
      {"(fix -3.7)", "-3"},
      {"(fix 1e10)", "1.0e+10"},
      {"(float 3)", "3.0"},
      {"(logand 7 12)", "4"},
      {"(logior 1 2 4)", "7"},
      {"(~ 0)", "-1"},
      {"(gcd 12 18)", "6"},
      {"(= 1 1.0)", "T"},
      {"(= 1 1 2)", "nil"},
      {"(/= 1 2)", "T"},
      {"(< 1 2 3)", "T"},
      {"(< 1 3 2)", "nil"},
      {"(> 3 2 1)", "T"},
      {"(<= 1 1 2)", "T"},
      {"(>= 2 2 3)", "nil"},
      {"(< \"abc\" \"abd\")", "T"},
      {"(zerop 0.0)", "T"},
      {"(minusp -1)", "T"},
      {"(numberp 'a)", "nil"},
      {"(distance '(0 0) '(3 4))", "5.0"},
      {"(polar '(1.0 1.0 0.0) 0 2)", "(3.0 1.0 0.0)"},
      {"(angle '(0 0) '(0 1))", "1.5708"},
      // inters: segments unless the flag is nil; any 2D point meets the lines in the XY plane.
      {"(inters '(0 0) '(2 2) '(0 2) '(2 0))", "(1.0 1.0)"},
      {"(inters '(0 0 0) '(1 1 0) '(0 3 0) '(3 0 0))", "nil"},
      {"(inters '(0 0 0) '(1 1 0) '(0 3 0) '(3 0 0) nil)", "(1.5 1.5 0.0)"},
      {"(inters '(0 0 0) '(1 1 0) '(0 3 0) '(3 0 0) t)", "nil"},
      {"(inters '(0 0 1) '(1 1 1) '(0 3 0) '(3 0 0) nil)", "nil"},  // skew in space
      {"(inters '(0 0 1) '(1 1 1) '(0 3) '(3 0) nil)", "(1.5 1.5)"},
      {"(inters '(0 0) '(1 0) '(0 1) '(1 1) nil)", "nil"},  // parallel
      {"(inters '(0 0) '(2 0) '(2 0) '(2 5))", "(2.0 0.0)"},  // meeting at an end
  });
}

// Integers beyond 32 bits come only from 64-bit groups (codes 160-169) and stay exact: they
// print their digits, are of type INT, and a step with one works in 64 bits (wrapping there);
// between 32-bit integers everything stays as it was. Bound here as a group would give them.
TEST_F(Interp, IntegersOfSixtyFourBitGroupsStayExact) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. Any detour
  // through a real would print it ending in 2, so this value exposes a lost digit. HI and LO sit
  // at the 64-bit limits, and TWO32 has all its low 32 bits clear.
  const struct {
    const char* name;
    int64_t value;
  } wide[] = {{"BIG", 9007199254740993}, {"HI", INT64_MAX}, {"LO", INT64_MIN}, {"TWO32", 4294967296}};
  // The values are bound from C++ because the reader would turn such digits into a real, as the
  // 2147483648 row of the atoms test shows.
  for (const auto& w : wide) kvlisp::setSym(kvlisp::intern(w.name), kvlisp::Val::integer64(w.value));
  // The width is chosen for each step: big minus (1- big) is 1, which fits 32 bits again, so
  // adding 2147483647 wraps to -2147483648. (/ lo -1) has the true quotient 2^63, which overflows
  // a plain C++ division, and is expected to wrap back to lo. In the expt row 3^(2^32) is 1 modulo
  // 2^32, which leaves a single factor of 3.
  table({
      {"(list big hi lo)", "(9007199254740993 9223372036854775807 -9223372036854775808)"},
      {"(mapcar 'type (list big hi lo))", "(INT INT INT)"},
      {"(list (numberp big) (zerop big) (minusp lo) (minusp hi))", "(T nil T nil)"},
      {"(+ big 1)", "9007199254740994"},
      {"(- big 1)", "9007199254740992"},
      {"(list (1+ big) (1- big))", "(9007199254740994 9007199254740992)"},
      {"(+ hi 1)", "-9223372036854775808"},  // wraps at 64 bits
      {"(- lo)", "-9223372036854775808"},
      {"(abs (1+ lo))", "9223372036854775807"},
      {"(* two32 two32)", "0"},
      {"(* two32 3)", "12884901888"},
      {"(/ big 3)", "3002399751580331"},
      {"(/ lo -1)", "-9223372036854775808"},
      {"(rem big 10)", "3"},
      {"(- big big)", "0"},
      {"(type (- big big))", "INT"},
      {"(+ (- big (1- big)) 2147483647)", "-2147483648"},  // back in 32 bits, 32-bit steps
      {"(+ big 0.5)", "9.0072e+15"},  // a real makes the step real
      {"(list (= big big) (= big (1+ big)) (< big (1+ big)) (> hi lo) (= two32 4294967296.0))", "(T nil T T T)"},
      {"(list (equal big (1+ big)) (equal big (- (1+ big) 1)) (eq big (+ big 0)))", "(nil T T)"},
      {"(list (max big (1+ big)) (min big (1+ big)) (max big 1.0))", "(9007199254740994 9007199254740993 9.0072e+15)"},
      {"(list (fix big) (float two32))", "(9007199254740993 4.29497e+09)"},
      {"(itoa lo)", "\"-9223372036854775808\""},
      {"(list (logand big 255) (logior two32 1) (~ two32))", "(1 4294967297 -4294967297)"},
      {"(gcd two32 big)", "1"},
      {"(gcd two32 (* two32 6))", "4294967296"},
      {"(expt two32 2)", "0"},
      {"(expt 3 (1+ two32))", "3"},  // a 32-bit base wraps at 32 bits
      {"(list (logand -1 7) (~ 5) (gcd -12 18) (expt 2 31))", "(7 -6 6 -2147483648)"},
  });
  std::string out;
  // A position must be a 32-bit integer. Cutting big down to its low 32 bits would give 1, and
  // substr would quietly return the whole string, so the wide value has to be refused instead.
  eval("(substr \"abc\" big)", &out);
  EXPECT_EQ(out, "; error: bad argument type: fixnump: 9007199254740993\n");
}

TEST_F(Interp, Lists) {
  // subst compares the whole, then elements and a dotted end, but not the remaining tail of a
  // list: '(b) does not match inside '(a b), while '(a b) matches the whole of it. Its comparison
  // is by value, so 1.0 replaces the integer 1. mapcar stops at the shortest list, which is why
  // three and two elements give (11 22).
  table({
      {"(car '(1 2 3))", "1"},
      {"(cdr '(1 2 3))", "(2 3)"},
      {"(cadr '(1 2 3))", "2"},
      {"(caddr '(1 2 3))", "3"},
      {"(cdar '((1 . 2)))", "2"},
      {"(car nil)", "nil"},
      {"(cons 1 '(2))", "(1 2)"},
      {"(cons 1 2)", "(1 . 2)"},
      {"(list 1 \"a\" 'b)", "(1 \"a\" B)"},
      {"(append '(1 2) '(3) nil '(4))", "(1 2 3 4)"},
      {"(reverse '(1 2 3))", "(3 2 1)"},
      {"(length '(1 2 3))", "3"},
      {"(nth 1 '(a b c))", "B"},
      {"(nth 5 '(a b c))", "nil"},
      {"(member 2 '(1 2 3))", "(2 3)"},
      {"(member \"b\" '(\"a\" \"b\"))", "(\"b\")"},
      {"(assoc 8 '((0 . \"LINE\") (8 . \"0\")))", "(8 . \"0\")"},
      {"(assoc \"x\" '((\"x\" 1)))", "(\"x\" 1)"},
      {"(subst 'q 'b '(a b (c b)))", "(A Q (C Q))"},
      // Replacements first, last, in a dotted end, of the whole, of a nested list, and none.
      {"(subst 'q 'a '(a b c))", "(Q B C)"},
      {"(subst 'q 'c '((a) b c))", "((A) B Q)"},
      {"(subst 'q 'd '(a b . d))", "(A B . Q)"},
      {"(subst 'q '(a b) '(a b))", "Q"},
      {"(subst '(8 . \"B\") '(8 . \"0\") '((0 . \"LINE\") (8 . \"0\") (10 1.0 2.0 0.0)))",
       "((0 . \"LINE\") (8 . \"B\") (10 1.0 2.0 0.0))"},
      {"(subst 'q 1.0 '(1 (2 1)))", "(Q (2 Q))"},
      {"(subst 'q '(1 2) '((1 2) (3 (1 2)) (1 2 3) (1 . 2)))", "(Q (3 Q) (1 2 3) (1 . 2))"},
      {"(subst 'q '(b) '(a b))", "(A B)"},
      {"(subst 'q 'z '(a (b . c) \"s\"))", "(A (B . C) \"s\")"},
      {"(setq l '(a (b c))) (equal (subst 'q 'z l) l)", "T"},
      {"(last '(1 2 3))", "3"},
      {"(listp nil)", "T"},
      {"(listp 1)", "nil"},
      {"(atom '(1))", "nil"},
      {"(null nil)", "T"},
      {"(not 1)", "nil"},
      {"(eq 'a 'a)", "T"},
      {"(eq '(1) '(1))", "nil"},
      {"(equal '(1 (2 \"x\")) '(1 (2 \"x\")))", "T"},
      {"(equal 1.0 1.05 0.1)", "T"},
      {"(equal 1.0 1.5 0.1)", "nil"},
      {"(type 1)", "INT"},
      {"(type 1.0)", "REAL"},
      {"(type \"s\")", "STR"},
      {"(type 'a)", "SYM"},
      {"(type '(1))", "LIST"},
      {"(type car)", "SUBR"},
      {"(type nil)", "nil"},
      {"(apply '+ '(1 2 3))", "6"},
      {"(apply (function (lambda (a b) (- a b))) '(5 2))", "3"},
      {"(mapcar '1+ '(1 2 3))", "(2 3 4)"},
      {"(mapcar '+ '(1 2 3) '(10 20))", "(11 22)"},
      {"(mapcar '(lambda (x) (* x x)) '(1 2 3))", "(1 4 9)"},
      {"(eval '(+ 1 2))", "3"},
      {"(read \"(a . 1)\")", "(A . 1)"},
      {"(read \"\")", "nil"},
  });
}

TEST_F(Interp, Strings) {
  // Some literals are split after \x9F because a C++ hex escape swallows following hex digits, and
  // the next letter is an e. Counts and positions are in characters, so the two-byte letters count
  // once. A start past the end gives an empty string, whereas a start of 0 is an error in the
  // table further down. For feet and inches, 17.5 is 12 + 5.5, hence 1'-5.50".
  table({
      {"(strcat \"ab\" \"cd\" \"\")", "\"abcd\""},
      {"(strlen \"hello\")", "5"},
      {"(strlen \"a\" \"bc\")", "3"},
      {"(strlen \"\xC3\xA4x\")", "2"},  // characters, not bytes
      {"(substr \"hello\" 2 3)", "\"ell\""},
      {"(substr \"hello\" 3)", "\"llo\""},
      {"(substr \"hello\" 9)", "\"\""},
      {"(substr \"\xC3\xA4\xC3\xB6\xC3\xBC\" 2 1)", "\"\xC3\xB6\""},
      {"(strcase \"abC\")", "\"ABC\""},
      {"(strcase \"abC\" t)", "\"abc\""},
      // Letters of every script, one character to one: the sharp s has no single capital.
      {"(strcase \"gr\xC3\xB6\xC3\x9F" "e\")", "\"GR\xC3\x96\xC3\x9F" "E\""},
      {"(strcase \"\xC3\x80\xC3\x89 \xCE\xA3\xCE\xA9 \xD0\x96\" t)", "\"\xC3\xA0\xC3\xA9 \xCF\x83\xCF\x89 \xD0\xB6\""},
      {"(strcase \"\xC3\xA0\xC3\xA9 \xCF\x83\xCF\x89 \xD0\xB6\")", "\"\xC3\x80\xC3\x89 \xCE\xA3\xCE\xA9 \xD0\x96\""},
      {"(strlen (strcase \"\xC4\xB1\xC5\xBF\"))", "2"},  // dotless i and long s: shorter bytes, same count
      {"(strcase \"\xC4\xB1\xC5\xBF\")", "\"IS\""},
      {"(itoa -12)", "\"-12\""},
      {"(atoi \"12abc\")", "12"},
      {"(atoi \"abc\")", "0"},
      {"(atof \"1.5\")", "1.5"},
      {"(chr 65)", "\"A\""},
      {"(ascii \"A\")", "65"},
      {"(ascii \"\")", "0"},
      {"(wcmatch \"LINE\" \"L*\")", "T"},
      {"(wcmatch \"line\" \"L*\")", "nil"},
      {"(rtos 17.5 2 2)", "\"17.50\""},
      {"(rtos 17.5 1 4)", "\"1.7500E+01\""},
      {"(rtos 17.5 3 2)", "\"1'-5.50\\\"\""},
      {"(rtos 17.5 4 4)", "\"1'-5 1/2\\\"\""},
      {"(rtos 17.5 5 4)", "\"17 1/2\""},
      {"(rtos 2 2 0)", "\"2\""},
      {"(rtos 2.5 2 nil)", "\"2.5000\""},  // nil: the drawing's precision
      {"(angtos pi 0 2)", "\"180.00\""},
      {"(angtos (/ pi 4) 1 4)", "\"45d0'0\\\"\""},
      {"(angtos pi 2 0)", "\"200g\""},
      {"(angtos 1.0 3 3)", "\"1.000r\""},
      {"(angtos (/ pi 4) 4 4)", "\"N 45d0' E\""},
      {"(angtos (- pi))", "\"180\""},
      {"(distof \"1.25\")", "1.25"},
      {"(distof \"1'-6\\\"\")", "18.0"},
      {"(distof \"3 1/2\")", "3.5"},
      {"(distof \"abc\")", "nil"},
      {"(angtof \"180\")", "3.14159"},
      {"(angtof \"45d30'0\\\"\" 1)", "0.794125"},
      {"(angtof \"200\" 2)", "3.14159"},
      {"(angtof \"x\")", "nil"},
  });
}

TEST_F(Interp, SpecialFormsAndFunctions) {
  // setq assigns pair by pair, so b already sees the new a. while, repeat and foreach rows rely on
  // variables set just before them in the same text. A cond clause without a body yields its test
  // value, 3 for (+ 1 2), but and and or answer T rather than the deciding value.
  table({
      {"(setq a 1 b (+ a 1)) (list a b)", "(1 2)"},
      {"(if nil 1 2)", "2"},
      {"(if 1 2)", "2"},
      {"(if nil 2)", "nil"},
      {"(cond ((= 1 2) 'a) ((= 1 1) 'b) (t 'c))", "B"},
      {"(cond ((+ 1 2)))", "3"},
      {"(progn 1 2 3)", "3"},
      {"(setq i 0 s 0) (while (< i 5) (setq s (+ s i) i (1+ i))) s", "10"},
      {"(setq n 0) (repeat 4 (setq n (+ n 2)))", "8"},
      {"(setq s nil) (foreach x '(1 2 3) (setq s (cons x s)))", "(3 2 1)"},
      {"(and 1 2)", "T"},
      {"(and 1 nil)", "nil"},
      {"(or nil 2)", "T"},
      {"(or)", "nil"},
      {"(defun sq (x) (* x x))", "SQ"},
      {"(defun sq (x) (* x x)) (sq 7)", "49"},
      {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (fact 10)", "3628800"},
      {"((lambda (a b) (+ a b)) 1 2)", "3"},
      {"(type (lambda (x) x))", "USUBR"},
      {"(boundp 'undefined-thing)", "nil"},
      {"(setq bb 1) (boundp 'bb)", "T"},
      {"(set 'cc 5) cc", "5"},
      {"pi", "3.14159"},
      {"(princ)", ""},
  });
}

// defun locals and parameters are bound for the call only (dynamic scope), also when the call
// fails; a function sees its caller's locals.
TEST_F(Interp, DynamicScopeAndLocals) {
  // f binds x to 5 and its local y to 50, and g, which has no locals, finds both through its
  // caller: (5 50). Once f returns, the outer 1 and 2 are visible again. This also leaves x at 1
  // for the foreach check at the end.
  EXPECT_EQ(eval("(setq x 1 y 2)"
                 "(defun f (x / y) (setq y (* x 10)) (g))"
                 "(defun g () (list x y))"
                 "(list (f 5) x y)"),
            "((5 50) 1 2)");
  // The failure happens while z holds INNER, so the next line can tell whether unwinding put the
  // outer value back.
  EXPECT_EQ(output("(setq z 'outer) (defun bad (/ z) (setq z 'inner) (car 1)) (bad)"),
            "; error: bad argument type: consp: 1\n");
  EXPECT_EQ(eval("z"), "OUTER");
  // The foreach variable is restored as well: x runs through 7 and 8 and is 1 again afterwards, as
  // set at the start of the test.
  EXPECT_EQ(eval("(foreach x '(7 8) x) x"), "1");
}

TEST_F(Interp, PrintFunctions) {
  std::string out;
  // The value comes back from eval and the written text arrives in out, so the same form is
  // checked twice here. Each eval replaces out instead of adding to it, which lets the later
  // checks compare it whole.
  EXPECT_EQ(eval("(prin1 \"a\\nb\")", &out), "\"a\\nb\"");
  EXPECT_EQ(out, "\"a\\nb\"");
  eval("(princ \"a\\nb\")", &out);
  EXPECT_EQ(out, "a\nb");
  // print puts a newline before and a space after the escaped form; both belong to the expected
  // text.
  eval("(print '(1 \"x\"))", &out);
  EXPECT_EQ(out, "\n(1 \"x\") ");
  eval("(prompt \"Pick: \") (terpri) (princ 2.0) (princ)", &out);
  EXPECT_EQ(out, "Pick: \n2.0");
}

// The message is the bare text. The loop adds the leading "; error: " and the final newline that
// the host prints around it.
struct ErrorCase {
  const char* expr;
  const char* message;
};

// An error prints the host's message and aborts the expression (and the rest of the text); the
// environment keeps working.
TEST_F(Interp, ErrorsAbortTheExpressionWithTheHostsMessage) {
  const ErrorCase cases[] = {
      {"(+ 1 \"a\")", "bad argument type: numberp: \"a\""},
      {"(foo 1)", "no function definition: FOO"},
      {"(car 1)", "bad argument type: consp: 1"},
      {"(strcat \"a\" 1)", "bad argument type: stringp: 1"},
      {"(/ 1 0)", "divide by zero"},
      {"(rem 1 0)", "divide by zero"},
      {"(sqrt -1)", "function undefined for argument: -1"},
      {"(cons 1)", "too few arguments"},
      {"(car '(1) 2)", "too many arguments"},
      {"(defun two (a b) a) (two 1)", "too few arguments"},
      {"(defun one (a) a) (one 1 2)", "too many arguments"},
      {"(setq 1 2)", "bad argument type: symbolp: 1"},
      {"(1 2)", "bad function: 1"},
      {"(+ 1 2", "malformed list on input"},
      {"'(1 . )", "malformed list on input"},
      {"'(1 . 2 3)", "malformed list on input"},
      {"\"abc", "malformed string on input"},
      {"1)", "extra right paren on input"},
      {"(load \"/nonexistent/file.lsp\")", "LOAD failed: \"/nonexistent/file.lsp\""},
      {"(exit)", "quit / exit abort"},
      {"(substr \"abc\" 0)", "bad argument value: positive: 0"},
      // rtos and angtos name the argument at fault; every negative precision is refused alike.
      {"(rtos 1.0 2 -1)", "bad argument value: rtos precision: -1"},
      {"(rtos 1.0 2 -7)", "bad argument value: rtos precision: -7"},
      {"(rtos 1.0 2 9)", "bad argument value: rtos precision: 9"},
      {"(rtos 1.0 6)", "bad argument value: rtos mode: 6"},
      {"(rtos 1.0 -1 2)", "bad argument value: rtos mode: -1"},
      {"(rtos 1.0 2.0)", "bad argument type: fixnump: 2.0"},
      {"(angtos 1.0 5)", "bad argument value: angtos mode: 5"},
      {"(angtos 1.0 0 -1)", "bad argument value: angtos precision: -1"},
      {"(angtos \"1\")", "bad argument type: numberp: \"1\""},
      {"(inters '(0 0) '(1 1) '(0 1))", "too few arguments"},
      {"(inters '(0 0) '(1 1) '(0 1) 5)", "bad argument type: pointp: 5"},
      {"(setvar \"NOSUCHVARIABLE\" 1)", "variable setting rejected: \"NOSUCHVARIABLE\" 1"},
  };
  for (const ErrorCase& c : cases) {
    // Starts true, the opposite of the table helper, so that the failure has to be reported for
    // the row to pass.
    bool ok = true;
    std::string out;
    // The extra princ would show if evaluation went on after the error. It also changes unfinished
    // input: for "abc its first quote closes the string and its last one opens another that never
    // ends, so the malformed string error still comes.
    eval(std::string(c.expr) + " (princ \"after\")", &out, &ok);
    EXPECT_FALSE(ok) << c.expr;
    // Compared whole rather than searched, so a stray "after" or a second message fails the row.
    EXPECT_EQ(out, std::string("; error: ") + c.message + "\n") << c.expr;
    EXPECT_EQ(eval("(+ 1 1)"), "2") << "after " << c.expr;
  }
}

TEST_F(Interp, UserErrorHandlerRunsInTheFailingContext) {
  // The handler replaces the printed message and still sees the failing function's locals.
  std::string out = output(
      "(defun *error* (msg) (princ (strcat \"caught: \" msg \" with \" loc)))"
      "(defun f (/ loc) (setq loc \"local\") (+ 1 \"x\"))"
      "(f)");
  // The handler receives the message without the "; error: " prefix, and the host prints nothing
  // of its own beside it.
  EXPECT_EQ(out, "caught: bad argument type: numberp: \"x\" with local");
  // A handler local to a function goes with it.
  eval("(setq *error* nil)");
  // The inner defun assigns the *error* that g declared local, so the handler exists during the
  // call and the global value, nil since the line before, is back afterwards.
  out = output("(defun g (/ *error*) (defun *error* (m) (princ \"mine\")) (car 1)) (g)");
  EXPECT_EQ(out, "mine");
  EXPECT_EQ(output("(car 1)"), "; error: bad argument type: consp: 1\n");
  // A failing handler reports its own error once; no loop.
  out = output("(defun *error* (m) (car 2)) (car 1)");
  // The different arguments tell the errors apart: only the handler's complaint about 2 may
  // appear, not the original one about 1.
  EXPECT_EQ(out, "; error: bad argument type: consp: 2\n");
}

TEST_F(Interp, DeepStructuresNeitherCrashNorLeak) {
  // Long lists build, walk and go away without recursion on their length.
  EXPECT_EQ(eval("(setq l nil i 0) (repeat 200000 (setq l (cons i l))) (length l)"), "200000");
  EXPECT_EQ(eval("(setq l nil) 1"), "1");
  // Deep nesting through car: dropped without recursion as well.
  EXPECT_EQ(eval("(setq l nil) (repeat 100000 (setq l (list l))) (setq l nil) 2"), "2");
  // Runaway recursion ends in an error, not a crash.
  EXPECT_EQ(output("(defun r (n) (+ 1 (r n))) (r 1)"), "; error: stack overflow\n");
  // The outer text is shallow, a single call with a string. The 100000 parentheses are met by the
  // reader inside read, so this limits the reader's nesting and not the evaluator's.
  EXPECT_EQ(output("(read \"" + std::string(100000, '(') + "\")"), "; error: stack overflow\n");
  // After two overflows the depth accounting must be back at its start, and 500 nested calls must
  // still fit under the limit.
  EXPECT_EQ(eval("(defun r (n) (if (> n 0) (+ 1 (r (1- n))) 0)) (r 500)"), "500");
}

// A value nested deeper than any walk of it can go reports the host's error wherever it is
// walked, the echo of the top level included, and the host goes on with the value kept.
TEST_F(Interp, DeepValuesReportTheErrorWhereverTheyAreWalked) {
  // The closing 1 is what gets echoed. Without it the value would be d itself, and printing that
  // would already fail.
  ASSERT_EQ(eval("(setq d nil) (repeat 300000 (setq d (list d))) 1"), "1");
  // The bare d fails in the echo, the others in the function they call or in the echo of its
  // result. equal gets a fresh outer cell so that its two arguments are not the same object.
  for (const char* walk : {"d", "(prin1 d)", "(equal d (list (car d)))", "(subst 1 nil d)", "(eval d)"}) {
    std::string out;
    bool ok = true;
    EXPECT_EQ(eval(walk, &out, &ok), "") << walk;
    EXPECT_FALSE(ok) << walk;
    EXPECT_EQ(out, "; error: stack overflow\n") << walk;
  }
  // Dropping the last reference releases 300000 levels, which must not recurse either.
  EXPECT_EQ(eval("(setq d nil) (+ 1 2)"), "3");
}

// The user's break, raised while nothing runs, stops the next evaluation at its first call and
// is taken there: what follows runs.
TEST_F(Interp, ARaisedBreakCancelsAtTheNextCallAndIsTaken) {
  // The while row would never end if the break were missed, and the others would finish normally
  // and report success.
  for (const char* expr : {"(+ 1 2)", "(while t (setq i 1))", "(repeat 3 (setq i 1))", "(foreach x '(1 2) x)",
                           "(mapcar '1+ '(1 2))"}) {
    kvlispRaiseBreak();
    std::string out;
    bool ok = true;
    eval(expr, &out, &ok);
    EXPECT_FALSE(ok) << expr;
    EXPECT_EQ(out, "; error: function cancelled\n") << expr;
    // False means the cancelled evaluation consumed the break; otherwise the next one would be
    // cancelled too.
    EXPECT_FALSE(kvlispTakeBreak()) << expr;
    EXPECT_EQ(eval("(+ 2 3)"), "5") << expr;
  }
}

TEST_F(Interp, EnvironmentsAreSeparate) {
  eval("(setq shared 1) (defun only-here () 'here)");
  // The test owns this environment and must destroy it before returning.
  KvLispEnv* other = KvLispEnv::create();
  std::string r;
  {
    // The capture ends with this block, so the other environment's output is held only for this
    // evaluation.
    KvHostOutputCapture capture;
    EXPECT_TRUE(other->evaluate("(list shared (boundp 'only-here) (car '(1)))", &r));
  }
  EXPECT_EQ(r, "(nil nil 1)");
  // Evaluating in another environment leaves the current one current.
  EXPECT_EQ(KvLispEnv::current(), env_);
  EXPECT_EQ(eval("(only-here)"), "HERE");
  KvLispEnv::setCurrent(other);
  EXPECT_EQ(KvLispEnv::current(), other);
  // Destroyed while it is the current one: the host must then fall back to some other environment
  // rather than keep a dangling pointer.
  KvLispEnv::destroy(other);
  EXPECT_NE(KvLispEnv::current(), nullptr);
  // Puts the fixture's environment back, whichever one the host had fallen back to.
  KvLispEnv::setCurrent(env_);
}

TEST_F(Interp, LoadEvaluatesAFile) {
  std::string path = ::testing::TempDir() + "lisp_load_test.lsp";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  // The file starts with a UTF-8 byte order mark and ends its lines with CR LF; the loader must
  // get past both to read the first defun.
  std::fputs("\xEF\xBB\xBF(defun loaded-fn (x) (* x 3))\r\n(setq loaded-var \"yes\")\r\n", f);
  std::fclose(f);
  // Cuts the four characters of ".lsp", so load has to add the extension to find the file.
  std::string noExt = path.substr(0, path.size() - 4);
  EXPECT_EQ(eval("(load \"" + noExt + "\") (list (loaded-fn 2) loaded-var)"), "(6 \"yes\")");
  // With a second argument a missing file yields that value instead of the LOAD failed error.
  EXPECT_EQ(eval("(load \"/no/such/file\" 'failed)"), "FAILED");
  std::string r;
  {
    KvHostOutputCapture capture;
    // The C++ entry gets the full name and reports the last value in the file, that of the setq.
    EXPECT_TRUE(env_->load(path.c_str(), &r));
  }
  EXPECT_EQ(r, "\"yes\"");
  std::remove(path.c_str());
}

}  // namespace
