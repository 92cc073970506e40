#include "storage/expression_node.h"

namespace korbal {

int operatorPriority(ExpressionOperator op)
{
    switch (op) {
    case ExpressionOperator::Power: return 2;
    case ExpressionOperator::Multiply:
    case ExpressionOperator::Divide: return 3;
    case ExpressionOperator::Add:
    case ExpressionOperator::Subtract: return 4;
    case ExpressionOperator::Equal:
    case ExpressionOperator::NotEqual:
    case ExpressionOperator::Greater:
    case ExpressionOperator::Less:
    case ExpressionOperator::GreaterEqual:
    case ExpressionOperator::LessEqual:
    case ExpressionOperator::Contains: return 5;
    case ExpressionOperator::Not: return 6;
    case ExpressionOperator::And: return 7;
    case ExpressionOperator::Or: return 8;
    }
    return LastPriority;
}

std::string_view operatorSpelling(ExpressionOperator op)
{
    switch (op) {
    case ExpressionOperator::Power: return "^";
    case ExpressionOperator::Multiply: return "*";
    case ExpressionOperator::Divide: return "/";
    case ExpressionOperator::Add: return "+";
    case ExpressionOperator::Subtract: return "-";
    case ExpressionOperator::Equal: return "=";
    case ExpressionOperator::NotEqual: return "#";
    case ExpressionOperator::Greater: return ">";
    case ExpressionOperator::Less: return "<";
    case ExpressionOperator::GreaterEqual: return ">=";
    case ExpressionOperator::LessEqual: return "<=";
    case ExpressionOperator::Contains: return "$";
    case ExpressionOperator::Not: return ".NOT.";
    case ExpressionOperator::And: return ".AND.";
    case ExpressionOperator::Or: return ".OR.";
    }
    return "?";
}

bool isComparison(ExpressionOperator op)
{
    switch (op) {
    case ExpressionOperator::Equal:
    case ExpressionOperator::NotEqual:
    case ExpressionOperator::Greater:
    case ExpressionOperator::Less:
    case ExpressionOperator::GreaterEqual:
    case ExpressionOperator::LessEqual: return true;
    default: return false;
    }
}

} // namespace korbal
