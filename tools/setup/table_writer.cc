#include "table_writer.h"

#include "storage/errors.h"

namespace korbal::setup {

TableWriter::TableWriter(const std::string& path, std::string_view password)
    : m_table(path, true, false, password), m_codePage(CodePage::get())
{
    if (!m_table.LockFullFile())
        throw EDbfError(formatMessage(msg::CannotLock, {path}));
    m_bulk = std::make_unique<BulkAppend>(m_table);
}

TableWriter::~TableWriter()
{
    if (m_open) {
        try {
            close();
        } catch (const KorbalError&) {
            // The destructor runs after a failure that is already on its way.
        }
    }
}

void TableWriter::begin() { m_table.Blank(); }

int TableWriter::fieldNumber(std::string_view field) const
{
    const int n = m_table.FieldNumber(field);
    if (n == 0)
        throw EDbfError(formatMessage(msg::NoFieldName, {field}));
    return n;
}

void TableWriter::text(std::string_view field, std::string_view utf8)
{
    const int n = fieldNumber(field);
    std::string oem = m_codePage.fromUtf8(utf8);
    if (oem.size() > std::size_t(m_table.FieldLength(n)))
        oem.resize(std::size_t(m_table.FieldLength(n)));
    m_table.StringPutN(n, oem);
}

void TableWriter::number(std::string_view field, double value) { m_table.NumberPutN(fieldNumber(field), value); }

void TableWriter::date(std::string_view field, std::int32_t julian)
{
    if (julian > 0)
        m_table.DatePutN(fieldNumber(field), julian);
}

void TableWriter::append(bool deleted)
{
    if (deleted)
        m_table.CurRecord()[0] = DbfTableFile::DeletedFlag;
    m_bulk->Append();
    ++m_appended;
}

void TableWriter::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_bulk->Finish();
    m_table.LockOff();
    m_table.Close();
}

} // namespace korbal::setup
