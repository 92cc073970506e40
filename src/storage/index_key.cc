#include "storage/index_key.h"

#include "storage/dbf_table_file.h"
#include "storage/expression.h"

namespace korbal {
namespace {

// An index key from the expression language. The key type is learnt by
// evaluating the expression once on the table's current record buffer.
class ExpressionKeySource : public KeySource {
public:
    ExpressionKeySource(DbfTableFile& table, std::string_view expression)
        : m_handler(&table, false, {}, expression)
    {
        m_handler.EvaluateKey(m_key);
        m_type = m_key.type == 'N' ? KeyType::Numeric : m_key.type == 'D' ? KeyType::Date : KeyType::Character;
        m_length = m_key.Length();
    }

    KeyType type() const override { return m_type; }
    int length() const override { return m_length; }
    std::string text() const override { return m_handler.ExpressionText(); }
    std::string fieldNames() const override { return m_handler.FieldNames(); }

    void evaluate(KeyValue& out) override
    {
        m_handler.EvaluateKey(m_key);
        out.text.assign(m_key.text);
        out.number = m_key.number;
    }

private:
    ExpressionHandler m_handler;
    ExpressionKey m_key;
    KeyType m_type = KeyType::Character;
    int m_length = 0;
};

} // namespace

std::unique_ptr<KeySource> compileKey(DbfTableFile& table, std::string_view expression)
{
    return std::make_unique<ExpressionKeySource>(table, expression);
}

} // namespace korbal
