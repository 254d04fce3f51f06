// The formula evaluator: values and error numbers of a table of formulas in both modes, the
// message text, the nesting limit, and the name collector.
#include "korvm/texts/formula_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

// A variable list on the stack.
struct Vars {
  explicit Vars(std::initializer_list<std::pair<const char*, double>> values) {
    nodes.resize(values.size());
    size_t i = 0;
    for (const auto& [name, value] : values) {
      std::strncpy(nodes[i].name, name, 7);
      nodes[i].value = value;
      nodes[i].next = i + 1 < values.size() ? &nodes[i + 1] : nullptr;
      ++i;
    }
  }
  const MvlFoVarNode* head() const { return nodes.empty() ? nullptr : nodes.data(); }
  std::vector<MvlFoVarNode> nodes;
};

const Vars kVars{{"A", 3}, {"B", 4}, {"X_1", 2}, {"PI", 5}};

struct Case {
  const char* formula;
  int evaluated;  // error number in mode 1, 0 when valid
  double value;
  int checked;    // error number in mode 0
  const char* token;  // of the mode-1 error: what follows "-> " in the message ("" none)
};

const Case kCases[] = {
    // precedence, powers and signs
    {"2 + 3 * 4", 0, 14, 0, ""},
    {"(2 + 3) * 4", 0, 20, 0, ""},
    {"2^3^2", 0, 64, 0, ""},
    {"-2^2", 0, 4, 0, ""},
    {"2^-1", 0, 0.5, 0, ""},
    {"2--3", 0, 5, 0, ""},
    {"+2*-a", 0, -6, 0, ""},
    {"10/4/5", 0, 0.5, 0, ""},
    {"8-2-1", 0, 5, 0, ""},
    {"--2", 106, 0, 106, ""},
    {"SQRT(A^2 + b^2) * PI / 4", 0, 5 * 3.141592653589793 / 4, 0, ""},
    {"x_1 * .5e1", 0, 10, 0, ""},
    // PI is the constant, never the variable of that name
    {"PI", 0, 3.141592653589793, 0, ""},
    {"pi*2", 0, 2 * 3.141592653589793, 0, ""},
    // the functions, in degrees
    {"sin(30)", 0, 0.5, 0, ""},
    {"COS(60)", 0, 0.5, 0, ""},
    {"TANG(45)", 0, 1, 0, ""},
    {"tan(45)", 0, 1, 0, ""},
    {"tan(90)", 123, 0, 0, ""},
    {"tan(-270)", 123, 0, 0, ""},
    {"ATAN(1)", 0, 45, 0, ""},
    {"ASIN(1.05)", 0, 90, 0, ""},
    {"ACOS(-1.05)", 0, 180, 0, ""},
    {"ASIN(0.5)", 0, 30, 0, ""},
    {"ASIN(1.2)", 107, 0, 0, ""},
    {"ACOS(-1.2)", 107, 0, 0, ""},
    {"ABS(-2.5)", 0, 2.5, 0, ""},
    {"LN(EXP(2))", 0, 2, 0, ""},
    {"LOG(1000)", 0, 3, 0, ""},
    {"LN(0)", 114, 0, 0, ""},
    {"LOG(-1)", 114, 0, 0, ""},
    {"EXP10(2)", 0, 100, 0, ""},
    {"SQR(-3)", 0, 9, 0, ""},
    {"SQRT(-1e-11)", 0, 0, 0, ""},
    {"SQRT(-1)", 108, 0, 0, ""},
    // powers and division
    {"(-8)^(1/3)", 109, 0, 0, ""},
    {"(-8)^3", 0, -512, 0, ""},
    {"0^0", 0, 1, 0, ""},
    {"5^0", 0, 1, 0, ""},
    {"0^-1", 21, 0, 0, ""},
    {"10^400", 21, 0, 0, ""},
    // a result too small to tell from zero is zero, no error
    {"10^-400", 0, 0, 0, ""},
    {"EXP(-1000)", 0, 0, 0, ""},
    {"1/1e-11", 110, 0, 0, ""},
    {"1/(a-3)", 110, 0, 0, ""},
    // results that are not finite, whatever their sign
    {"1E308*10", 111, 0, 0, ""},
    {"-1E308*10", 111, 0, 0, ""},
    {"-1E308*10*0", 111, 0, 0, ""},
    {"EXP(1000)", 111, 0, 0, ""},
    // names
    {"X + 1", 122, 0, 0, "X"},
    {"a*Q2", 122, 0, 0, "Q2"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 122, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"},
    // calls
    {"SIN()", 103, 0, 103, "SIN"},
    {"SIN", 103, 0, 103, "SIN"},
    {"sin + 1", 103, 0, 103, "SIN"},
    {"SIN(1,2)", 119, 0, 119, "SIN"},
    {"SIN(30,)", 0, 0.5, 0, ""},
    {"SIN(,)", 106, 0, 106, ""},
    {"SIN(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)", 119, 0, 119, "SIN"},
    {"SIN(1 2)", 104, 0, 104, ""},
    {"tan(90,1)", 119, 0, 119, "TAN"},
    // syntax
    {"2 3", 106, 0, 106, "3"},
    {"2+3) * 4", 106, 0, 106, ") * 4"},
    {"2+", 105, 0, 105, ""},
    {"", 105, 0, 105, ""},
    {"-", 105, 0, 105, ""},
    {"2+)", 106, 0, 106, ""},
    {"(2", 104, 0, 104, ""},
    {"2#3", 102, 0, 102, "#"},
    {"2\t3", 102, 0, 102, "\t"},
    {"2+\xc3\xa4", 102, 0, 102, "\xc3\xa4"},
    // numbers
    {"1E", 101, 0, 101, "1E"},
    {"1e+", 101, 0, 101, "1e+"},
    {".", 101, 0, 101, "."},
    {"2.", 0, 2, 0, ""},
    {"1E999", 101, 0, 0, "1E999"},
    {"123456789012345678901234567890123", 101, 0, 101, "12345678901234567890123456789012"},
    {"12345678901234567890123456789012", 0, 12345678901234567890123456789012.0, 0, ""},
};

class FormulaTable : public ::testing::TestWithParam<Case> {};

TEST_P(FormulaTable, EvaluatesAndChecks) {
  const Case& c = GetParam();
  double result = -7;
  const char* message = nullptr;
  const int ok = mvl_foeval(c.formula, kVars.head(), &message, &result, MVL_FO_EVALUATE);
  if (c.evaluated == 0) {
    ASSERT_EQ(ok, 1) << message;
    EXPECT_NEAR(result, c.value, 1e-9 * (1 + std::fabs(c.value)));
  } else {
    ASSERT_EQ(ok, 0) << "value " << result;
    EXPECT_EQ(result, -7) << "written although invalid";
    const char* text = nullptr;
    ASSERT_EQ(mvl_msg("mvlform", static_cast<int16_t>(c.evaluated), &text), 1) << "no text for " << c.evaluated;
    std::string expected = text;
    if (*c.token) expected += std::string("-> ") + c.token;
    EXPECT_EQ(std::string(message), expected);
  }
  result = -7;
  message = nullptr;
  const int checked = mvl_foeval(c.formula, nullptr, &message, &result, MVL_FO_CHECK);
  EXPECT_EQ(checked, c.checked == 0 ? 1 : 0);
  EXPECT_EQ(result, -7) << "checking writes no result";
  if (c.checked) {
    const char* text = nullptr;
    mvl_msg("mvlform", static_cast<int16_t>(c.checked), &text);
    EXPECT_EQ(std::string(message).rfind(text, 0), 0u) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Formulas, FormulaTable, ::testing::ValuesIn(kCases));

TEST(FormulaEval, NestingBeyondTheLimitIsAnErrorNotACrash) {
  auto nested = [](int depth, const char* open, const char* close) {
    std::string f;
    for (int i = 0; i < depth; ++i) f += open;
    f += "1";
    for (int i = 0; i < depth; ++i) f += close;
    return f;
  };
  double r = 0;
  const char* message = nullptr;
  EXPECT_EQ(mvl_foeval(nested(MVL_FO_MAX_NESTING, "(", ")").c_str(), nullptr, &message, &r, 1), 1);
  EXPECT_EQ(mvl_foeval(nested(MVL_FO_MAX_NESTING, "abs(", ")").c_str(), nullptr, &message, &r, 1), 1);
  for (const char* open : {"(", "-(", "sqrt(", "SIN(1,"}) {
    for (int mode : {0, 1}) {
      const std::string deep = nested(MVL_FO_MAX_NESTING + 1, open, ")");
      EXPECT_EQ(mvl_foeval(deep.c_str(), nullptr, &message, &r, mode), 0) << open;
      const char* text = nullptr;
      mvl_msg("mvlform", 106, &text);
      EXPECT_STREQ(message, text);
    }
  }
  // Far deeper than any stack would take.
  EXPECT_EQ(mvl_foeval(nested(200000, "(", ")").c_str(), nullptr, &message, &r, 1), 0);
}

TEST(FormulaEval, MessageFallsBackToTheCallersTextAndStaysBounded) {
  char* language = nullptr;
  char* alternative = nullptr;
  mvl_msg_ascertainlanguage(&language, &alternative);
  // A language without catalogues: the caller's text stands, the token after it.
  ASSERT_EQ(mvl_msg_ini("mvl", "XYZ", ""), 1);
  double r = 0;
  const char* message = "Formula of field C";
  EXPECT_EQ(mvl_foeval("C + 1", nullptr, &message, &r, 1), 0);
  EXPECT_STREQ(message, "Formula of field C-> C");
  // Without a text of the caller's the buffer keeps what it held.
  message = nullptr;
  EXPECT_EQ(mvl_foeval("2+", nullptr, &message, &r, 1), 0);
  EXPECT_STREQ(message, "Formula of field C-> C");
  // A caller's text longer than the buffer is cut, and a token that no longer fits is left out.
  const std::string longText(400, 'x');
  message = longText.c_str();
  EXPECT_EQ(mvl_foeval("Q", nullptr, &message, &r, 1), 0);
  EXPECT_EQ(std::string(message), longText.substr(0, MVL_FO_MESSAGE_SIZE));
  mvl_msg_ini("mvl", language, alternative ? alternative : "");
  mvl_free(language);
  mvl_free(alternative);
  // No message pointer at all, a null formula.
  EXPECT_EQ(mvl_foeval("1/0", nullptr, nullptr, &r, 1), 0);
  EXPECT_EQ(mvl_foeval(nullptr, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(mvl_foeval("1+1", nullptr, nullptr, nullptr, 1), 1);
}

std::string collected(const char* formula) {
  MvlFoVarNode* head = reinterpret_cast<MvlFoVarNode*>(1);
  EXPECT_EQ(mvl_fogvn(formula, &head), 1);
  std::string out;
  while (head) {
    out += std::string(head->name) + (head->value == 1.0 ? "" : "~") + " ";
    MvlFoVarNode* next = head->next;
    mvl_free(head);
    head = next;
  }
  return out;
}

TEST(FormulaNames, CollectsNamesInOrderWithoutFunctionsNumbersOrPi) {
  EXPECT_EQ(collected("A * B + sqrt(A) + LANGERNAME + 2E5"), "A B A LANGERN~ ");
  EXPECT_EQ(collected("2.5E3*x_1 + .5e-2*pi - Tang(w1)"), "X_1 W1 ");
  EXPECT_EQ(collected("SIEBENZ+ACHTZEIC"), "SIEBENZ ACHTZEI~ ");
  EXPECT_EQ(collected("1e+ # (3)"), "");
  EXPECT_EQ(collected(""), "");
  EXPECT_EQ(collected(nullptr), "");
  EXPECT_EQ(mvl_fogvn("A", nullptr), 0);
}

}  // namespace
