#pragma once

#include "storage/expression_node.h"

#include <string>
#include <string_view>

namespace korbal {

class CaseRules;
class ExpressionContext;

//! Longest text an expression may produce: the widest character field.
//! Longer results are refused rather than built.
constexpr std::size_t MaxTextLength = 65535;

//! Evaluates compiled expression trees: operators, field reads, function
//! calls. Holds the comparison options of its handler and scratch buffers
//! reused from one evaluation to the next.
class ExpressionEvaluator {
public:
    explicit ExpressionEvaluator(ExpressionContext& context);

    //! Computes `node` (and what lies below it) into node.value.
    void Evaluate(ExpressionNode& node);

    //! Evaluates argument `index` of a function call and checks it against
    //! the type the function needs; a missing argument is rtEmpty.
    const ExpressionValue& EvaluateArgument(ExpressionNode& call, std::size_t index);

    //! Whether argument `index` of an evaluated call was given.
    static bool HasArgument(const ExpressionNode& call, std::size_t index);

    //! Compares two values as the comparison operators do: negative, zero
    //! or positive. Texts follow the text comparison rules (trailing
    //! spaces, case option, wildcards); values of unrelated types raise the
    //! mismatch error.
    int Compare(const ExpressionValue& left, const ExpressionValue& right);

    //! Refuses a text result longer than MaxTextLength; `operation` names
    //! the function or operator in the error.
    static void CheckLength(std::size_t length, std::string_view operation);

    void SetCaseInsensitive(bool on) { m_caseInsensitive = on; }
    bool CaseInsensitive() const { return m_caseInsensitive; }
    void SetWildcards(bool on) { m_wildcards = on; }
    bool Wildcards() const { return m_wildcards; }
    //! SQL mode: "%" and "_" instead of "*" and "?".
    void SetSqlMode(bool on);
    void SetContext(ExpressionContext& context);
    ExpressionContext& Context() const { return *m_context; }
    const CaseRules& Case() const { return *m_case; }

private:
    void evaluateOperator(ExpressionNode& node);
    void evaluateFunction(ExpressionNode& node);
    void evaluateField(ExpressionNode& node);
    void checkArgument(const ExpressionNode& call, std::size_t index) const;
    int compareText(std::string_view left, std::string_view right);
    std::string_view foldCase(std::string_view text, std::string& scratch) const;

    ExpressionContext* m_context;
    const CaseRules* m_case;
    bool m_caseInsensitive = false;
    bool m_wildcards = true;
    char m_anyRun = '*';
    char m_anyOne = '?';
    std::string m_leftScratch;
    std::string m_rightScratch;
};

//! Copies a value that stays where it is (its text is not copied).
void forwardValue(ExpressionValue& to, const ExpressionValue& from);

} // namespace korbal
