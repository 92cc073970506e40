#include "report_windows/listing_exports.h"

#include "query/exports.h"
#include "query/file_writing.h"
#include "storage/bulk_append.h"
#include "storage/codepage.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/errors.h"
#include "storage/stored_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <system_error>

namespace korbal::report_windows {

namespace fs = std::filesystem;

namespace {

constexpr int AnsiCodePage = 1252;

enum Source { Subscriber, Price, Complement, Payer };

struct ColumnSource {
    Source source;
    const char* field;
    const char* name; //!< the column's name, when it is not the field's
};

// The full outputs: every field of the subscriber, of his price code row,
// of his complement and of its paying third party; a name that two tables
// share is told apart by "_1" after the subscriber's.
constexpr ColumnSource FullColumns[] = {
    {Subscriber, "ADR01", nullptr},      {Subscriber, "ADR02", nullptr},    {Subscriber, "ADR03", nullptr},
    {Subscriber, "ADR04", nullptr},      {Subscriber, "ADR05", nullptr},    {Subscriber, "ADR06", nullptr},
    {Subscriber, "ADR07", nullptr},      {Subscriber, "ADR08", nullptr},    {Subscriber, "ROUTA", nullptr},
    {Subscriber, "TABPRIX", nullptr},    {Subscriber, "PRENUSERVI", nullptr}, {Subscriber, "NBEXP", nullptr},
    {Subscriber, "DATE", nullptr},       {Subscriber, "NOABO", nullptr},    {Subscriber, "RELANCE", nullptr},
    {Subscriber, "ORIGINE", nullptr},    {Subscriber, "DERNUSERVI", nullptr}, {Subscriber, "AC", nullptr},
    {Subscriber, "TABPRIX1", nullptr},   {Subscriber, "TABPRIX2", nullptr}, {Subscriber, "NUMTD", nullptr},
    {Subscriber, "EMAIL", nullptr},      {Subscriber, "HS", nullptr},
    {Price, "TABPRIX", "TABPRIX_1"},     {Price, "PRIX", nullptr},          {Price, "NBNUMERO", nullptr},
    {Price, "PORG", nullptr},            {Price, "COMMENTAIR", nullptr},    {Price, "PRIXREVUE", nullptr},
    {Price, "TVA", nullptr},             {Price, "HS", "HS_1"},
    {Complement, "NOABO", "NOABO_1"},    {Complement, "TIERSPAYE", nullptr}, {Complement, "NOMLONG", nullptr},
    {Complement, "NOMLONG2", nullptr},   {Complement, "ORG1", nullptr},     {Complement, "ORG2", nullptr},
    {Complement, "ORG3", nullptr},       {Complement, "ORG4", nullptr},     {Complement, "ORG5", nullptr},
    {Complement, "ORG6", nullptr},       {Complement, "ORG7", nullptr},     {Complement, "ORG8", nullptr},
    {Payer, "TADR1", nullptr},           {Payer, "TADR2", nullptr},         {Payer, "TADR3", nullptr},
    {Payer, "TADR4", nullptr},           {Payer, "TADR5", nullptr},         {Payer, "TADR6", nullptr},
    {Payer, "TNUMERO", nullptr},
};

std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The records of a detail table reached by a whole-number key (the price
// row by TABPRIX, the complement by NOABO, the payer by TIERSPAYE), indexed
// once by a read of the file in record order: for each key the first
// record the detail's index gives, the visible one with the lowest record
// number. The index holds 8 bytes a record; the records themselves are
// kept only for the small tables (price rows, payers), the others read one
// at a time when asked.
class KeyedRecords {
public:
    KeyedRecords(const TDbfTable& component, std::string_view keyField, bool keepRecords)
        : m_file(component.FullTableName(), false, true), m_kept(keepRecords)
    {
        const int key = m_file.FieldNumber(keyField);
        if (key == 0)
            throw KorbalError(formatMessage(listingexporttext::MissingSourceField, {component.TableName(), keyField}));
        m_file.SetReadCache(true);
        const std::int32_t count = m_file.NumRecs();
        for (std::int32_t n = 1; n <= count; ++n) {
            m_file.GetRec(n);
            if (m_file.IsDeletedFlag())
                continue;
            const auto value = wholeNumber(stored::trimBoth(m_file.FieldBytesN(key)));
            if (!value)
                continue;
            m_keys.push_back({*value, n});
            if (m_kept)
                m_records.emplace_back(reinterpret_cast<const char*>(m_file.CurRecord()),
                                       std::size_t(m_file.RecLen()));
        }
        m_file.SetReadCache(false);
        std::vector<std::size_t> order(m_keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return m_keys[a] < m_keys[b]; });
        std::vector<Key> keys;
        std::vector<std::string> records;
        for (std::size_t i : order) {
            if (!keys.empty() && keys.back().value == m_keys[i].value)
                continue;
            keys.push_back(m_keys[i]);
            if (m_kept)
                records.push_back(std::move(m_records[i]));
        }
        m_keys = std::move(keys);
        m_records = std::move(records);
    }

    const DbfHandler& file() const { return m_file; }

    //! The record of the key given as stored text (its bytes, valid until
    //! the next call); nullptr when there is none.
    const std::uint8_t* find(std::string_view keyText)
    {
        m_current = nullptr;
        const auto value = wholeNumber(keyText);
        if (!value)
            return nullptr;
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), Key{*value, 0});
        if (it == m_keys.end() || it->value != *value)
            return nullptr;
        if (m_kept) {
            m_current = reinterpret_cast<const std::uint8_t*>(m_records[std::size_t(it - m_keys.begin())].data());
        } else {
            m_file.GetRec(it->record);
            m_current = m_file.CurRecord();
        }
        return m_current;
    }

private:
    struct Key {
        std::int64_t value;
        std::int32_t record;
        bool operator<(const Key& other) const
        {
            return value != other.value ? value < other.value : record < other.record;
        }
    };

    static std::optional<std::int64_t> wholeNumber(std::string_view text)
    {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    DbfHandler m_file;
    bool m_kept;
    std::vector<Key> m_keys;
    std::vector<std::string> m_records;
    const std::uint8_t* m_current = nullptr;
};

// The stored text of fields of a subscriber and of his details, read from
// the subscriber component's current record and from the detail records
// its keys reach: character fields without trailing blanks, other fields
// without blanks on either side, OEM bytes as the files hold them. A
// detail without record gives empty values, as does the payer of a
// subscriber without complement.
class StoredFields {
public:
    explicit StoredFields(ListingSources& s)
        : m_subscribers(s.subscribers), m_prices(s.prices, "TABPRIX", true),
          m_complements(s.complements, "NOABO", false), m_payers(s.payers, "TNUMERO", true),
          m_names{s.subscribers.TableName(), s.prices.TableName(), s.complements.TableName(), s.payers.TableName()}
    {
        m_priceKey = add(Subscriber, "TABPRIX");
        m_complementKey = add(Subscriber, "NOABO");
        m_payerKey = add(Complement, "TIERSPAYE");
    }

    //! The slot of a field; KorbalError when its table lacks it.
    std::size_t add(Source source, std::string_view name)
    {
        const DbfTableFile* file = handler(source);
        const int number = file ? file->FieldNumber(name) : 0;
        if (number == 0)
            throw KorbalError(formatMessage(listingexporttext::MissingSourceField, {m_names[source], name}));
        const Slot slot{source, std::size_t(file->FieldOffset(number)), std::size_t(file->FieldLength(number)),
                        file->FieldType(number) == 'C'};
        m_slots.push_back(slot);
        return m_slots.size() - 1;
    }

    //! Moves the details to the subscriber the component stands on.
    void follow()
    {
        m_records[Subscriber] = m_subscribers.DBFHandle()->CurRecord();
        m_records[Price] = m_prices.find((*this)(m_priceKey));
        m_records[Complement] = m_complements.find((*this)(m_complementKey));
        // A subscriber without complement has no payer either.
        m_records[Payer] = m_payers.find((*this)(m_payerKey));
    }

    std::string_view operator()(std::size_t slot) const
    {
        const Slot& s = m_slots[slot];
        const std::uint8_t* record = m_records[s.source];
        if (!record)
            return {};
        const std::string_view bytes(reinterpret_cast<const char*>(record) + s.offset, s.length);
        return s.character ? stored::trimRight(bytes) : stored::trimBoth(bytes);
    }

private:
    struct Slot {
        Source source;
        std::size_t offset; //!< in the record, deletion flag included
        std::size_t length;
        bool character;
    };

    const DbfTableFile* handler(Source source) const
    {
        switch (source) {
        case Price: return &m_prices.file();
        case Complement: return &m_complements.file();
        case Payer: return &m_payers.file();
        default: return m_subscribers.DBFHandle();
        }
    }

    TDbfTable& m_subscribers;
    KeyedRecords m_prices;
    KeyedRecords m_complements;
    KeyedRecords m_payers;
    std::array<std::string, 4> m_names;
    std::array<const std::uint8_t*, 4> m_records{}; //!< the current record of each source, or none
    std::size_t m_priceKey = 0;
    std::size_t m_complementKey = 0;
    std::size_t m_payerKey = 0;
    std::vector<Slot> m_slots;
};

// The values of one output for the current subscriber, in the order of its
// column names, as OEM bytes.
class RowMaker {
public:
    virtual ~RowMaker() = default;
    virtual const std::vector<std::string>& names() const = 0;
    //! Reads the current subscriber's details and gives the values, valid
    //! until the next call.
    virtual void make(std::vector<std::string_view>& values) = 0;
};

class FullRow : public RowMaker {
public:
    explicit FullRow(ListingSources& s) : m_fields(s)
    {
        for (const ColumnSource& c : FullColumns)
            m_slots.push_back(m_fields.add(c.source, c.field));
    }
    const std::vector<std::string>& names() const override { return listingColumns(); }
    void make(std::vector<std::string_view>& values) override
    {
        m_fields.follow();
        values.resize(std::size(FullColumns));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = m_fields(m_slots[i]);
    }

private:
    StoredFields m_fields;
    std::vector<std::size_t> m_slots;
};

// The reminder outputs address each subscriber to his paying third party
// when he has one (a third party whose TADR1 is not empty), with his own
// name and address in the later columns.
class ReminderRow : public RowMaker {
public:
    explicit ReminderRow(ListingSources& s) : m_fields(s)
    {
        // Slots from m_base on: ADR01 .. ADR08, NOABO .. EMAIL, NOMLONG,
        // TADR1 .. TADR6.
        m_base = m_fields.add(Subscriber, "ADR01");
        for (const char* f : {"ADR02", "ADR03", "ADR04", "ADR05", "ADR06", "ADR07", "ADR08", "NOABO", "PRENUSERVI",
                              "DERNUSERVI", "TABPRIX", "RELANCE", "ORIGINE", "EMAIL"})
            m_fields.add(Subscriber, f);
        m_fields.add(Complement, "NOMLONG");
        for (const char* f : {"TADR1", "TADR2", "TADR3", "TADR4", "TADR5", "TADR6"})
            m_fields.add(Payer, f);
    }
    const std::vector<std::string>& names() const override { return reminderColumns(); }
    void make(std::vector<std::string_view>& values) override
    {
        m_fields.follow();
        auto adr = [this](int n) { return m_fields(m_base + std::size_t(n - 1)); };  // ADR01 .. ADR08
        auto sub = [this](std::size_t i) { return m_fields(m_base + 8 + i); };       // NOABO .. EMAIL
        auto tadr = [this](int n) { return m_fields(m_base + std::size_t(15 + n)); }; // TADR1 .. TADR6
        m_own = query::addresseeName(m_fields(m_base + 15), adr(1), adr(2), adr(3));
        const std::string_view own = m_own;
        const bool payer = !tadr(1).empty();
        values.clear();
        values.emplace_back(payer ? tadr(1) : own);
        for (int line = 4; line <= 8; ++line)
            values.emplace_back(payer ? tadr(line - 2) : trimSpaces(adr(line)));
        for (std::size_t i = 0; i < 6; ++i) // NOABO .. ORIGINE
            values.emplace_back(sub(i));
        values.emplace_back(own);
        for (int line = 4; line <= 8; ++line)
            values.emplace_back(adr(line));
        values.emplace_back(adr(1));
        values.emplace_back(adr(2));
        values.emplace_back(adr(3));
        values.emplace_back(sub(6)); // EMAIL
    }

private:
    StoredFields m_fields;
    std::size_t m_base = 0;
    std::string m_own;
};

// The subscriber component walked from its first record with its links
// quiet: the details are read from the keys (StoredFields), so that the
// components linked to it do not follow each record; they follow once at
// the end.
class QuietWalk {
public:
    explicit QuietWalk(TDbfTable& table) : m_table(table) { m_table.DisableControls(); }
    ~QuietWalk() { m_table.EnableControls(); }
    QuietWalk(const QuietWalk&) = delete;
    QuietWalk& operator=(const QuietWalk&) = delete;

private:
    TDbfTable& m_table;
};

// The Windows-1252 byte of each OEM byte, through its character: one table
// for the whole file instead of two conversions a value.
class AnsiBytes {
public:
    AnsiBytes(const CodePage& oem, const CodePage& ansi)
    {
        for (int b = 0; b < 256; ++b) {
            std::size_t replaced = 0;
            const std::string ansiByte = ansi.fromUtf8(oem.toUtf8(std::string(1, char(b))), replaced);
            m_byte[std::size_t(b)] = ansiByte.empty() ? '?' : ansiByte[0];
            m_replaced[std::size_t(b)] = replaced > 0;
        }
    }
    //! Appends the Windows-1252 form of OEM bytes; the number of characters
    //! written "?" because Windows-1252 lacks them.
    std::size_t append(std::string& out, std::string_view oem) const
    {
        std::size_t replaced = 0;
        const std::size_t at = out.size();
        out.resize(at + oem.size());
        char* to = out.data() + at;
        for (char c : oem) {
            const auto b = static_cast<unsigned char>(c);
            *to++ = m_byte[b];
            replaced += m_replaced[b];
        }
        return replaced;
    }

private:
    std::array<char, 256> m_byte{};
    std::array<bool, 256> m_replaced{};
};

// Removes a file being written unless the writing reached its end.
class RemoveOnFailure {
public:
    explicit RemoveOnFailure(fs::path file) : m_file(std::move(file)) {}
    ~RemoveOnFailure()
    {
        if (m_armed) {
            std::error_code ec;
            fs::remove(m_file, ec);
        }
    }
    RemoveOnFailure(const RemoveOnFailure&) = delete;
    RemoveOnFailure& operator=(const RemoveOnFailure&) = delete;
    void done() { m_armed = false; }

private:
    fs::path m_file;
    bool m_armed = true;
};

std::size_t writeText(ListingSources& sources, RowMaker& row, const fs::path& file)
{
    RemoveOnFailure guard(file);
    const CodePage& oem = CodePage::get(sources.subscribers.CodePageNumber);
    const CodePage& ansi = CodePage::get(AnsiCodePage);
    std::size_t replaced = 0;
    query::BufferedFile out(file);
    std::string line;
    for (const std::string& name : row.names()) {
        if (!line.empty())
            line += ';';
        line += name;
    }
    out.Write(line);
    out.Write("\r\n");
    const AnsiBytes toAnsi(oem, ansi);
    std::vector<std::string_view> values;
    TDbfTable& subscribers = sources.subscribers;
    QuietWalk quiet(subscribers);
    for (subscribers.First(); !subscribers.Eof(); subscribers.Next()) {
        row.make(values);
        line.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                line += ';';
            replaced += toAnsi.append(line, values[i]);
        }
        line += "\r\n";
        out.Write(line);
    }
    out.Finish();
    guard.done();
    return replaced;
}

void writeTable(ListingSources& sources, RowMaker& row, const fs::path& templateFile, const fs::path& file)
{
    RemoveOnFailure guard(file);
    std::error_code ec;
    fs::copy_file(templateFile, file, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw KorbalError(
            formatMessage(listingexporttext::CannotCopy, {templateFile.string(), file.string(), ec.message()}));
    {
        DbfHandler out(file.string(), true, false);
        std::vector<int> numbers;
        for (const std::string& name : row.names()) {
            const int n = out.FieldNumber(name);
            if (n == 0)
                throw KorbalError(
                    formatMessage(listingexporttext::MissingColumn, {templateFile.filename().string(), name}));
            numbers.push_back(n);
        }
        BulkAppend bulk(out);
        std::vector<std::string_view> values;
        TDbfTable& subscribers = sources.subscribers;
        QuietWalk quiet(subscribers);
        for (subscribers.First(); !subscribers.Eof(); subscribers.Next()) {
            row.make(values);
            out.Blank();
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::string_view value = values[i];
                if (value.empty())
                    continue; // the record is blank already
                const auto width = std::size_t(out.FieldLength(numbers[i]));
                out.StringPutN(numbers[i], value.substr(0, std::min(width, value.size())));
            }
            bulk.Append();
        }
        bulk.Finish();
        out.Flush();
        out.Close();
    }
    guard.done();
}

} // namespace

const std::vector<std::string>& listingColumns()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const ColumnSource& c : FullColumns)
            out.emplace_back(c.name ? c.name : c.field);
        return out;
    }();
    return names;
}

const std::vector<std::string>& reminderColumns()
{
    static const std::vector<std::string> names{
        "ADR01",   "ADR04", "ADR05", "ADR06", "ADR07", "ADR08", "NOABO", "PRENUSERVI", "DERNUSERVI", "TABPRIX", "RELANCE",
        "ORIGINE", "ADR1",  "ADR4",  "ADR5",  "ADR6",  "ADR7",  "ADR8",  "ADR11",      "ADR02",      "ADR03",   "EMAIL"};
    return names;
}

std::size_t writeListingText(ListingSources& sources, const fs::path& file)
{
    FullRow row(sources);
    return writeText(sources, row, file);
}

std::size_t writeReminderText(ListingSources& sources, const fs::path& file)
{
    ReminderRow row(sources);
    return writeText(sources, row, file);
}

void writeListingTable(ListingSources& sources, const fs::path& templateFile, const fs::path& file)
{
    FullRow row(sources);
    writeTable(sources, row, templateFile, file);
}

void writeReminderTable(ListingSources& sources, const fs::path& templateFile, const fs::path& file)
{
    ReminderRow row(sources);
    writeTable(sources, row, templateFile, file);
}

} // namespace korbal::report_windows
