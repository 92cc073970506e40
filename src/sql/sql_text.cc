#include "sql/sql_text.h"

#include "sql/dbf_values.h"
#include "sql/dialect_functions.h"
#include "sql/sql_error.h"
#include "storage/name_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>

namespace korbal::sql {

namespace {

using Kind = Token::Kind;

bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Words that never name a column or a table alias.
constexpr std::array<std::string_view, 66> Keywords = {
    "ADD",     "ALL",       "ALTER",   "AND",     "AS",      "ASC",     "BETWEEN", "BY",       "CASE",
    "CAST",    "COLLATE",   "CROSS",   "DELETE",  "DESC",    "DISTINCT", "ELSE",   "END",      "ESCAPE",
    "EXCEPT",  "EXISTS",    "FALSE",   "FOR",     "FROM",    "FULL",    "GLOB",    "GROUP",    "HAVING",
    "IN",      "INNER",     "INSERT",  "INTERSECT", "INTO",  "IS",      "ISNULL",  "JOIN",     "LEFT",
    "LIKE",    "LIMIT",     "NATURAL", "NOT",     "NOTNULL", "NULL",    "OFFSET",  "ON",       "OR",
    "ORDER",   "OUTER",     "REGEXP",  "RIGHT",   "SELECT",  "SET",     "TABLE",   "THEN",     "TRUE",
    "UNION",   "UPDATE",    "USING",   "VALUES",  "WHEN",    "WHERE",   "WINDOW",  "WITH",     "REPLACE",
    "RETURNING", "DEFAULT", "MATCH",
};

bool isKeyword(std::string_view word)
{
    const std::string up = names::upperCase(word);
    return std::find(Keywords.begin(), Keywords.end(), up) != Keywords.end();
}

bool isWord(const Token& t, std::string_view upper)
{
    return t.kind == Kind::Word && names::sameName(t.text, upper);
}

bool isSymbol(const Token& t, std::string_view s) { return t.kind == Kind::Symbol && t.text == s; }

// Index of the next token that is not space, from `i` on; tokens.size() if none.
std::size_t nextSolid(const std::vector<Token>& tokens, std::size_t i)
{
    while (i < tokens.size() && tokens[i].kind == Kind::Space)
        ++i;
    return i;
}

// Index of the previous token that is not space, before `i`; npos if none.
std::size_t previousSolid(const std::vector<Token>& tokens, std::size_t i)
{
    while (i > 0) {
        --i;
        if (tokens[i].kind != Kind::Space)
            return i;
    }
    return std::string::npos;
}

// The ")" matching the "(" at `open`, or tokens.size() when unbalanced.
std::size_t matchingClose(const std::vector<Token>& tokens, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        if (isSymbol(tokens[i], "("))
            ++depth;
        else if (isSymbol(tokens[i], ")") && --depth == 0)
            return i;
    }
    return tokens.size();
}

std::string join(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i)
        out += tokens[i].text;
    return out;
}

std::string trimmedText(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::vector<Token> tokenize(std::string_view sql)
{
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    auto push = [&](Kind kind, std::size_t end) {
        out.push_back({kind, std::string(sql.substr(i, end - i))});
        i = end;
    };
    while (i < n) {
        const char c = sql[i];
        const auto uc = static_cast<unsigned char>(c);
        std::size_t j = i + 1;
        if (std::isspace(uc)) {
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j])))
                ++j;
            push(Kind::Space, j);
        } else if (c == '-' && j < n && sql[j] == '-') {
            while (j < n && sql[j] != '\n')
                ++j;
            push(Kind::Space, j);
        } else if (c == '/' && j < n && sql[j] == '*') {
            const std::size_t end = sql.find("*/", j + 1);
            push(Kind::Space, end == std::string_view::npos ? n : end + 2);
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            push(c == '\'' ? Kind::Text : Kind::Quoted, j);
        } else if (isDigit(c) || (c == '.' && j < n && isDigit(sql[j]))) {
            while (j < n && (isDigit(sql[j]) || sql[j] == '.'))
                ++j;
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-'))
                    ++k;
                if (k < n && isDigit(sql[k])) {
                    j = k;
                    while (j < n && isDigit(sql[j]))
                        ++j;
                }
            }
            push(Kind::Number, j);
        } else if (isWordStart(uc)) {
            while (j < n && isWordChar(static_cast<unsigned char>(sql[j])))
                ++j;
            push(Kind::Word, j);
        } else {
            static constexpr std::array<std::string_view, 7> Pairs = {"<=", ">=", "<>", "!=", "==", "||", "<<"};
            for (std::string_view p : Pairs)
                if (sql.substr(i, 2) == p)
                    j = i + 2;
            push(Kind::Symbol, j);
        }
    }
    return out;
}

std::string unquoted(const Token& token)
{
    const std::string& t = token.text;
    if ((token.kind != Kind::Quoted && token.kind != Kind::Text) || t.size() < 2)
        return t;
    const char open = t.front();
    const char close = open == '[' ? ']' : open;
    std::string out;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        out += t[i];
        if (t[i] == close && close != ']' && i + 2 < t.size() && t[i + 1] == close)
            ++i;
    }
    return out;
}

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string quoteText(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::vector<std::string> splitStatements(std::string_view sql)
{
    std::vector<std::string> out;
    std::string current;
    auto push = [&] {
        if (!trimmedText(current).empty())
            out.push_back(trimmedText(current));
        current.clear();
    };
    for (const Token& t : tokenize(sql)) {
        if (isSymbol(t, ";"))
            push();
        else
            current += t.text;
    }
    push();
    return out;
}

std::vector<std::string> uniqueColumnNames(const std::vector<std::string>& columns)
{
    std::vector<std::string> out;
    for (const std::string& base : columns) {
        std::string name = base;
        for (int suffix = 1;; ++suffix) {
            bool used = false;
            for (const std::string& t : out)
                used = used || names::sameName(t, name);
            if (!used)
                break;
            name = base + "_" + std::to_string(suffix);
        }
        out.push_back(name);
    }
    return out;
}

std::string firstKeyword(std::string_view statement)
{
    const auto tokens = tokenize(statement);
    const std::size_t i = nextSolid(tokens, 0);
    return i < tokens.size() && tokens[i].kind == Kind::Word ? names::upperCase(tokens[i].text) : std::string();
}

// ---------------------------------------------------------------------------
// Operator forms of functions.

namespace {

std::string rewriteCalls(const std::vector<Token>& tokens, std::size_t begin, std::size_t end);

// Splits the arguments of a call at the words of `separators` standing
// outside inner parentheses: the parts between them, and which word
// opened each part after the first.
struct CallParts {
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> parts; // word, token range
};

CallParts splitAtWords(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                       std::initializer_list<std::string_view> separators)
{
    CallParts out;
    std::string word;
    std::size_t start = begin;
    int depth = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (isSymbol(tokens[i], "("))
            ++depth;
        else if (isSymbol(tokens[i], ")"))
            --depth;
        else if (depth == 0 && tokens[i].kind == Kind::Word) {
            for (std::string_view s : separators)
                if (isWord(tokens[i], s)) {
                    out.parts.push_back({word, {start, i}});
                    word = std::string(s);
                    start = i + 1;
                    break;
                }
        }
    }
    out.parts.push_back({word, {start, end}});
    return out;
}

std::string part(const std::vector<Token>& tokens, std::pair<std::size_t, std::size_t> range)
{
    return trimmedText(rewriteCalls(tokens, range.first, range.second));
}

// The SQLite form of one operator call, or nullopt to keep it as written.
std::optional<std::string> rewriteCall(const std::string& name, const std::vector<Token>& tokens, std::size_t begin,
                                       std::size_t end)
{
    if (name == "SUBSTRING") {
        const CallParts c = splitAtWords(tokens, begin, end, {"FROM", "FOR"});
        if (c.parts.size() < 2 || c.parts[1].first != "FROM")
            return std::nullopt;
        std::string out = "substr(" + part(tokens, c.parts[0].second) + ", " + part(tokens, c.parts[1].second);
        if (c.parts.size() > 2)
            out += ", " + part(tokens, c.parts[2].second);
        return out + ")";
    }
    if (name == "TRIM") {
        const CallParts c = splitAtWords(tokens, begin, end, {"FROM"});
        if (c.parts.size() != 2)
            return std::nullopt;
        std::string function = "trim";
        std::size_t charsFrom = nextSolid(tokens, c.parts[0].second.first);
        if (charsFrom < c.parts[0].second.second) {
            if (isWord(tokens[charsFrom], "LEADING"))
                function = "ltrim";
            else if (isWord(tokens[charsFrom], "TRAILING"))
                function = "rtrim";
            if (isWord(tokens[charsFrom], "LEADING") || isWord(tokens[charsFrom], "TRAILING") ||
                isWord(tokens[charsFrom], "BOTH"))
                ++charsFrom;
        }
        const std::string chars = part(tokens, {charsFrom, c.parts[0].second.second});
        std::string out = function + "(" + part(tokens, c.parts[1].second);
        if (!chars.empty())
            out += ", " + chars;
        return out + ")";
    }
    if (name == "EXTRACT") {
        const CallParts c = splitAtWords(tokens, begin, end, {"FROM"});
        if (c.parts.size() != 2)
            return std::nullopt;
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> Units = {{
            {"YEAR", "%Y"}, {"MONTH", "%m"}, {"DAY", "%d"}, {"HOUR", "%H"}, {"MINUTE", "%M"}, {"SECOND", "%S"},
        }};
        const std::string unit = names::upperCase(part(tokens, c.parts[0].second));
        for (const auto& [u, format] : Units)
            if (unit == u)
                return "CAST(strftime('" + std::string(format) + "', " + part(tokens, c.parts[1].second) +
                       ") AS INTEGER)";
        return std::nullopt;
    }
    if (name == "CAST") {
        // SQLite would make a number of the text; a date stays a date.
        const CallParts c = splitAtWords(tokens, begin, end, {"AS"});
        if (c.parts.size() != 2 || names::upperCase(part(tokens, c.parts[1].second)) != "DATE")
            return std::nullopt;
        return std::string(CastDateFunction) + "(" + part(tokens, c.parts[0].second) + ")";
    }
    return std::nullopt;
}

// A date literal as the module gives dates ('YYYY-MM-DD'), from any form
// the date rules read; ESqlError for a text that is meant as a date (only
// digits and separators) but names no day; nullopt for another text.
std::optional<std::string> dateLiteral(const std::string& text)
{
    if (const auto ymd = ymdFromText(text))
        return quoteText(ymd->substr(0, 4) + "-" + ymd->substr(4, 2) + "-" + ymd->substr(6, 2));
    if (text.find_first_not_of("0123456789-/. ") == std::string::npos)
        throw ESqlError(formatMessage(sqlmsg::InvalidDate, {text}));
    return std::nullopt;
}

std::string rewriteCalls(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        if (t.kind == Kind::Word) {
            const std::string name = names::upperCase(t.text);
            // DATE 'YYYY-MM-DD'
            if (name == "DATE") {
                const std::size_t literal = nextSolid(tokens, i + 1);
                if (literal < end && tokens[literal].kind == Kind::Text)
                    if (auto date = dateLiteral(unquoted(tokens[literal]))) {
                        out += *date;
                        i = literal;
                        continue;
                    }
            }
            if (name == "SUBSTRING" || name == "TRIM" || name == "EXTRACT" || name == "CAST") {
                const std::size_t open = nextSolid(tokens, i + 1);
                if (open < end && isSymbol(tokens[open], "(")) {
                    const std::size_t close = matchingClose(tokens, open);
                    if (close < end) {
                        if (auto call = rewriteCall(name, tokens, open + 1, close)) {
                            out += *call;
                            i = close;
                            continue;
                        }
                    }
                }
            }
        }
        // {YYYY-MM-DD}
        if (isSymbol(t, "{")) {
            std::size_t close = i + 1;
            while (close < end && !isSymbol(tokens[close], "}") && tokens[close].kind != Kind::Text)
                ++close;
            if (close < end && isSymbol(tokens[close], "}")) {
                const std::string text = trimmedText(join(tokens, i + 1, close));
                if (!ymdFromText(text))
                    throw ESqlError(formatMessage(sqlmsg::InvalidDate, {text}));
                out += *dateLiteral(text);
                i = close;
                continue;
            }
        }
        out += t.text;
    }
    return out;
}

} // namespace

std::string rewriteOperatorForms(std::string_view statement)
{
    const auto tokens = tokenize(statement);
    return rewriteCalls(tokens, 0, tokens.size());
}

// ---------------------------------------------------------------------------
// Tables and columns.

int TableShape::column(std::string_view name) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (names::sameName(columns[i], name))
            return int(i);
    return -1;
}

namespace {

struct TableRef {
    std::string qualifier; //!< alias, else the table's SQL name
    const TableShape* shape;
};

struct Scope {
    int parent = -1;
    bool group = false;   //!< parentheses around joined tables: FROM (a JOIN b ON ...)
    bool selects = false; //!< a SELECT, UPDATE or DELETE of its own
    bool inFrom = false;
    bool expectTable = false;
    bool inList = false;      //!< the values of IN (...)
    bool namesAliases = false; //!< ORDER BY, GROUP BY, HAVING: select-list aliases usable
    std::vector<TableRef> refs;
    std::vector<std::string> aliases; //!< names given with AS in the select list
};

// A word or quoted name that may name a column.
struct Candidate {
    std::size_t token;
    int scope;
    std::size_t qualifier = std::string::npos; //!< token of "q" in q.col
    char type = 0;                             //!< dBase type once resolved
    bool aliasClause = false;                  //!< met where a select-list alias may stand
};

class TableRewriter {
public:
    TableRewriter(std::string_view statement, TableResolver& resolver)
        : m_tokens(tokenize(statement)), m_resolver(resolver)
    {
    }

    RewrittenStatement run()
    {
        walk();
        resolveColumns();
        readEmptyAsNull();
        RewrittenStatement out;
        out.text = join(m_tokens, 0, m_tokens.size());
        out.tables = std::move(m_tables);
        return out;
    }

private:
    void walk()
    {
        m_scopes.push_back({});
        int cur = 0;
        bool first = true;
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            Token& t = m_tokens[i];
            if (t.kind == Kind::Space || t.kind == Kind::Text || t.kind == Kind::Number)
                continue;
            Scope& scope = m_scopes[std::size_t(cur)];
            const bool wasFirst = first;
            first = false;
            if (t.kind == Kind::Symbol) {
                if (t.text == "(") {
                    // After FROM, JOIN or a comma of a FROM list: a subquery or
                    // a group of joined tables, whose names the FROM list sees.
                    const bool tablesFollow = scope.expectTable;
                    scope.expectTable = false;
                    const std::size_t before = previousSolid(m_tokens, i);
                    m_scopes.push_back({});
                    m_scopes.back().parent = cur;
                    m_scopes.back().inList = before != std::string::npos && isWord(m_tokens[before], "IN");
                    if (tablesFollow) {
                        m_scopes.back().group = true;
                        m_scopes.back().selects = true;
                        m_scopes.back().inFrom = true;
                        m_scopes.back().expectTable = true;
                    }
                    cur = int(m_scopes.size() - 1);
                } else if (t.text == ")") {
                    if (m_scopes[std::size_t(cur)].parent >= 0)
                        cur = m_scopes[std::size_t(cur)].parent;
                } else if (t.text == "," && scope.inFrom) {
                    scope.expectTable = true;
                }
                continue;
            }
            if (scope.expectTable && (t.kind == Kind::Quoted || (t.kind == Kind::Word && !isKeyword(t.text)))) {
                i = tableReference(i, scope);
                continue;
            }
            if (t.kind == Kind::Word) {
                const std::string word = names::upperCase(t.text);
                if (word == "ORDER" || word == "GROUP" || word == "HAVING")
                    scope.namesAliases = true;
                else if (word == "WHERE" || word == "LIMIT" || word == "UNION" || word == "EXCEPT" ||
                         word == "INTERSECT" || word == "SELECT")
                    scope.namesAliases = false;
                if (word == "SELECT") {
                    scope.group = false; // a subquery after all
                    scope.inList = false;
                    scope.selects = true;
                    scope.inFrom = false;
                    scope.expectTable = false;
                } else if (word == "FROM") {
                    if (scope.selects) {
                        scope.inFrom = true;
                        scope.expectTable = true;
                    }
                } else if (word == "JOIN") {
                    if (scope.inFrom)
                        scope.expectTable = true;
                } else if ((word == "UPDATE" || word == "DELETE") && wasFirst) {
                    scope.selects = true;
                    scope.expectTable = word == "UPDATE";
                } else if (word == "INTO") {
                    scope.selects = true;
                    scope.expectTable = true;
                } else if (word == "WHERE" || word == "GROUP" || word == "ORDER" || word == "HAVING" ||
                           word == "LIMIT" || word == "UNION" || word == "EXCEPT" || word == "INTERSECT" ||
                           word == "SET" || word == "VALUES" || word == "WINDOW") {
                    scope.inFrom = false;
                    scope.expectTable = false;
                } else if (!isKeyword(word)) {
                    candidate(i, cur);
                }
                continue;
            }
            if (t.kind == Kind::Quoted)
                candidate(i, cur);
        }
    }

    // A table reference at token `i`: name, optional ".DBF", optional alias.
    // Returns the last token consumed.
    std::size_t tableReference(std::size_t i, Scope& scope)
    {
        scope.expectTable = false;
        std::string name = unquoted(m_tokens[i]);
        std::size_t last = i;
        const std::size_t dot = nextSolid(m_tokens, i + 1);
        if (dot < m_tokens.size() && isSymbol(m_tokens[dot], ".")) {
            const std::size_t ext = nextSolid(m_tokens, dot + 1);
            if (ext < m_tokens.size() && isWord(m_tokens[ext], "DBF")) {
                name += ".DBF";
                last = ext;
            } else {
                return i; // schema.table: SQLite's business
            }
        }
        const TableShape* shape = m_resolver.resolveTable(name);
        if (!shape) {
            // A file name that names no file: SQLite reports the table as
            // written rather than an unknown database "Entete".
            if (last != i) {
                m_tokens[i].text = quoteIdentifier(name);
                for (std::size_t k = i + 1; k <= last; ++k)
                    m_tokens[k].text.clear();
            }
            return last;
        }
        m_tokens[i].text = quoteIdentifier(shape->sqlName);
        for (std::size_t k = i + 1; k <= last; ++k)
            m_tokens[k].text.clear();
        if (std::find(m_tables.begin(), m_tables.end(), shape->sqlName) == m_tables.end())
            m_tables.push_back(shape->sqlName);
        TableRef ref{shape->sqlName, shape};
        std::size_t a = nextSolid(m_tokens, last + 1);
        if (a < m_tokens.size() && isWord(m_tokens[a], "AS"))
            a = nextSolid(m_tokens, a + 1);
        if (a < m_tokens.size() &&
            ((m_tokens[a].kind == Kind::Word && !isKeyword(m_tokens[a].text)) || m_tokens[a].kind == Kind::Quoted)) {
            ref.qualifier = unquoted(m_tokens[a]);
            last = a;
        }
        Scope* owner = &scope;
        while (owner->group && owner->parent >= 0)
            owner = &m_scopes[std::size_t(owner->parent)];
        owner->refs.push_back(ref);
        return last;
    }

    void candidate(std::size_t i, int scope)
    {
        const std::size_t next = nextSolid(m_tokens, i + 1);
        if (next < m_tokens.size() && (isSymbol(m_tokens[next], ".") || isSymbol(m_tokens[next], "(")))
            return; // a qualifier or a function
        Candidate c{i, scope};
        c.aliasClause = m_scopes[std::size_t(scope)].namesAliases;
        const std::size_t prev = previousSolid(m_tokens, i);
        if (prev != std::string::npos) {
            if (isWord(m_tokens[prev], "AS")) {
                m_scopes[std::size_t(scope)].aliases.push_back(unquoted(m_tokens[i])); // a column alias
                return;
            }
            if (isSymbol(m_tokens[prev], ".")) {
                c.qualifier = previousSolid(m_tokens, prev);
                if (c.qualifier == std::string::npos)
                    return;
            }
        }
        m_candidates.push_back(c);
    }

    // The tables a name in `scope` can see, innermost first.
    std::vector<const std::vector<TableRef>*> visible(int scope) const
    {
        std::vector<const std::vector<TableRef>*> out;
        for (int s = scope; s >= 0; s = m_scopes[std::size_t(s)].parent)
            if (!m_scopes[std::size_t(s)].refs.empty())
                out.push_back(&m_scopes[std::size_t(s)].refs);
        return out;
    }

    void resolveColumns()
    {
        for (Candidate& c : m_candidates) {
            Token& t = m_tokens[c.token];
            const std::string name = unquoted(t);
            // The values of an IN list are texts even when they happen to
            // name a field: ORIGINE IN ("HS", "PUB").
            if (t.kind == Kind::Quoted && c.qualifier == std::string::npos && m_scopes[std::size_t(c.scope)].inList) {
                t.text = quoteText(name);
                continue;
            }
            const auto levels = visible(c.scope);
            if (c.qualifier != std::string::npos) {
                const std::string q = unquoted(m_tokens[c.qualifier]);
                for (const auto* refs : levels)
                    for (const TableRef& r : *refs)
                        if (names::sameName(r.qualifier, q))
                            if (const int col = r.shape->column(name); col >= 0 && c.type == 0)
                                c.type = r.shape->types[std::size_t(col)];
                continue;
            }
            bool resolved = false;
            for (const auto* refs : levels) {
                std::vector<const TableRef*> having;
                for (const TableRef& r : *refs)
                    if (r.shape->column(name) >= 0)
                        having.push_back(&r);
                if (having.empty())
                    continue;
                const TableRef& first = *having.front();
                c.type = first.shape->types[std::size_t(first.shape->column(name))];
                if (having.size() > 1)
                    t.text = quoteIdentifier(first.qualifier) + "." + t.text;
                resolved = true;
                break;
            }
            if (!resolved && t.kind == Kind::Quoted && !namesTableOrAlias(name, levels) &&
                !(c.aliasClause && namesColumnAlias(name, c.scope)))
                t.text = quoteText(name); // a double-quoted text, as the older dialect reads it
        }
    }

    static bool namesTableOrAlias(const std::string& name, const std::vector<const std::vector<TableRef>*>& levels)
    {
        for (const auto* refs : levels)
            for (const TableRef& r : *refs)
                if (names::sameName(r.qualifier, name) || names::sameName(r.shape->sqlName, name))
                    return true;
        return false;
    }

    bool namesColumnAlias(const std::string& name, int scope) const
    {
        for (const std::string& alias : m_scopes[std::size_t(scope)].aliases)
            if (names::sameName(alias, name))
                return true;
        return false;
    }

    // c IS NULL -> (c IS NULL OR c = ''), c IS NOT NULL -> (c IS NOT NULL AND c <> '')
    // for character columns, whose blank values read as empty texts; the
    // same for the forms c ISNULL, c NOTNULL and c NOT NULL.
    void readEmptyAsNull()
    {
        for (const Candidate& c : m_candidates) {
            if (c.type != 'C')
                continue;
            std::size_t k = nextSolid(m_tokens, c.token + 1);
            if (k >= m_tokens.size())
                continue;
            bool negated = false;
            if (isWord(m_tokens[k], "ISNULL") || isWord(m_tokens[k], "NOTNULL")) {
                negated = isWord(m_tokens[k], "NOTNULL");
            } else {
                if (isWord(m_tokens[k], "IS"))
                    k = nextSolid(m_tokens, k + 1);
                else if (!isWord(m_tokens[k], "NOT"))
                    continue;
                if (k < m_tokens.size() && isWord(m_tokens[k], "NOT")) {
                    negated = true;
                    k = nextSolid(m_tokens, k + 1);
                }
                if (k >= m_tokens.size() || !isWord(m_tokens[k], "NULL"))
                    continue;
            }
            const std::size_t start = c.qualifier != std::string::npos ? c.qualifier : c.token;
            const std::string expr = join(m_tokens, start, c.token + 1);
            m_tokens[start].text = "(" + m_tokens[start].text;
            m_tokens[k].text += negated ? " AND " + expr + " <> '')" : " OR " + expr + " = '')";
        }
    }

    std::vector<Token> m_tokens;
    TableResolver& m_resolver;
    std::vector<Scope> m_scopes;
    std::vector<Candidate> m_candidates;
    std::vector<std::string> m_tables;
};

} // namespace

RewrittenStatement rewriteTables(std::string_view statement, TableResolver& resolver)
{
    return TableRewriter(statement, resolver).run();
}

// ---------------------------------------------------------------------------
// ALTER TABLE ... ADD

namespace {

std::optional<int> integerToken(const Token& t)
{
    int v = 0;
    if (t.kind != Kind::Number)
        return std::nullopt;
    const auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (ec != std::errc() || p != t.text.data() + t.text.size())
        return std::nullopt;
    return v;
}

} // namespace

std::optional<AlterStatement> parseAlter(std::string_view statement)
{
    std::vector<Token> tokens;
    for (Token& t : tokenize(statement))
        if (t.kind != Kind::Space)
            tokens.push_back(std::move(t));
    if (tokens.size() < 2 || !isWord(tokens[0], "ALTER") || !isWord(tokens[1], "TABLE"))
        return std::nullopt;
    const std::string whole(statement);
    auto fail = [&]() -> std::optional<AlterStatement> {
        throw ESqlError(formatMessage(sqlmsg::AlterSyntax, {whole}));
    };
    std::size_t i = 2;
    if (i >= tokens.size() || (tokens[i].kind != Kind::Word && tokens[i].kind != Kind::Quoted))
        return fail();
    AlterStatement out;
    out.table = unquoted(tokens[i++]);
    if (i + 1 < tokens.size() && isSymbol(tokens[i], ".") && isWord(tokens[i + 1], "DBF")) {
        out.table += ".DBF";
        i += 2;
    }
    while (true) {
        if (i >= tokens.size() || !isWord(tokens[i], "ADD"))
            return fail();
        ++i;
        if (i < tokens.size() && isWord(tokens[i], "COLUMN"))
            ++i;
        if (i + 1 >= tokens.size() || (tokens[i].kind != Kind::Word && tokens[i].kind != Kind::Quoted))
            return fail();
        FieldSpec f;
        f.name = names::upperCase(unquoted(tokens[i++]));
        const std::string type = names::upperCase(tokens[i++].text);
        std::vector<int> sizes;
        if (i < tokens.size() && isSymbol(tokens[i], "(")) {
            ++i;
            while (i < tokens.size() && !isSymbol(tokens[i], ")")) {
                if (auto v = integerToken(tokens[i]))
                    sizes.push_back(*v);
                else if (!isSymbol(tokens[i], ","))
                    return fail();
                ++i;
            }
            if (i >= tokens.size())
                return fail();
            ++i;
        }
        auto size = [&](std::size_t k, int fallback) { return k < sizes.size() ? sizes[k] : fallback; };
        if (type == "CHAR" || type == "CHARACTER" || type == "VARCHAR") {
            f.type = 'C';
            f.width = size(0, 1);
        } else if (type == "NUMERIC" || type == "DECIMAL" || type == "NUMBER") {
            f.type = 'N';
            f.width = size(0, 10);
            f.decimals = size(1, 0);
        } else if (type == "FLOAT") {
            f.type = 'F';
            f.width = size(0, 20);
            f.decimals = size(1, 4);
        } else if (type == "INTEGER" || type == "INT") {
            f.type = 'N';
            f.width = 11;
        } else if (type == "SMALLINT") {
            f.type = 'N';
            f.width = 6;
        } else if (type == "DATE") {
            f.type = 'D';
            f.width = 8;
        } else if (type == "BOOLEAN" || type == "LOGICAL") {
            f.type = 'L';
            f.width = 1;
        } else {
            throw ESqlError(formatMessage(sqlmsg::UnknownType, {type}));
        }
        const bool badSize = f.type == 'C' ? (f.width < 1 || f.width > 254)
                                           : (f.width < 1 || f.width > 20 || f.decimals < 0 ||
                                              (f.decimals > 0 && f.decimals > f.width - 2));
        if (badSize)
            return fail();
        out.fields.push_back(f);
        if (i == tokens.size())
            return out;
        if (!isSymbol(tokens[i], ","))
            return fail();
        ++i;
    }
}

} // namespace korbal::sql
