#include "storage/index_key.h"

#include "storage/dbf_table_file.h"
#include "storage/errors.h"

#include <vector>

namespace korbal {
namespace {

// Keys made of fields joined by "+" (character fields concatenated, or one
// numeric or date field). The general expression language takes over these
// through the same entry point.
class FieldListKey : public KeySource {
public:
    FieldListKey(DbfTableFile& table, std::string_view expression) : m_table(table)
    {
        std::size_t start = 0;
        while (start <= expression.size()) {
            auto plus = expression.find('+', start);
            if (plus == std::string_view::npos)
                plus = expression.size();
            std::string_view name = expression.substr(start, plus - start);
            while (!name.empty() && name.front() == ' ')
                name.remove_prefix(1);
            while (!name.empty() && name.back() == ' ')
                name.remove_suffix(1);
            const int n = table.FieldNumber(name);
            if (n == 0)
                throw EDbfError(formatMessage("There is no function for %s", {name}));
            m_fields.push_back(n);
            start = plus + 1;
        }
        const char type = table.FieldType(m_fields.front());
        m_type = type == 'D' ? KeyType::Date : (type == 'N' || type == 'F') ? KeyType::Numeric : KeyType::Character;
        if (m_type != KeyType::Character && m_fields.size() > 1)
            throw EDbfError(formatMessage("There is no function for %s", {expression}));
        for (int f : m_fields)
            m_length += table.FieldLength(f);
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                m_text += '+';
            m_text += table.FieldName(m_fields[i]);
        }
    }

    KeyType type() const override { return m_type; }
    int length() const override { return m_type == KeyType::Character ? m_length : 8; }
    std::string text() const override { return m_text; }

    void evaluate(KeyValue& out) override
    {
        switch (m_type) {
        case KeyType::Character:
            out.text.clear();
            for (int f : m_fields)
                out.text += m_table.FieldBytesN(f);
            break;
        case KeyType::Numeric: out.number = m_table.NumberGetN(m_fields.front()); break;
        case KeyType::Date: out.number = m_table.DateGetN(m_fields.front()); break;
        }
    }

private:
    DbfTableFile& m_table;
    std::vector<int> m_fields;
    KeyType m_type = KeyType::Character;
    int m_length = 0;
    std::string m_text;
};

} // namespace

std::unique_ptr<KeySource> compileKey(DbfTableFile& table, std::string_view expression)
{
    return std::make_unique<FieldListKey>(table, expression);
}

} // namespace korbal
