#include "storage/expression.h"

#include "storage/dbf_table_file.h"
#include "storage/expression_parser.h"
#include "storage/expression_text.h"

#include <filesystem>

namespace korbal {

ExpressionHandler::ExpressionHandler(DbfTableFile* table, bool sqlMode, std::string_view alias,
                                     std::string_view text, ExpressionContext* context)
    : m_table(table),
      m_sqlMode(sqlMode),
      m_alias(alias),
      m_context(context ? context : &ExpressionContext::Default()),
      m_evaluator(*m_context)
{
    if (m_alias.empty() && m_table)
        m_alias = std::filesystem::path(m_table->fileName()).stem().string();
    m_evaluator.SetSqlMode(sqlMode);
    SetExpression(text);
}

ExpressionHandler::~ExpressionHandler() = default;

void ExpressionHandler::SetExpression(std::string_view text)
{
    m_root.reset();
    m_text = text;
    m_lastType = ResultType::rtUnknown;
    m_operandCount = m_maxLength = m_maxDecimals = 0;
    const std::string_view trimmed = trimBlanks(m_text);
    if (trimmed.empty())
        return;
    ExpressionParser parser(m_table, m_alias, *m_context);
    m_root = parser.Parse(trimmed);
    m_operandCount = parser.OperandCount();
    m_maxLength = parser.MaxLength();
    m_maxDecimals = parser.MaxDecimals();
}

const ExpressionValue& ExpressionHandler::Evaluate()
{
    if (!m_root) {
        m_lastType = ResultType::rtUnknown;
        m_noValue.setTextView({}, ResultType::rtUnknown);
        return m_noValue;
    }
    m_evaluator.Evaluate(*m_root);
    m_lastType = m_root->value.type;
    return m_root->value;
}

void ExpressionHandler::EvaluateKey(ExpressionKey& key)
{
    const ExpressionValue& v = Evaluate();
    switch (v.type) {
    case ResultType::rtFloat:
    case ResultType::rtInteger:
        key.type = 'N';
        key.number = v.number;
        key.text.clear();
        break;
    case ResultType::rtDate:
    case ResultType::rtDateTime:
        key.type = 'D';
        key.number = v.number;
        key.text.clear();
        break;
    case ResultType::rtBoolean:
        key.type = 'C';
        key.text.assign(1, v.logical ? 'T' : 'F');
        break;
    default:
        key.type = 'C';
        key.text.assign(v.text);
        break;
    }
}

std::string ExpressionHandler::ExpressionText() const
{
    std::string out;
    if (m_root)
        appendExpressionText(out, *m_root);
    return out;
}

std::string ExpressionHandler::FieldNames() const
{
    std::vector<std::string> names;
    if (m_root)
        collectFieldNames(names, *m_root);
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += ';';
        out += name;
    }
    return out;
}

} // namespace korbal
