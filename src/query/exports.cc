#include "query/exports.h"

#include "query/file_writing.h"
#include "storage/codepage.h"
#include "storage/dbf_table.h"
#include "storage/name_text.h"

#include <filesystem>

namespace korbal::query {

namespace fs = std::filesystem;

namespace {

constexpr int AnsiCodePage = 1252;
constexpr std::size_t NameWidth = 32;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string fitted(std::string_view utf8, std::size_t width)
{
    std::string out;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < utf8.size() && characters < width) {
        std::size_t next = i + 1;
        while (next < utf8.size() && continuation(static_cast<unsigned char>(utf8[next])))
            ++next;
        out.append(utf8.substr(i, next - i));
        ++characters;
        i = next;
    }
    out.append(width - characters, ' ');
    return out;
}

std::string addresseeName(std::string_view nomlong, std::string_view adr01, std::string_view adr02,
                          std::string_view adr03)
{
    if (!nomlong.empty())
        return std::string(nomlong);
    const std::string joined =
        std::string(trim(adr01)) + " " + std::string(trim(adr02)) + " " + std::string(trim(adr03));
    return std::string(trim(joined));
}

NameBlock nameBlock(std::string_view nomlong, std::string_view nomlong2, std::string_view adr01,
                    std::string_view adr02, std::string_view adr03)
{
    const std::string name = addresseeName(nomlong, adr01, adr02, adr03);
    if (!nomlong2.empty())
        return {fitted(name, NameWidth), fitted(nomlong2, NameWidth)};
    return {fitted("", NameWidth), fitted(name, NameWidth)};
}

std::string modeAndCount(std::string_view routa, std::string_view nbexp)
{
    return std::string(routa == "2" ? "A  " : "   ") + fitted(nbexp, 2);
}

const std::vector<std::string>& serieFields()
{
    static const std::vector<std::string> fields{"ROUTA",  "NBEXP", "NOMLONG", "NOMLONG2", "ADR01",
                                                 "ADR02",  "ADR03", "ADR04",   "ADR05",    "ADR06",
                                                 "ADR07",  "ADR08", "NOABO",   "DERNUSERVI"};
    return fields;
}

const std::vector<std::string>& separatedFields()
{
    static const std::vector<std::string> fields{
        "NOMLONG", "ADR01",   "ADR02",   "ADR03", "ADR04", "ADR05", "ADR06", "ADR07", "ADR08", "NOABO",
        "PRENUSERVI", "DERNUSERVI", "TABPRIX", "RELANCE", "ORIGINE", "EMAIL", "TADR1", "TADR2", "TADR3",
        "TADR4",   "TADR5",   "TADR6"};
    return fields;
}

void requireFields(const ResultRows& rows, const std::vector<std::string>& fields)
{
    for (const std::string& field : fields)
        if (rows.ColumnIndex(field) < 0)
            throw KorbalError(formatMessage(exporttext::MissingField, {field}));
}

RowFields::RowFields(const ResultRows& rows) : m_rows(rows)
{
    const std::vector<std::string> columns = rows.Columns();
    for (std::size_t c = 0; c < columns.size(); ++c)
        m_columns.emplace(names::upperCase(columns[c]), c);
}

void RowFields::Load(std::size_t row) { m_rows.Row(row, m_values); }

std::string_view RowFields::operator()(std::string_view upperName) const
{
    const auto it = m_columns.find(upperName);
    if (it == m_columns.end() || it->second >= m_values.size())
        return {};
    return m_values[it->second];
}

std::string serieLine(const RowFields& v, const AccountValues& account)
{
    const NameBlock name = nameBlock(v("NOMLONG"), v("NOMLONG2"), v("ADR01"), v("ADR02"), v("ADR03"));
    std::string line;
    line.reserve(330);
    line += name.A;
    line += name.B;
    line += fitted(v("ADR04"), 32);
    line += fitted(v("ADR05"), 32);
    line += fitted(v("ADR06"), 32);
    line += fitted(std::string(v("ADR07")) + std::string(v("ADR08")), 32);
    line += fitted(trim(v("NOABO")), 12);
    line += fitted(trim(v("DERNUSERVI")), 32);
    line += fitted(trim(account.NOREV), 32);
    line += fitted(account.SOCIETEE, 32);
    line += fitted(trim(account.POIDS), 10);
    line += modeAndCount(v("ROUTA"), v("NBEXP"));
    return line;
}

const std::string_view SeparatedHeader = "ADR01;ADR04;ADR05;ADR06;ADR07;ADR08;NOABO;PRENUSERVI;DERNUSERVI;TABPRIX;"
                                         "RELANCE;ORIGINE;ADR1;ADR4;ADR5;ADR6;ADR7;ADR8;ADR11;ADR02;ADR03;EMAIL";

std::string separatedLine(const RowFields& v)
{
    const std::string name = addresseeName(v("NOMLONG"), v("ADR01"), v("ADR02"), v("ADR03"));
    std::vector<std::string> columns;
    columns.reserve(22);
    // The recipient first: the paying third party when there is one.
    if (!v("TADR1").empty()) {
        for (const char* field : {"TADR1", "TADR2", "TADR3", "TADR4", "TADR5", "TADR6"})
            columns.emplace_back(v(field));
    } else {
        columns.push_back(name);
        for (const char* field : {"ADR04", "ADR05", "ADR06", "ADR07", "ADR08"})
            columns.emplace_back(trim(v(field)));
    }
    for (const char* field : {"NOABO", "PRENUSERVI", "DERNUSERVI", "TABPRIX", "RELANCE", "ORIGINE"})
        columns.emplace_back(v(field));
    columns.push_back(name);
    for (const char* field : {"ADR04", "ADR05", "ADR06", "ADR07", "ADR08", "ADR01", "ADR02", "ADR03", "EMAIL"})
        columns.emplace_back(v(field));
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += ';';
        line += columns[i];
    }
    return line;
}

std::size_t writeSerieText(const ResultRows& rows, const AccountValues& account, const fs::path& file)
{
    requireFields(rows, serieFields());
    const CodePage& ansi = CodePage::get(AnsiCodePage);
    std::size_t replaced = 0;
    BufferedFile out(file);
    RowFields fields(rows);
    const std::size_t count = rows.Count();
    for (std::size_t r = 0; r < count; ++r) {
        fields.Load(r);
        out.Write(ansi.fromUtf8(serieLine(fields, account), replaced));
        out.Write("\r\n");
    }
    out.Finish();
    return replaced;
}

std::size_t writeSeparatedText(const ResultRows& rows, const fs::path& file)
{
    requireFields(rows, separatedFields());
    const CodePage& ansi = CodePage::get(AnsiCodePage);
    std::size_t replaced = 0;
    BufferedFile out(file);
    out.Write(SeparatedHeader);
    out.Write("\r\n");
    RowFields fields(rows);
    const std::size_t count = rows.Count();
    for (std::size_t r = 0; r < count; ++r) {
        fields.Load(r);
        out.Write(ansi.fromUtf8(separatedLine(fields), replaced));
        out.Write("\r\n");
    }
    out.Finish();
    return replaced;
}

void writeRoutageTable(const ResultRows& rows, const AccountValues& account, const fs::path& templateFile,
                       const fs::path& file)
{
    requireFields(rows, serieFields());
    std::error_code ec;
    fs::copy_file(templateFile, file, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw KorbalError(formatMessage(filemsg::CannotWrite, {file.string(), ec.message()}));
    TDbfTable table;
    table.Name = "ROUTAGE";
    table.SetDatabaseName(file.parent_path().string());
    table.SetTableName(file.filename().string());
    table.Open();
    RowFields v(rows);
    const std::size_t count = rows.Count();
    for (std::size_t r = 0; r < count; ++r) {
        v.Load(r);
        const NameBlock name = nameBlock(v("NOMLONG"), v("NOMLONG2"), v("ADR01"), v("ADR02"), v("ADR03"));
        const std::string mode = modeAndCount(v("ROUTA"), v("NBEXP"));
        table.Append();
        table.FieldByName("NOMC").SetAsString(name.A);
        table.FieldByName("NOM").SetAsString(name.B);
        table.FieldByName("SOCIETE").SetAsString(name.B);
        table.FieldByName("ADR1").SetAsString(v("ADR04"));
        table.FieldByName("ADR2").SetAsString(v("ADR05"));
        table.FieldByName("ADR3").SetAsString(v("ADR06"));
        table.FieldByName("CP").SetAsString(v("ADR07"));
        table.FieldByName("VILLE").SetAsString(v("ADR08"));
        table.FieldByName("NO_CLIENT").SetAsString(v("NOABO"));
        table.FieldByName("SELE1").SetAsString(v("DERNUSERVI"));
        table.FieldByName("SELE2").SetAsString(account.NOREV);
        table.FieldByName("SELE3").SetAsString(account.SOCIETEE);
        table.FieldByName("POIDS").SetAsString(account.POIDS);
        table.FieldByName("MODE_ENVOI").SetAsString(mode.substr(0, 3));
        table.FieldByName("NBR_EX").SetAsString(trim(std::string_view(mode).substr(3, 2)));
        table.Post();
    }
    table.Close();
}

std::string replacedRemark(std::size_t replaced)
{
    if (replaced == 0)
        return {};
    return formatMessage(exporttext::Replaced, {static_cast<unsigned long>(replaced)});
}

} // namespace korbal::query
