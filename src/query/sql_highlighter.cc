#include "query/sql_highlighter.h"

#include <QColor>
#include <QStringList>

namespace korbal::query {

namespace {

QTextCharFormat colourFormat(const QColor& colour, bool bold = false, bool italic = false)
{
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold)
        f.setFontWeight(QFont::Bold);
    f.setFontItalic(italic);
    return f;
}

} // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    const QStringList words{"SELECT", "DISTINCT", "FROM",   "WHERE",  "AND",    "OR",     "NOT",   "JOIN",
                            "LEFT",   "RIGHT",    "INNER",  "OUTER",  "ON",     "ORDER",  "GROUP", "BY",
                            "HAVING", "AS",       "IS",     "NULL",   "LIKE",   "IN",     "BETWEEN", "ASC",
                            "DESC",   "UNION",    "ALL",    "UPDATE", "SET",    "INSERT", "INTO",  "VALUES",
                            "DELETE", "ALTER",    "TABLE",  "ADD",    "CHAR",   "NUMERIC", "COUNT", "SUM",
                            "MIN",    "MAX",      "AVG",    "UPPER",  "LOWER",  "SUBSTRING", "TRIM", "CASE",
                            "WHEN",   "THEN",     "ELSE",   "END",    "EXISTS", "LIMIT"};
    const QString alternatives = words.join(QLatin1Char('|'));
    m_rules.push_back({QRegularExpression(QStringLiteral("\\b(") + alternatives + QStringLiteral(")\\b"),
                                          QRegularExpression::CaseInsensitiveOption),
                       colourFormat(QColor(0x1f, 0x4e, 0x8c), true)});
    m_rules.push_back({QRegularExpression(QStringLiteral("\\b\\d+(\\.\\d+)?\\b")), colourFormat(QColor(0x8b, 0x45, 0x13))});
    // Quoted texts and names last but one, comments last: what they hold
    // is no key word.
    m_rules.push_back({QRegularExpression(QStringLiteral("'([^']|'')*'?")), colourFormat(QColor(0x2e, 0x7d, 0x32))});
    m_rules.push_back({QRegularExpression(QStringLiteral("\"[^\"]*\"?")), colourFormat(QColor(0x6a, 0x1b, 0x9a))});
    m_rules.push_back({QRegularExpression(QStringLiteral("--[^\\n]*")), colourFormat(Qt::gray, false, true)});
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    for (const Rule& rule : m_rules) {
        auto matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), rule.format);
        }
    }
}

} // namespace korbal::query
