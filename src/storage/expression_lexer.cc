#include "storage/expression_lexer.h"

#include "storage/expression_error.h"
#include "storage/expression_text.h"

#include <optional>

namespace korbal {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return isLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool isNameStartAt(std::string_view s, std::size_t pos) { return pos < s.size() && isNameStart(s[pos]); }

std::size_t skipBlanks(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && isExpressionBlank(s[pos]))
        ++pos;
    return pos;
}

// Whether `s` holds `word` (upper case) at `pos`, any case.
bool hasWordAt(std::string_view s, std::size_t pos, std::string_view word)
{
    if (pos + word.size() > s.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upperAscii(s[pos + i]) != word[i])
            return false;
    return true;
}

// `word` standing alone at `pos`: not followed by a character of a name.
bool hasBareWordAt(std::string_view s, std::size_t pos, std::string_view word)
{
    return hasWordAt(s, pos, word) && !(pos + word.size() < s.size() && isNameChar(s[pos + word.size()]));
}

// End of the name that starts at `pos`.
std::size_t nameEnd(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && isNameChar(s[pos]))
        ++pos;
    return pos;
}

char closingOf(char open)
{
    switch (open) {
    case '\'': return '\'';
    case '"': return '"';
    case '[': return ']';
    case '{': return '}';
    default: return '\0';
    }
}

// Position of the character that closes the literal opened at `pos`.
std::size_t literalEnd(std::string_view s, std::size_t pos)
{
    return s.find(closingOf(s[pos]), pos + 1);
}

// Position of the ")" matching the "(" at `open`, skipping literals;
// npos when the text ends first (an unterminated literal included).
std::size_t matchingParenthesis(std::string_view s, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (closingOf(c) != '\0') {
            i = literalEnd(s, i);
            if (i == npos)
                return npos;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return npos;
}

// Arguments of a call: the text between its parentheses cut at the commas
// that stand outside literals and inner parentheses. No text at all is no
// argument; otherwise every comma adds one, blank or not.
std::vector<std::string_view> splitArguments(std::string_view inner)
{
    std::vector<std::string_view> args;
    if (trimBlanks(inner).empty())
        return args;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (closingOf(c) != '\0') {
            const std::size_t end = literalEnd(inner, i);
            if (end == npos)
                break; // the argument compiler reports the literal
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            args.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    args.push_back(inner.substr(start));
    return args;
}

struct OperatorMatch {
    ExpressionOperator op;
    std::size_t length;
};

// The operator written at `pos`, if any; the longest spelling wins.
std::optional<OperatorMatch> operatorAt(std::string_view s, std::size_t pos)
{
    using Op = ExpressionOperator;
    struct Symbol {
        std::string_view spelling;
        Op op;
    };
    static constexpr Symbol symbols[] = {
        {"**", Op::Power},        {"==", Op::Equal},        {"=>", Op::GreaterEqual}, {"=<", Op::LessEqual},
        {"<>", Op::NotEqual},     {"!=", Op::NotEqual},     {">=", Op::GreaterEqual}, {"<=", Op::LessEqual},
        {"^", Op::Power},         {"*", Op::Multiply},      {"/", Op::Divide},        {"+", Op::Add},
        {"-", Op::Subtract},      {"=", Op::Equal},         {"#", Op::NotEqual},      {">", Op::Greater},
        {"<", Op::Less},          {"$", Op::Contains},      {"!", Op::Not},
    };
    static constexpr Symbol words[] = {
        {"AND", Op::And}, {"OR", Op::Or},   {"NOT", Op::Not}, {"EQ", Op::Equal},        {"NE", Op::NotEqual},
        {"GT", Op::Greater}, {"LT", Op::Less}, {"GE", Op::GreaterEqual}, {"LE", Op::LessEqual},
    };
    const std::string_view rest = s.substr(pos);
    for (const Symbol& w : words) {
        if (rest.size() >= w.spelling.size() + 2 && rest[0] == '.' && hasWordAt(rest, 1, w.spelling)
            && rest[w.spelling.size() + 1] == '.')
            return OperatorMatch{w.op, w.spelling.size() + 2};
        if (hasBareWordAt(rest, 0, w.spelling))
            return OperatorMatch{w.op, w.spelling.size()};
    }
    for (const Symbol& sym : symbols)
        if (rest.starts_with(sym.spelling))
            return OperatorMatch{sym.op, sym.spelling.size()};
    return std::nullopt;
}

// Length of a negation (NOT, .NOT., "!") written at `pos`, 0 if none.
std::size_t negationAt(std::string_view s, std::size_t pos)
{
    if (s[pos] == '!')
        return 1;
    if (s[pos] == '.' && hasWordAt(s, pos + 1, "NOT") && pos + 4 < s.size() && s[pos + 4] == '.')
        return 5;
    if (hasBareWordAt(s, pos, "NOT"))
        return 3;
    return 0;
}

// Length of a number written at `pos`: an optional sign, then digits and
// periods with at least one digit, a trailing period left out; 0 if none.
std::size_t numberAt(std::string_view s, std::size_t pos)
{
    std::size_t i = pos;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool digit = false;
    std::size_t end = i;
    while (end < s.size() && (isDigit(s[end]) || s[end] == '.')) {
        digit = digit || isDigit(s[end]);
        ++end;
    }
    if (!digit)
        return 0;
    while (s[end - 1] == '.')
        --end;
    return end - pos;
}

} // namespace

ExpressionLexer::ExpressionLexer(std::string_view wholeText, AliasTest isAlias)
    : m_whole(wholeText), m_isAlias(std::move(isAlias))
{
}

void ExpressionLexer::syntaxError() const
{
    throwExpressionError(exprmsg::SyntaxError, {m_whole});
}

std::vector<ExpressionToken> ExpressionLexer::Tokenize(std::string_view part) const
{
    using Kind = ExpressionToken::Kind;
    std::vector<ExpressionToken> tokens;
    std::size_t pos = skipBlanks(part, 0);
    bool expectOperand = true;
    while (pos < part.size()) {
        ExpressionToken token;
        if (!expectOperand) {
            const auto op = operatorAt(part, pos);
            if (!op)
                syntaxError(); // two operands in a row, or no token at all
            token.op = op->op;
            tokens.push_back(std::move(token));
            pos = skipBlanks(part, pos + op->length);
            expectOperand = true;
            continue;
        }

        const char c = part[pos];
        // 1. A negation opening the text applies to the operand after it;
        // anywhere else it opens a group that runs to the end of the text.
        if (const std::size_t length = negationAt(part, pos)) {
            if (tokens.empty()) {
                token.op = ExpressionOperator::Not;
                tokens.push_back(std::move(token));
                pos = skipBlanks(part, pos + length);
                continue;
            }
            token.kind = Kind::NotGroup;
            token.text = part.substr(pos);
            pos = part.size();
        } else if (c == '(') {
            // 2. A group.
            const std::size_t close = matchingParenthesis(part, pos);
            if (close == npos)
                throwExpressionError(exprmsg::MissingParenthesis);
            token.kind = Kind::Group;
            token.text = part.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        } else if (c == '.') {
            // 3. .T. and .F.
            const std::size_t close = part.find('.', pos + 1);
            if (close == npos)
                throwExpressionError(exprmsg::MissingPeriod);
            const std::string_view inside = part.substr(pos + 1, close - pos - 1);
            if (inside.size() != 1 || (upperAscii(inside[0]) != 'T' && upperAscii(inside[0]) != 'F'))
                throwExpressionError(exprmsg::ExpectingLogical);
            token.kind = Kind::Logical;
            token.logical = upperAscii(inside[0]) == 'T';
            pos = close + 1;
        } else if (isNameStart(c)) {
            // 4. A name: a field (perhaps with its table's alias), a
            // constant or a function call.
            std::size_t end = nameEnd(part, pos);
            token.kind = Kind::Name;
            token.text = part.substr(pos, end - pos);
            if (part.substr(end, 2) == "->" && isNameStartAt(part, end + 2)) {
                token.qualifier = token.text;
                const std::size_t start = end + 2;
                end = nameEnd(part, start);
                token.text = part.substr(start, end - start);
            } else if (end < part.size() && part[end] == '.' && isNameStartAt(part, end + 1)
                       && m_isAlias(token.text)) {
                token.qualifier = token.text;
                const std::size_t start = end + 1;
                end = nameEnd(part, start);
                token.text = part.substr(start, end - start);
            }
            pos = end;
            const std::size_t open = skipBlanks(part, end);
            if (open < part.size() && part[open] == '(') {
                const std::size_t close = matchingParenthesis(part, open);
                if (close == npos)
                    throwExpressionError(exprmsg::MissingParenthesis);
                token.kind = Kind::Call;
                token.args = splitArguments(part.substr(open + 1, close - open - 1));
                pos = close + 1;
            }
        } else if (const char close = closingOf(c); close != '\0') {
            // 5. A text or date literal.
            const std::size_t end = literalEnd(part, pos);
            if (end == npos)
                throwExpressionError(exprmsg::MissingLiteralEnd, {std::string(1, close)});
            token.kind = c == '{' ? Kind::Date : Kind::Text;
            token.text = part.substr(pos + 1, end - pos - 1);
            pos = end + 1;
        } else if (const std::size_t digits = numberAt(part, pos)) {
            // 6. A number.
            token.kind = Kind::Number;
            token.text = part.substr(pos, digits);
            pos += digits;
        } else if (const auto op = operatorAt(part, pos); op && tokens.empty()) {
            // An operator opening the text lacks its left operand; the
            // evaluation reports it.
            token.op = op->op;
            tokens.push_back(std::move(token));
            pos = skipBlanks(part, pos + op->length);
            continue;
        } else {
            syntaxError(); // two operators in a row, or no token at all
        }
        tokens.push_back(std::move(token));
        pos = skipBlanks(part, pos);
        expectOperand = false;
    }
    return tokens;
}

} // namespace korbal
