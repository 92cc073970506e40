#include "table_check.h"

#include "messages.h"

#include "storage/byte_order.h"
#include "storage/dbf_date.h"
#include "storage/errors.h"

#include <set>

namespace korbal::dbftool {
namespace {

constexpr int DateWidth = 8;
constexpr int LogicalWidth = 1;
constexpr std::string_view KnownTypes = "CNFDLMBG";
constexpr std::string_view KnownVisualFoxTypes = "CNFDLMBGIYTPVQW0";
constexpr std::uint8_t VisualFoxVersion = 0x30;

class Findings {
public:
    void warning(std::string text) { m_list.push_back({Finding::Severity::Warning, std::move(text)}); }
    void error(std::string text) { m_list.push_back({Finding::Severity::Error, std::move(text)}); }
    std::vector<Finding> take() { return std::move(m_list); }

private:
    std::vector<Finding> m_list;
};

void checkSize(DbfTableFile& table, Findings& findings)
{
    const std::int64_t size = table.FileSize();
    const std::int64_t headLen = table.HeadLen();
    const std::int64_t recLen = table.RecLen();
    // The count as the header stores it: the engine bounds its own by the
    // file's size.
    const std::int64_t counted = le::getU32(table.RawHeader() + 4);
    const std::int64_t expected = headLen + counted * recLen;
    if (size < headLen) {
        findings.error(formatMessage(text::ShorterThanHeader, {static_cast<long long>(headLen)}));
        return;
    }
    if (size == expected) {
        findings.warning(std::string(text::MissingEndMark));
        return;
    }
    if (size < expected) {
        findings.error(formatMessage(text::CountTooLarge, {static_cast<long long>(counted),
                                                           static_cast<long long>((size - headLen) / recLen)}));
        return;
    }
    // Past the counted records: the end mark as the last byte, whole records
    // the count leaves out, and stray bytes.
    std::uint8_t last = 0;
    table.Read(&last, 1, size - 1);
    const std::int64_t trailing = size - expected - (last == DbfTableFile::EofMark ? 1 : 0);
    // One append at a time, written in one piece: what a process that died
    // in the middle of one left is one record and its end mark past the
    // counted records.
    if (trailing == recLen && last == DbfTableFile::EofMark) {
        findings.warning(formatMessage(text::UnfinishedAppend, {static_cast<long long>(trailing)}));
        return;
    }
    if (const std::int64_t more = trailing / recLen; more > 0)
        findings.error(formatMessage(text::CountTooSmall, {static_cast<long long>(counted + more),
                                                           static_cast<long long>(counted)}));
    if (const std::int64_t stray = trailing % recLen; stray > 0)
        findings.error(formatMessage(text::StrayBytes, {static_cast<long long>(stray)}));
}

// A field as the findings name it: its name, or its number when it has none.
std::string fieldLabel(const FieldDescriptor& f)
{
    return f.name.empty() ? formatMessage("#%d", {f.number}) : f.name;
}

// A type letter as shown: the letter itself when printable, else its code.
std::string typeLabel(char type)
{
    const auto b = static_cast<unsigned char>(type);
    if (b > ' ' && b < 0x7F)
        return std::string(1, type);
    static constexpr char Hex[] = "0123456789ABCDEF";
    return std::string("0x") + Hex[b >> 4] + Hex[b & 0xF];
}

void checkDescriptors(const DbfTableFile& table, Findings& findings)
{
    const std::string_view known = table.FileVers() == VisualFoxVersion ? KnownVisualFoxTypes : KnownTypes;
    std::set<std::string> names;
    for (const FieldDescriptor& f : table.Fields()) {
        if (f.name.empty())
            findings.error(formatMessage(text::FieldWithoutName, {f.number}));
        else if (!names.insert(f.name).second)
            findings.error(formatMessage(text::DuplicateField, {f.name}));
        if (known.find(f.type) == std::string_view::npos) {
            findings.warning(formatMessage(text::UnknownFieldType, {fieldLabel(f), typeLabel(f.type)}));
            continue;
        }
        if (f.type == 'D' && f.width != DateWidth)
            findings.error(formatMessage(text::BadDateWidth, {fieldLabel(f), f.width}));
        if (f.type == 'L' && f.width != LogicalWidth)
            findings.error(formatMessage(text::BadLogicalWidth, {fieldLabel(f), f.width}));
        // A decimal part needs its digits and the point, and a digit before it.
        if ((f.type == 'N' || f.type == 'F') && f.decimals > 0 && f.decimals > f.width - 2)
            findings.error(formatMessage(text::BadDecimals, {fieldLabel(f), f.decimals, f.width}));
    }
}

// The header stores the year as years since 1900; a day is accepted when
// it exists in that century or the next, since writers differ.
bool isRealHeaderDate(const std::uint8_t* header)
{
    const int year = header[1], month = header[2], day = header[3];
    return dbfdate::isValid(1900 + year, month, day) || dbfdate::isValid(2000 + year, month, day);
}

void checkFlaws(const DbfTableFile& table, Findings& findings)
{
    const DbfFlaws& flaws = table.Flaws();
    if (flaws.missingTerminator)
        findings.warning(std::string(text::MissingTerminator));
    if (flaws.extraHeaderBytes)
        findings.warning(std::string(text::ExtraHeaderBytes));
    if (flaws.recordLengthPadded)
        findings.warning(std::string(text::RecordLengthPadded));
    if (flaws.zeroLanguage)
        findings.warning(std::string(text::ZeroLanguage));
    if (flaws.badHeaderDate || !isRealHeaderDate(table.RawHeader()))
        findings.warning(std::string(text::BadHeaderDate));
}

} // namespace

std::vector<Finding> checkTable(DbfTableFile& table)
{
    Findings findings;
    checkDescriptors(table, findings);
    checkSize(table, findings);
    checkFlaws(table, findings);
    return findings.take();
}

} // namespace korbal::dbftool
