#include "storage/expression_parser.h"

#include "storage/dbf_number.h"
#include "storage/dbf_table_file.h"
#include "storage/expression_context.h"
#include "storage/codepage.h"
#include "storage/expression_error.h"
#include "storage/expression_functions.h"
#include "storage/expression_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace korbal {
namespace {

constexpr double Pi = 3.1415926535897932385;
// Fields are looked up by the first characters of a longer name.
constexpr std::size_t FieldNameLength = 10;

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ua = (a[i] >= 'a' && a[i] <= 'z') ? char(a[i] - 'a' + 'A') : a[i];
        const auto ub = (b[i] >= 'a' && b[i] <= 'z') ? char(b[i] - 'a' + 'A') : b[i];
        if (ua != ub)
            return false;
    }
    return true;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// The value type a field gives, from its type letter.
ResultType fieldResultType(const DbfTableFile& table, int number)
{
    const FieldDescriptor& f = table.Field(number);
    const bool binaryTypes = table.FileVers() == 0x30;
    switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'Y': return ResultType::rtFloat;
    case 'B': return binaryTypes ? ResultType::rtFloat : ResultType::rtMemo;
    case 'D': return ResultType::rtDate;
    case 'L': return ResultType::rtBoolean;
    case 'T': return binaryTypes ? ResultType::rtDateTime : ResultType::rtText;
    case 'M':
    case 'G': return ResultType::rtMemo;
    default: return ResultType::rtText;
    }
}

} // namespace

ExpressionParser::ExpressionParser(DbfTableFile* table, std::string_view alias, ExpressionContext& context)
    : m_table(table), m_alias(alias), m_context(context)
{
}

bool ExpressionParser::isOwnAlias(std::string_view name) const
{
    return !m_alias.empty() && sameNameIgnoringCase(name, m_alias);
}

bool ExpressionParser::isAlias(std::string_view name) const
{
    return isOwnAlias(name) || m_context.TableForAlias(name) != nullptr;
}

std::unique_ptr<ExpressionNode> ExpressionParser::Parse(std::string_view text)
{
    m_text = text;
    m_operands = m_maxLength = m_maxDecimals = 0;
    const ExpressionLexer lexer(text, [this](std::string_view name) { return isAlias(name); });
    m_lexer = &lexer;
    struct Reset {
        const ExpressionLexer*& lexer;
        ~Reset() { lexer = nullptr; }
    } reset{m_lexer};
    return compile(text, 1);
}

void ExpressionParser::setDepth(Node& node)
{
    int below = 0;
    for (const Node* child : {node.left.get(), node.right.get()})
        if (child)
            below = std::max(below, child->depth);
    for (const auto& arg : node.args)
        below = std::max(below, arg->depth);
    node.depth = below + 1;
    if (node.depth > MaxDepth)
        throwExpressionError(exprmsg::CannotEvaluate);
}

// One level of the text: its tokens, then the operators joined to their
// operands, priority by priority; operators of equal priority bind from
// left to right.
std::unique_ptr<ExpressionNode> ExpressionParser::compile(std::string_view part, int depth)
{
    if (depth > MaxDepth)
        throwExpressionError(exprmsg::CannotEvaluate);
    const std::vector<ExpressionToken> tokens = m_lexer->Tokenize(part);

    // An item is an operand (node set) or an operator not yet joined.
    struct Item {
        NodePtr node;
        ExpressionOperator op = ExpressionOperator::Add;
    };
    std::vector<Item> items;
    items.reserve(tokens.size());
    for (const ExpressionToken& token : tokens) {
        if (token.kind == ExpressionToken::Kind::Operator)
            items.push_back({nullptr, token.op});
        else
            items.push_back({operand(token, depth), {}});
    }

    for (int priority = FirstPriority; priority <= LastPriority; ++priority) {
        std::vector<Item> joined;
        joined.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].node || operatorPriority(items[i].op) != priority) {
                joined.push_back(std::move(items[i]));
                continue;
            }
            auto node = std::make_unique<Node>(Node::Kind::Operator);
            node->op = items[i].op;
            // The item on the left is already joined: equal priorities bind
            // from left to right.
            if (node->op != ExpressionOperator::Not && !joined.empty() && joined.back().node) {
                node->left = std::move(joined.back().node);
                joined.pop_back();
            }
            if (i + 1 < items.size() && items[i + 1].node)
                node->right = std::move(items[++i].node);
            setDepth(*node);
            joined.push_back({std::move(node), {}});
        }
        items = std::move(joined);
    }
    if (items.size() != 1)
        throwExpressionError(exprmsg::CannotEvaluate);
    return std::move(items.front().node);
}

std::unique_ptr<ExpressionNode> ExpressionParser::operand(const ExpressionToken& token, int depth)
{
    using Kind = ExpressionToken::Kind;
    switch (token.kind) {
    case Kind::Group:
    case Kind::NotGroup: return group(token.text, depth);
    case Kind::Call: return call(token, depth);
    case Kind::Name: return name(token);
    case Kind::Number: return number(token.text);
    default: break;
    }
    ++m_operands;
    NodePtr node;
    if (token.kind == Kind::Logical) {
        node = std::make_unique<Node>(Node::Kind::Logical);
        node->value.setLogical(token.logical);
    } else if (token.kind == Kind::Date) {
        const auto julian = readDateText(token.text);
        if (!julian)
            throwExpressionError(exprmsg::ValueRequired, {"date"});
        node = std::make_unique<Node>(Node::Kind::Date);
        node->value.setNumber(ResultType::rtDate, *julian);
    } else {
        node = std::make_unique<Node>(Node::Kind::Text);
        node->name = token.text;
        node->value.setText(m_context.TranslateLiterals() ? m_context.OemCodePage().fromUtf8(token.text)
                                                           : std::string(token.text));
    }
    return node;
}

std::unique_ptr<ExpressionNode> ExpressionParser::group(std::string_view inner, int depth)
{
    auto node = std::make_unique<Node>(Node::Kind::Group);
    node->left = compile(inner, depth + 1);
    setDepth(*node);
    return node;
}

std::unique_ptr<ExpressionNode> ExpressionParser::field(DbfTableFile& table, int number, std::string name,
                                                          bool otherTable)
{
    const FieldDescriptor& f = table.Field(number);
    auto node = std::make_unique<Node>(Node::Kind::Field);
    node->table = &table;
    node->fieldNumber = number;
    node->fieldOfOtherTable = otherTable;
    node->name = std::move(name);
    node->value.type = fieldResultType(table, number);
    m_maxLength = std::max(m_maxLength, f.width);
    m_maxDecimals = std::max(m_maxDecimals, f.decimals);
    return node;
}

// A name without parentheses: a field of the table, of another table
// through its alias, or a constant.
std::unique_ptr<ExpressionNode> ExpressionParser::name(const ExpressionToken& token)
{
    ++m_operands;
    const std::string_view fieldName = token.text.substr(0, FieldNameLength);
    if (!token.qualifier.empty() && !isOwnAlias(token.qualifier)) {
        DbfTableFile* other = m_context.TableForAlias(token.qualifier);
        const int number = other ? other->FieldNumber(fieldName) : 0;
        const std::string written = std::string(token.qualifier) + "->" + std::string(token.text);
        if (number == 0)
            throwExpressionError(exprmsg::UnknownVariable, {written});
        return field(*other, number, upperAscii(token.qualifier) + "->" + other->Field(number).name, true);
    }
    if (m_table) {
        if (const int number = m_table->FieldNumber(fieldName))
            return field(*m_table, number, m_table->Field(number).name, false);
    }
    const std::string upper = upperAscii(token.text);
    if (upper == "TRUE" || upper == "FALSE") {
        auto node = std::make_unique<Node>(Node::Kind::Logical);
        node->value.setLogical(upper == "TRUE");
        return node;
    }
    if (upper == "PI") {
        auto node = std::make_unique<Node>(Node::Kind::Constant);
        node->name = upper;
        node->value.setNumber(ResultType::rtFloat, Pi);
        return node;
    }
    throwExpressionError(exprmsg::NoFunction, {token.text});
}

std::unique_ptr<ExpressionNode> ExpressionParser::call(const ExpressionToken& token, int depth)
{
    ++m_operands;
    const ExpressionFunction* function = nullptr;
    if (token.qualifier.empty() || isOwnAlias(token.qualifier)) {
        function = findGlobalFunction(token.text);
        if (!function && m_table)
            function = findTableFunction(token.text);
    }
    if (!function) {
        const std::string written = token.qualifier.empty()
                                        ? std::string(token.text)
                                        : std::string(token.qualifier) + "->" + std::string(token.text);
        throwExpressionError(exprmsg::NoFunction, {written});
    }
    if (function->maxArgs != ExpressionFunction::Unlimited && token.args.size() > std::size_t(function->maxArgs))
        throwExpressionError(exprmsg::SyntaxError, {m_text});

    auto node = std::make_unique<Node>(Node::Kind::Function);
    node->function = function;
    node->table = m_table;
    node->name = function->name;
    for (std::string_view arg : token.args) {
        if (trimBlanks(arg).empty()) {
            auto absent = std::make_unique<Node>(Node::Kind::Absent);
            absent->value.type = ResultType::rtEmpty;
            node->args.push_back(std::move(absent));
        } else {
            node->args.push_back(compile(arg, depth + 1));
        }
    }
    setDepth(*node);
    return node;
}

std::unique_ptr<ExpressionNode> ExpressionParser::number(std::string_view text)
{
    ++m_operands;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != digits.data() + digits.size())
        throwExpressionError(exprmsg::SyntaxError, {m_text});
    const auto point = digits.find('.');
    const int decimals = point == std::string_view::npos ? 0 : int(digits.size() - point - 1);
    m_maxLength = std::max(m_maxLength, int(text.size()));
    m_maxDecimals = std::max(m_maxDecimals, decimals);

    // A written "-0" is zero: the number keeps no sign its text does not
    // show (the text rebuilt from the expression writes it "0").
    if (value == 0)
        value = 0;
    auto node = std::make_unique<Node>(Node::Kind::Number);
    node->name = dbfnumber::format(value, decimals).value_or(std::string(digits));
    node->value.setNumber(ResultType::rtFloat, value);
    return node;
}

} // namespace korbal
