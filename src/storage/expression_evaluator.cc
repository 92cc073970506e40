#include "storage/expression_evaluator.h"

#include "storage/dbf_table_file.h"
#include "storage/expression_context.h"
#include "storage/expression_error.h"
#include "storage/expression_functions.h"
#include "storage/expression_text.h"

#include <cmath>
#include <cstring>

namespace korbal {
namespace {

using Op = ExpressionOperator;

constexpr std::string_view BooleanKind = "boolean";
constexpr std::string_view NumberKind = "number";
constexpr std::string_view AssignedKind = "assigned";
constexpr std::string_view LengthLimit = "a length up to 65535";

bool isArithmetic(Op op)
{
    return op == Op::Power || op == Op::Multiply || op == Op::Divide || op == Op::Add || op == Op::Subtract;
}

[[noreturn]] void valueRequired(std::string_view kind)
{
    throwExpressionError(exprmsg::ValueRequired, {kind});
}

// Outcome of a comparison operator from the sign of left against right.
bool comparisonHolds(Op op, int sign)
{
    switch (op) {
    case Op::Equal: return sign == 0;
    case Op::NotEqual: return sign != 0;
    case Op::Greater: return sign > 0;
    case Op::Less: return sign < 0;
    case Op::GreaterEqual: return sign >= 0;
    case Op::LessEqual: return sign <= 0;
    default: return false;
    }
}

// Comparison of two numbers by IEEE rules: a NaN is neither equal to,
// below nor above anything, so only "#" holds for it.
bool numbersCompare(Op op, double l, double r)
{
    switch (op) {
    case Op::Equal: return l == r;
    case Op::NotEqual: return !(l == r);
    case Op::Greater: return l > r;
    case Op::Less: return l < r;
    case Op::GreaterEqual: return l >= r;
    case Op::LessEqual: return l <= r;
    default: return false;
    }
}

// Type of an arithmetic result: a date moved by a number stays a date; the
// distance between two dates is a number; otherwise the operands' common
// type, or a plain number when they differ.
ResultType arithmeticType(Op op, ResultType l, ResultType r)
{
    if (op == Op::Add && isDateType(l) != isDateType(r))
        return isDateType(l) ? l : r;
    if (op == Op::Subtract && isDateType(l))
        return isDateType(r) ? ResultType::rtFloat : l;
    return l == r ? l : ResultType::rtFloat;
}

double arithmetic(Op op, double l, double r)
{
    switch (op) {
    case Op::Add: return l + r;
    case Op::Subtract: return l - r;
    case Op::Multiply: return l * r;
    case Op::Divide: return l / r;
    case Op::Power: return std::pow(l, std::trunc(r));
    default: return 0;
    }
}

std::int32_t readInt32(const std::uint8_t* p)
{
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                        | (std::uint32_t(p[3]) << 24));
}

} // namespace

void forwardValue(ExpressionValue& to, const ExpressionValue& from)
{
    to.type = from.type;
    to.number = from.number;
    to.logical = from.logical;
    to.text = from.text;
}

ExpressionEvaluator::ExpressionEvaluator(ExpressionContext& context)
    : m_context(&context), m_case(&CaseRules::get(context.OemCodePage()))
{
}

void ExpressionEvaluator::SetContext(ExpressionContext& context)
{
    m_context = &context;
    m_case = &CaseRules::get(context.OemCodePage());
}

void ExpressionEvaluator::SetSqlMode(bool on)
{
    m_anyRun = on ? '%' : '*';
    m_anyOne = on ? '_' : '?';
}

void ExpressionEvaluator::CheckLength(std::size_t length, std::string_view operation)
{
    if (length > MaxTextLength)
        throwExpressionError(exprmsg::ArgumentRange, {operation, LengthLimit});
}

void ExpressionEvaluator::Evaluate(ExpressionNode& node)
{
    using Kind = ExpressionNode::Kind;
    switch (node.kind) {
    case Kind::Field: evaluateField(node); break;
    case Kind::Operator: evaluateOperator(node); break;
    case Kind::Function: evaluateFunction(node); break;
    case Kind::Group:
        Evaluate(*node.left);
        forwardValue(node.value, node.left->value);
        break;
    case Kind::Constant:
    case Kind::Text:
    case Kind::Number:
    case Kind::Date:
    case Kind::Logical:
    case Kind::Absent: break; // preset when compiled
    }
}

// Reads the field from the record buffer its table points at now. The
// value type was fixed from the field type when compiled.
void ExpressionEvaluator::evaluateField(ExpressionNode& node)
{
    DbfTableFile& table = *node.table;
    ExpressionValue& v = node.value;
    switch (v.type) {
    case ResultType::rtText: v.text = table.FieldBytesN(node.fieldNumber); break;
    case ResultType::rtFloat: v.number = table.NumberGetN(node.fieldNumber); break;
    case ResultType::rtDate: v.number = table.DateGetN(node.fieldNumber); break;
    case ResultType::rtBoolean: v.logical = table.LogicGetN(node.fieldNumber); break;
    case ResultType::rtDateTime: {
        // Julian day and milliseconds of the day, binary.
        const std::string_view bytes = table.FieldBytesN(node.fieldNumber);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        v.number = bytes.size() < 8 ? 0 : readInt32(p) + readInt32(p + 4) / 86400000.0;
        break;
    }
    default: v.text = {}; break; // memo texts are not read through the engine
    }
}

void ExpressionEvaluator::evaluateOperator(ExpressionNode& node)
{
    const Op op = node.op;
    ExpressionValue& v = node.value;
    if (op == Op::Not) {
        if (!node.right)
            throwExpressionError(exprmsg::TargetMissing, {operatorSpelling(op)});
        Evaluate(*node.right);
        if (node.right->value.type != ResultType::rtBoolean)
            valueRequired(BooleanKind);
        v.setLogical(!node.right->value.logical);
        return;
    }
    if (!node.left || !node.right)
        throwExpressionError(exprmsg::TargetMissing, {operatorSpelling(op)});
    Evaluate(*node.right);
    Evaluate(*node.left);
    const ExpressionValue& l = node.left->value;
    const ExpressionValue& r = node.right->value;

    if (l.type == ResultType::rtBoolean && r.type == ResultType::rtBoolean) {
        switch (op) {
        case Op::Equal: v.setLogical(l.logical == r.logical); return;
        case Op::NotEqual: v.setLogical(l.logical != r.logical); return;
        case Op::And: v.setLogical(l.logical && r.logical); return;
        case Op::Or: v.setLogical(l.logical || r.logical); return;
        default: valueRequired(isArithmetic(op) ? NumberKind : AssignedKind);
        }
    }
    if (isNumericType(l.type) && isNumericType(r.type)) {
        if (isComparison(op))
            v.setLogical(numbersCompare(op, l.number, r.number));
        else if (isArithmetic(op))
            v.setNumber(arithmeticType(op, l.type, r.type), arithmetic(op, l.number, r.number));
        else
            valueRequired(AssignedKind);
        return;
    }
    if (isTextType(l.type) && isTextType(r.type)) {
        if (isComparison(op)) {
            v.setLogical(comparisonHolds(op, compareText(l.text, r.text)));
        } else if (op == Op::Contains) {
            const std::string_view needle = foldCase(l.text, m_leftScratch);
            const std::string_view haystack = foldCase(r.text, m_rightScratch);
            v.setLogical(haystack.find(needle) != std::string_view::npos);
        } else if (op == Op::Add) {
            CheckLength(l.text.size() + r.text.size(), operatorSpelling(op));
            std::string& out = v.beginText();
            out.append(l.text).append(r.text);
            v.useStorage();
        } else if (op == Op::Subtract) {
            // The left side's trailing spaces move to the end.
            const std::size_t total = l.text.size() + r.text.size();
            CheckLength(total, operatorSpelling(op));
            std::string& out = v.beginText();
            out.append(trimRightSpaces(l.text)).append(r.text);
            out.resize(total, ' ');
            v.useStorage();
        } else {
            valueRequired(AssignedKind);
        }
        return;
    }
    throwExpressionError(exprmsg::SidesDoNotMatch);
}

bool ExpressionEvaluator::HasArgument(const ExpressionNode& call, std::size_t index)
{
    return index < call.args.size() && call.args[index]->value.type != ResultType::rtEmpty;
}

void ExpressionEvaluator::checkArgument(const ExpressionNode& call, std::size_t index) const
{
    const ExpressionFunction& f = *call.function;
    const ResultType type = index < call.args.size() ? call.args[index]->value.type : ResultType::rtEmpty;
    const ArgumentKind kind = f.kindOf(index);
    if (type == ResultType::rtEmpty ? int(index) < f.minArgs : !argumentAccepts(kind, type))
        throwExpressionError(exprmsg::ArgumentNeeded, {argumentKindName(kind), int(index + 1), f.name});
}

const ExpressionValue& ExpressionEvaluator::EvaluateArgument(ExpressionNode& call, std::size_t index)
{
    if (index < call.args.size())
        Evaluate(*call.args[index]);
    checkArgument(call, index);
    static const ExpressionValue absent(ResultType::rtEmpty);
    return index < call.args.size() ? call.args[index]->value : absent;
}

void ExpressionEvaluator::evaluateFunction(ExpressionNode& node)
{
    const ExpressionFunction& f = *node.function;
    if (f.lazy) {
        // It evaluates what it needs; a missing argument is reported first.
        if (node.args.size() < std::size_t(f.minArgs))
            checkArgument(node, node.args.size());
    } else {
        for (auto& arg : node.args)
            Evaluate(*arg);
        const std::size_t checked = std::max(node.args.size(), std::size_t(f.minArgs));
        for (std::size_t i = 0; i < checked; ++i)
            checkArgument(node, i);
    }
    f.evaluate(*this, node);
}

int ExpressionEvaluator::Compare(const ExpressionValue& left, const ExpressionValue& right)
{
    if (isNumericType(left.type) && isNumericType(right.type))
        return (left.number > right.number) - (left.number < right.number);
    if (isTextType(left.type) && isTextType(right.type))
        return compareText(left.text, right.text);
    if (left.type == ResultType::rtBoolean && right.type == ResultType::rtBoolean)
        return int(left.logical) - int(right.logical);
    throwExpressionError(exprmsg::SidesDoNotMatch);
}

std::string_view ExpressionEvaluator::foldCase(std::string_view text, std::string& scratch) const
{
    if (!m_caseInsensitive)
        return text;
    scratch.clear();
    m_case->appendUpper(scratch, text);
    return scratch;
}

// Texts compare without their trailing spaces. A right side that starts or
// ends with the run wildcard is a pattern: equal on a match, less otherwise.
int ExpressionEvaluator::compareText(std::string_view left, std::string_view right)
{
    left = foldCase(trimRightSpaces(left), m_leftScratch);
    right = foldCase(trimRightSpaces(right), m_rightScratch);
    if (m_wildcards && !right.empty() && (right.front() == m_anyRun || right.back() == m_anyRun))
        return matchesWildcards(left, right, m_anyRun, m_anyOne) ? 0 : -1;
    return m_context->CompareText(left, right);
}

} // namespace korbal
