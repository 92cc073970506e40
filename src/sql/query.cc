#include "sql/query.h"

#include "sql/sql_error.h"
#include "sql/sql_text.h"
#include "storage/dbf_date.h"
#include "storage/dbf_table.h"
#include "storage/name_text.h"

#include <sqlite3.h>

#include <charconv>

namespace korbal {

namespace {

constexpr std::string_view ResultReadOnly = "Le résultat d'une requête ne peut pas être modifié";

// Field type and size of a result column from the declared type of the
// table column it comes from; expressions have none.
std::pair<FieldType, int> fieldTypeOf(const char* declared)
{
    if (!declared)
        return {FieldType::ftUnknown, 0};
    const std::string d = names::upperCase(declared);
    auto sizes = [&](int& first, int& second) {
        first = second = 0;
        const auto open = d.find('(');
        if (open == std::string::npos)
            return;
        const char* p = d.data() + open + 1;
        const char* end = d.data() + d.size();
        p = std::from_chars(p, end, first).ptr;
        if (p < end && *p == ',')
            std::from_chars(p + 1, end, second);
    };
    int width = 0, decimals = 0;
    sizes(width, decimals);
    if (d.starts_with("CHAR"))
        return {FieldType::ftString, width};
    if (d.starts_with("NUMERIC")) {
        if (decimals > 0)
            return {FieldType::ftFloat, 0};
        return {width < 5 ? FieldType::ftSmallint : FieldType::ftInteger, 0};
    }
    if (d == "DATE")
        return {FieldType::ftDate, 0};
    if (d == "BOOLEAN")
        return {FieldType::ftBoolean, 0};
    return {FieldType::ftUnknown, 0};
}

} // namespace

void TQuery::SqlLines::SetText(std::string_view text)
{
    m_lines.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        start = end + 1;
    }
}

std::string TQuery::SqlLines::Text() const
{
    std::string out;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += m_lines[i];
    }
    return out;
}

TQuery::TQuery() : m_connection(std::make_unique<sql::SqlConnection>()) {}

TQuery::~TQuery()
{
    m_statement = sql::Statement();
}

void TQuery::SetDatabaseName(std::string_view folder)
{
    if (Active())
        throw EDatabaseError(std::string(dbmsg::DataSetOpen));
    m_connection->SetFolder(folder);
}

void TQuery::SetIndexFiles(std::vector<TableIndexFiles> indexes)
{
    if (Active())
        throw EDatabaseError(std::string(dbmsg::DataSetOpen));
    m_connection->SetIndexFiles(std::move(indexes));
}

void TQuery::SetCodePage(int number)
{
    if (Active())
        throw EDatabaseError(std::string(dbmsg::DataSetOpen));
    m_connection->SetCodePage(number);
}

std::string TQuery::QuotedText(std::string_view text) { return sql::quoteText(text); }

std::string TQuery::singleStatement() const
{
    const auto statements = sql::splitStatements(SQL.Text());
    if (statements.empty())
        throw ESqlError(std::string(sqlmsg::EmptyStatement));
    if (statements.size() > 1)
        throw ESqlError(std::string(sqlmsg::SeveralStatements));
    return statements.front();
}

void TQuery::ExecSQL()
{
    Close();
    const auto statements = sql::splitStatements(SQL.Text());
    if (statements.empty())
        throw ESqlError(std::string(sqlmsg::EmptyStatement));
    if (statements.size() > 1 && !MultiStatements)
        throw ESqlError(std::string(sqlmsg::SeveralStatements));
    m_rowsAffected = 0;
    for (const std::string& statement : statements)
        m_rowsAffected += m_connection->Execute(statement);
}

void TQuery::InternalOpen()
{
    const std::string text = singleStatement();
    if (sql::parseAlter(text))
        throw ESqlError(std::string(sqlmsg::NoResult));
    sql::Statement statement = m_connection->Prepare(text);
    sqlite3_stmt* stmt = statement.get();
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0)
        throw ESqlError(std::string(sqlmsg::NoResult));
    ClearDataFields();
    std::vector<std::string> columnNames;
    for (int c = 0; c < columns; ++c)
        columnNames.emplace_back(sqlite3_column_name(stmt, c));
    const std::vector<std::string> fieldNames = sql::uniqueColumnNames(columnNames);
    for (int c = 0; c < columns; ++c) {
        const std::string& name = fieldNames[std::size_t(c)];
        const auto [type, size] = fieldTypeOf(sqlite3_column_decltype(stmt, c));
        AddDataField(name, type, size, c + 1);
    }
    m_statement = std::move(statement);
    m_openText = text;
    m_row = 0;
    m_loaded = false;
    m_count = -1;
}

void TQuery::InternalClose()
{
    m_statement = sql::Statement();
    m_row = 0;
    m_loaded = false;
    m_count = -1;
}

bool TQuery::InternalFirst()
{
    // Standing on the first row still read (just opened): the statement is
    // not run again, which would cost as much as the opening (a sort of the
    // whole result first).
    if (m_loaded && m_row == 1)
        return true;
    if (moveTo(1))
        return true;
    m_row = 0;
    return false;
}

bool TQuery::InternalNext()
{
    if (!m_loaded)
        return false; // past the last row already
    if (!m_connection->Step(m_statement.get())) {
        // The last row stays current; the tables are let go.
        sqlite3_reset(m_statement.get());
        m_loaded = false;
        m_count = m_row;
        return false;
    }
    ++m_row;
    return true;
}

bool TQuery::InternalPrior() { return m_row > 1 && moveTo(m_row - 1); }

bool TQuery::InternalLast()
{
    const std::int32_t count = RecordCount();
    return count > 0 && moveTo(count);
}

bool TQuery::moveTo(std::int32_t row)
{
    sqlite3_stmt* stmt = m_statement.get();
    sqlite3_reset(stmt);
    m_loaded = false;
    for (std::int32_t r = 1; r <= row; ++r) {
        if (!m_connection->Step(stmt)) {
            sqlite3_reset(stmt);
            m_count = r - 1;
            m_row = r - 1;
            return false;
        }
    }
    m_row = row;
    m_loaded = true;
    return true;
}

std::int32_t TQuery::RecordCount()
{
    CheckActive();
    if (m_count < 0) {
        sql::Statement counter = m_connection->Prepare(m_openText);
        std::int32_t n = 0;
        while (m_connection->Step(counter.get()))
            ++n;
        m_count = n;
    }
    return m_count;
}

void TQuery::InternalRefresh()
{
    if (m_row > 0)
        moveTo(m_row);
}

void TQuery::InternalGotoBookmark(Bookmark bookmark)
{
    // Back to the row it stood on after a move past an end: that row is
    // read again only when a field is read.
    if (bookmark >= 1 && bookmark == m_row)
        return;
    if (bookmark < 1 || !moveTo(bookmark))
        throw EDatabaseError(std::string(dbmsg::BookmarkInvalid) + Name);
}

FieldValue TQuery::ReadDataField(const Field& field) const
{
    sqlite3_stmt* stmt = m_statement.get();
    if (!stmt || m_row <= 0)
        return {};
    if (!m_loaded)
        const_cast<TQuery*>(this)->moveTo(m_row); // the last row, after the end was reached
    const int c = field.FieldNo() - 1;
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double number = sqlite3_column_double(stmt, c);
        if (field.DataType() == FieldType::ftBoolean)
            return FieldValue::Boolean(number != 0);
        return FieldValue::Number(number);
    }
    case SQLITE_TEXT: {
        const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        std::string text(raw, std::size_t(sqlite3_column_bytes(stmt, c)));
        if (text.empty())
            return {};
        if (field.DataType() == FieldType::ftDate && text.size() == 10) {
            const std::string ymd = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
            if (auto julian = dbfdate::parseYmd(ymd))
                return FieldValue::Date(*julian);
        }
        return FieldValue::Text(std::move(text));
    }
    case SQLITE_BLOB: {
        const auto* raw = static_cast<const char*>(sqlite3_column_blob(stmt, c));
        return FieldValue::Text(std::string(raw ? raw : "", std::size_t(sqlite3_column_bytes(stmt, c))));
    }
    default: return {};
    }
}

FieldValue TQuery::Lookup(std::string_view keyFields, const std::vector<FieldValue>& keys, std::string_view resultField)
{
    CheckActive();
    const auto fields = names::splitList(keyFields, ";");
    const std::int32_t from = m_row;
    const bool wasLoaded = m_loaded;
    FieldValue result;
    for (bool more = moveTo(1); more; more = InternalNext()) {
        bool equal = fields.size() == keys.size();
        for (std::size_t i = 0; equal && i < fields.size(); ++i) {
            const FieldValue v = ReadDataField(FieldByName(fields[i]));
            const FieldValue& k = keys[i];
            equal = v.kind == k.kind && v.text == k.text && v.number == k.number && v.date == k.date &&
                    v.boolean == k.boolean;
        }
        if (equal) {
            result = ReadDataField(FieldByName(resultField));
            break;
        }
    }
    if (from > 0 && wasLoaded)
        moveTo(from);
    else
        m_row = from;
    return result;
}

void TQuery::readOnly() const { throw ESqlError(std::string(ResultReadOnly)); }
void TQuery::InternalEdit() { readOnly(); }
void TQuery::InternalInsert() { readOnly(); }
void TQuery::InternalPost() { readOnly(); }
void TQuery::InternalCancel() {}
void TQuery::InternalDelete() { readOnly(); }
void TQuery::WriteDataField(const Field&, const FieldValue&) { readOnly(); }

} // namespace korbal
