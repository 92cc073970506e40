#pragma once

#include "storage/errors.h"

#include <string_view>

namespace korbal {

//! Errors of key and filter expressions: compiling the text and evaluating
//! the tree. what() is the exact message.
class EDbfExpressionError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// Message templates of the expression compiler and evaluator, exactly as
// shown. "%s" and "%d" are filled in order by formatMessage().
namespace exprmsg {
inline constexpr std::string_view SyntaxError = "Syntax Error in expression \"%s\"";
inline constexpr std::string_view MissingParenthesis = "Missing closing parentheses";
inline constexpr std::string_view MissingPeriod = "Missing closing period";
inline constexpr std::string_view ExpectingLogical = "Expecting \".T.\" or \".F.\"";
inline constexpr std::string_view MissingLiteralEnd = "Missing closing \"%s\" on literal";
inline constexpr std::string_view NoFunction = "There is no function for %s";
inline constexpr std::string_view UnknownVariable = "Field/variable %s is unknown";
inline constexpr std::string_view CannotEvaluate = "Expression cannot be evaluated";
inline constexpr std::string_view TargetMissing = "Target value missing for %s operation";
inline constexpr std::string_view SidesDoNotMatch = "The two sides of an operation do not match";
inline constexpr std::string_view ValueRequired = "A %s value is required but invalid";
inline constexpr std::string_view ArgumentNeeded = "%s needed for Argument %d of %s";
inline constexpr std::string_view ArgumentRange = "Argument for %s must be %s";
} // namespace exprmsg

//! Raises an expression error from a template and its arguments.
[[noreturn]] inline void throwExpressionError(std::string_view pattern, std::initializer_list<MessageArg> args = {})
{
    throw EDbfExpressionError(formatMessage(pattern, args));
}

} // namespace korbal
