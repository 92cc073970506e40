#pragma once

#include "storage/expression_value.h"

#include <array>
#include <string_view>

namespace korbal {

class ExpressionEvaluator;
struct ExpressionNode;

//! The type a function needs of an argument. Numeric types stand in for
//! one another (a number is accepted where a date is needed).
enum class ArgumentKind { Text, Number, Date, Boolean, Any };

//! The argument type's name in errors ("Text", "Number", ...).
std::string_view argumentKindName(ArgumentKind kind);
bool argumentAccepts(ArgumentKind kind, ResultType type);

//! One function of the catalogue.
struct ExpressionFunction {
    static constexpr int Unlimited = -1;
    static constexpr std::size_t KindCount = 5;

    std::string_view name; //!< upper case, as rebuilt
    int minArgs = 0;
    int maxArgs = 0;       //!< or Unlimited
    //! Needed type of each argument; arguments beyond the list take the
    //! last entry (a function of any number of arguments fills them all).
    std::array<ArgumentKind, KindCount> kinds{};
    //! Evaluates its own arguments (IIF evaluates only the chosen branch).
    bool lazy = false;
    //! Computes the call's value from its evaluated, checked arguments.
    void (*evaluate)(ExpressionEvaluator& evaluator, ExpressionNode& call) = nullptr;

    ArgumentKind kindOf(std::size_t index) const;
};

//! Functions any expression may call, by name (any case); nullptr if none.
const ExpressionFunction* findGlobalFunction(std::string_view name);
//! Functions that read the table (RECNO, DELETED, ...); looked up after the
//! global ones, and only when the expression has a table.
const ExpressionFunction* findTableFunction(std::string_view name);

} // namespace korbal
