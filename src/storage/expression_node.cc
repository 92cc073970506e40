/*
 * Rebuilds an expression's text from its compiled node tree and gives each operator its priority,
 * spelling and comparison class. appendExpressionText walks the tree recursively: operands go
 * around their operator, arguments are joined by commas, groups get parentheses, and literals get
 * delimiters that compile back to the same value. collectFieldNames walks the same tree and
 * gathers the distinct fields of the expression's own table.
 */
#include "storage/expression_node.h"

#include "storage/dbf_date.h"

#include <algorithm>

namespace korbal {

// Smaller numbers bind tighter: Power (2) binds before Multiply and Divide (3), and so on up to Or
// (8); an unlisted value gets LastPriority.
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

// Each operator has one spelling, so any accepted synonym is rebuilt in this form, such as "**" as
// "^", "==" as "=" and ".NE." as "#".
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

// Contains has a comparison's priority but is not counted here.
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

namespace {

// Double quotes, unless the text holds one: then the first delimiter it
// does not hold, so that the rebuilt text compiles to the same literal.
void appendTextLiteral(std::string& out, std::string_view text)
{
    // Only the closing character is checked, because the lexer ends a literal at its first closing
    // character; for example, He said "hi" is rebuilt as 'He said "hi"'.
    static constexpr std::string_view delimiters[] = {"\"\"", "''", "[]"};
    std::string_view chosen = delimiters[0];
    for (std::string_view d : delimiters) {
        if (text.find(d[1]) == std::string_view::npos) {
            chosen = d;
            break;
        }
    }
    out += chosen[0];
    out += text;
    out += chosen[1];
}

void appendDate(std::string& out, double julian)
{
    out += '{';
    // Day numbers outside the open range 0 to 5373485 are formatted as day 0; if formatYmd yields
    // nothing, the date is written as empty braces.
    const double day = julian > 0 && julian < 5373485 ? julian : 0;
    // The eight-character year-month-day text is reordered as day/month/year.
    if (const auto ymd = dbfdate::formatYmd(std::int32_t(day)))
        out.append(*ymd, 6, 2).append("/").append(*ymd, 4, 2).append("/").append(*ymd, 0, 4);
    out += '}';
}

} // namespace

void appendExpressionText(std::string& out, const ExpressionNode& node)
{
    using Kind = ExpressionNode::Kind;
    switch (node.kind) {
    case Kind::Operator:
        // A missing operand, as with a negation that opens the text, writes nothing on that side.
        if (node.left)
            appendExpressionText(out, *node.left);
        out += operatorSpelling(node.op);
        if (node.right)
            appendExpressionText(out, *node.right);
        break;
    case Kind::Function:
        out += node.name;
        out += '(';
        for (std::size_t i = 0; i < node.args.size(); ++i) {
            if (i > 0)
                out += ',';
            appendExpressionText(out, *node.args[i]);
        }
        out += ')';
        break;
    case Kind::Group:
        out += '(';
        appendExpressionText(out, *node.left);
        out += ')';
        break;
    case Kind::Field:
    case Kind::Constant:
    // These kinds keep their text exactly as written in the source.
    case Kind::Number: out += node.name; break;
    case Kind::Text: appendTextLiteral(out, node.name); break;
    case Kind::Date: appendDate(out, node.value.number); break;
    case Kind::Logical: out += node.value.logical ? ".T." : ".F."; break;
    case Kind::Absent: break;
    }
}

void collectFieldNames(std::vector<std::string>& names, const ExpressionNode& node)
{
    // Qualified fields of other tables are skipped, and duplicates are dropped by a linear search,
    // so names keep the order of their first appearance: left side, then right side, then
    // arguments.
    if (node.kind == ExpressionNode::Kind::Field && !node.fieldOfOtherTable
        && std::find(names.begin(), names.end(), node.name) == names.end())
        names.push_back(node.name);
    if (node.left)
        collectFieldNames(names, *node.left);
    if (node.right)
        collectFieldNames(names, *node.right);
    for (const auto& arg : node.args)
        collectFieldNames(names, *arg);
}

} // namespace korbal
