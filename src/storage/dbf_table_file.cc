#include "storage/dbf_table_file.h"

#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/byte_order.h"
#include "storage/errors.h"
#include "storage/stored_text.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace korbal {

using names::upper;
using names::withDefaultExtension;

using le::getU16;
using le::getU32;
using le::putU16;
using le::putU32;
namespace {

using stored::trimBoth;
using stored::trimRight;

constexpr std::int64_t FullFileLockLength = 0x7FFFFFFF;
constexpr int MemoBlockSize = 512;

bool isAcceptedVersion(std::uint8_t v)
{
    return v == 0x03 || v == 0x83 || v == 0x04 || v == 0x8B || v == 0x30 || v == 0xF5;
}

struct Now {
    int year, month, day;
    std::uint32_t stamp; // ((hour * 64 + minute) * 64 + second) * 1024 + millisecond
};

Now now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    const auto ms = std::uint32_t(ts.tv_nsec / 1000000);
    const auto stamp = ((std::uint32_t(tm.tm_hour) * 64 + std::uint32_t(tm.tm_min)) * 64
                        + std::uint32_t(tm.tm_sec)) * 1024 + ms;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, stamp};
}

bool isTextNumberType(char type)
{
    return type == 'N' || type == 'F' || type == 'M' || type == 'B' || type == 'G';
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing

DbfTableFile::DbfTableFile(std::string_view fileName, bool readWrite, bool shared, std::string_view password)
    : DiskFile(withDefaultExtension(fileName, ".DBF"), readWrite, shared)
{
    open(password);
}

DbfTableFile::~DbfTableFile()
{
    CloseTable();
}

void DbfTableFile::CloseTable()
{
    try {
        DbfTableFile::Close();
    } catch (const EDbfError&) {
        // A destructor cannot report; the handle is closed by DiskFile, which
        // releases every lock this object held.
    }
}

void DbfTableFile::open(std::string_view password)
{
    // 1. The disk file.
    Reset();

    // 2. The header.
    if (Read(m_header.data(), HeaderSize, 0) < HeaderSize)
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
    if (!isAcceptedVersion(FileVers()))
        throw EDbfError(formatMessage(msg::HeaderInvalid, {fileName()}));

    // 3. Counts, lengths, flags and the password checks.
    const std::uint32_t count = headerU32(4);
    m_headLen = getU16(&m_header[8]);
    m_recLen = getU16(&m_header[10]);
    const int descriptorStart = HeaderSize;
    const int fixedPart = isVisualFox() ? HeaderSize + 1 + BacklinkSize : HeaderSize + 1;
    if (count > 0x7FFFFFFF || m_recLen < 1 || m_headLen < fixedPart + DescriptorSize)
        throw EDbfError(formatMessage(msg::HeaderInvalid, {fileName()}));
    m_tableFlags = m_header[28] & 0x07;
    m_lastChangeStamp = headerU32(16);
    if (!IsEncrypted() && !password.empty())
        throw EDbfEncryptionError(formatMessage(msg::PasswordForUnencrypted, {fileName()}));
    if (IsEncrypted() && password.empty())
        throw EDbfEncryptionError(formatMessage(msg::NoPassword, {fileName()}));
    m_readPassword = m_writePassword = std::string(password);

    // 4.-5. The descriptors.
    (void)descriptorStart;
    readDescriptors(password);
    // A damaged count never drives what is read or allocated: no more
    // records than the file can hold.
    m_numRecs = boundedCount(count);

    m_flaws.badHeaderDate = !dbfdate::isValid(2000 + m_header[1] % 100, m_header[2], m_header[3]);
    m_flaws.zeroLanguage = m_header[29] == 0;

    // 6. Buffers and state.
    const auto len = std::size_t(m_recLen);
    m_recordBuffer.assign(len + 1, ActiveFlag);
    m_recordBuffer[len] = EofMark;
    m_curRecord = m_recordBuffer.data();
    m_origRec.assign(len + 1, ActiveFlag);
    m_origRecNumber = 0;
    m_scratch.assign(len + 1, 0);
    m_changed.assign(m_fields.size() + 1, 0);
    SetPosition(0, false, true);
    m_state = DbfFileState::dbBrowse;
    m_headerStatus = DbfHeaderStatus::NotUpdated;
    SetLockProtocol(LockProtocol::Default);
    m_lastNumRecs = m_numRecs;
    HdrRead();
    DBFEvent(DbfEvent::dbTableChange, 0);
}

// Reads the descriptor area, unscrambled, and derives each field's offset
// and number. The field count comes from the header length, not from
// searching the terminator; a file whose terminator is missing altogether is
// recognised by its widths adding up only with one more descriptor.
void DbfTableFile::readDescriptors(std::string_view password)
{
    const int areaEnd = isVisualFox() ? m_headLen - 1 - BacklinkSize : m_headLen - 1;
    const int areaLen = areaEnd - HeaderSize;
    // One byte more than the area: the terminator, or the last byte of a
    // descriptor when the terminator is missing.
    std::vector<std::uint8_t> area(std::size_t(areaLen + 1));
    if (Read(area.data(), areaLen + 1, HeaderSize) < areaLen + 1)
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));

    auto build = [&](int count) {
        std::vector<std::uint8_t> bytes(area.begin(), area.begin() + count * DescriptorSize);
        if (IsEncrypted())
            Scramble(bytes.data(), bytes.size(), password);
        std::vector<FieldDescriptor> fields;
        fields.reserve(std::size_t(count));
        int offset = 1;
        for (int i = 0; i < count; ++i) {
            FieldDescriptor f;
            std::copy_n(bytes.begin() + i * DescriptorSize, DescriptorSize, f.raw.begin());
            const auto nameEnd = std::find(f.raw.begin(), f.raw.begin() + 11, std::uint8_t(0));
            f.name.assign(f.raw.begin(), nameEnd);
            f.name = std::string(trimRight(f.name, 0x21));
            f.type = upper(char(f.raw[11]));
            if (f.type == 'C') {
                f.width = f.raw[17] * 256 + f.raw[16];
                f.decimals = 0;
            } else {
                f.width = f.raw[16];
                f.decimals = f.raw[17];
            }
            f.offset = offset;
            f.number = i + 1;
            offset += f.width;
            fields.push_back(std::move(f));
        }
        return std::pair(std::move(fields), offset);
    };

    // The count from the header length, cut at a terminator found where a
    // descriptor would start: some writers pad the header after it.
    int count = areaLen / DescriptorSize;
    for (int i = 0; i < count; ++i) {
        const auto at = std::size_t(i * DescriptorSize);
        std::uint8_t first = area[at];
        if (IsEncrypted() && !password.empty())
            first ^= std::uint8_t((at & 0xFF) | static_cast<unsigned char>(password[at % password.size()]));
        if (first == Terminator) {
            count = i;
            m_flaws.extraHeaderBytes = true;
            break;
        }
    }
    auto [fields, end] = build(count);
    if (end != m_recLen && !IsEncrypted() && !isVisualFox() && (areaLen + 1) % DescriptorSize == 0) {
        auto [more, moreEnd] = build(count + 1);
        if (moreEnd == m_recLen) {
            fields = std::move(more);
            end = moreEnd;
            m_flaws.missingTerminator = true;
        }
    }
    if (end != m_recLen) {
        if (IsEncrypted())
            throw EDbfEncryptionError(formatMessage(msg::InvalidPassword, {fileName()}));
        throw EDbfError(formatMessage(msg::HeaderInvalid, {fileName()}));
    }
    m_flaws.extraHeaderBytes =
        m_flaws.extraHeaderBytes || (!m_flaws.missingTerminator && areaLen % DescriptorSize != 0);
    m_fields = std::move(fields);
}

bool DbfTableFile::Close()
{
    if (isClosed())
        return true;
    // The header is written before the handle goes: on an exclusive table,
    // and on a shared one whose file lock kept appends from writing it
    // (otherwise the records appended under the lock would be lost to the
    // record count). A shared table without the file lock never writes a
    // count from memory: others may have appended since.
    if (m_headerStatus == DbfHeaderStatus::Updated && (!isShared() || m_fileIsLocked))
        HdrWrite(true);
    ForceUnlock();
    m_fileIsLocked = false;
    m_appendLockLevels = 0;
    m_appendLockHeld = false;
    DiskFile::Close();
    m_state = DbfFileState::dbInactive;
    return true;
}

// ---------------------------------------------------------------------------
// Creating

std::vector<FieldSpec> DbfTableFile::ParseFieldList(std::string_view text)
{
    std::vector<FieldSpec> fields;
    auto bad = [](std::string_view part) {
        return EDbfError(formatMessage("Invalid field definition %s", {part}));
    };
    auto toInt = [&](std::string_view s, std::string_view part) {
        if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw bad(part);
        return std::stoi(std::string(s));
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string_view part = text.substr(start, comma - start);
        std::vector<std::string_view> bits;
        std::size_t b = 0;
        while (true) {
            const auto colon = part.find(':', b);
            bits.push_back(part.substr(b, colon == std::string_view::npos ? std::string_view::npos : colon - b));
            if (colon == std::string_view::npos)
                break;
            b = colon + 1;
        }
        if (bits.size() < 2 || bits.size() > 4 || bits[1].size() != 1)
            throw bad(part);
        FieldSpec f;
        f.name = std::string(bits[0]);
        f.type = upper(bits[1][0]);
        const bool sized = f.type == 'C' || f.type == 'N' || f.type == 'F';
        if (sized && bits.size() < 3)
            throw bad(part);
        if (bits.size() >= 3)
            f.width = toInt(bits[2], part);
        if (bits.size() == 4)
            f.decimals = toInt(bits[3], part);
        fields.push_back(std::move(f));
        start = comma + 1;
    }
    return fields;
}

void DbfTableFile::Create(std::string_view name, const std::vector<FieldSpec>& specs)
{
    const std::string tableName = withDefaultExtension(name, ".DBF");
    if (specs.empty() || specs.size() > 2046)
        throw EDbfError(formatMessage("Invalid number of fields for table %s", {paths::fullFileName(tableName)}));

    std::vector<std::uint8_t> descriptors;
    std::set<std::string> names;
    int recLen = 1;
    bool hasMemo = false;
    for (const FieldSpec& spec : specs) {
        std::string fieldName = spec.name.substr(0, 10);
        for (char& c : fieldName)
            c = upper(c);
        const bool nameOk = !fieldName.empty() && std::isalpha(static_cast<unsigned char>(fieldName[0]))
                         && std::all_of(fieldName.begin(), fieldName.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                            });
        if (!nameOk)
            throw EDbfError(formatMessage("Invalid field name %s", {spec.name}));
        if (!names.insert(fieldName).second)
            throw EDbfError(formatMessage("Duplicate field name %s", {fieldName}));
        int width = spec.width;
        int decimals = spec.decimals;
        switch (spec.type) {
        case 'C':
            if (width < 1 || width > 65535 || decimals != 0)
                throw EDbfError(formatMessage("Invalid width for field %s", {fieldName}));
            break;
        case 'N':
        case 'F':
            if (width < 1 || width > 254 || decimals < 0 || (decimals > 0 && decimals > width - 2) || decimals > 15)
                throw EDbfError(formatMessage("Invalid width for field %s", {fieldName}));
            break;
        case 'D': width = 8; decimals = 0; break;
        case 'L': width = 1; decimals = 0; break;
        case 'M':
        case 'B':
        case 'G':
            width = 10;
            decimals = 0;
            hasMemo = true;
            break;
        default:
            throw EDbfError(formatMessage("Invalid field type %s", {std::string(1, spec.type)}));
        }
        std::array<std::uint8_t, DescriptorSize> d{};
        std::copy(fieldName.begin(), fieldName.end(), d.begin());
        d[11] = std::uint8_t(spec.type);
        if (spec.type == 'C') {
            d[16] = std::uint8_t(width % 256);
            d[17] = std::uint8_t(width / 256);
        } else {
            d[16] = std::uint8_t(width);
            d[17] = std::uint8_t(decimals);
        }
        descriptors.insert(descriptors.end(), d.begin(), d.end());
        recLen += width;
    }
    if (recLen > 65535)
        throw EDbfError(formatMessage("Record too long for table %s", {paths::fullFileName(tableName)}));

    const int fieldCount = int(specs.size());
    std::vector<std::uint8_t> file(HeaderSize);
    const auto today = now();
    file[0] = hasMemo ? 0x83 : 0x03;
    file[1] = std::uint8_t(today.year % 100);
    file[2] = std::uint8_t(today.month);
    file[3] = std::uint8_t(today.day);
    putU16(&file[8], std::uint32_t(DescriptorSize * fieldCount + HeaderSize + 1));
    putU16(&file[10], std::uint32_t(recLen));
    file.insert(file.end(), descriptors.begin(), descriptors.end());
    file.push_back(Terminator);
    file.push_back(EofMark);

    DiskFile table(tableName, true, false);
    table.ReWrite();
    table.Write(file.data(), std::int64_t(file.size()), 0);
    table.Flush();
    table.Close();

    if (hasMemo) {
        std::vector<std::uint8_t> memo(MemoBlockSize + 1, 0);
        putU32(memo.data(), 1);
        const std::string base = std::filesystem::path(table.fileName()).stem().string();
        std::copy_n(base.begin(), std::min<std::size_t>(base.size(), MemoBlockSize - 8), memo.begin() + 8);
        memo[MemoBlockSize] = EofMark;
        const std::string memoName = std::filesystem::path(table.fileName()).replace_extension(".DBT").string();
        DiskFile memoFile(memoName, true, false);
        memoFile.ReWrite();
        memoFile.Write(memo.data(), std::int64_t(memo.size()), 0);
        memoFile.Flush();
    }
}

std::string DbfTableFile::MemoFileName() const
{
    const std::uint8_t v = FileVers();
    std::string extension;
    if (v == 0x83 || v == 0x8B)
        extension = ".DBT";
    else if (v == 0xF5 || (v == 0x30 && (m_tableFlags & 0x02)))
        extension = ".FPT";
    else
        return {};
    return paths::matchCase(std::filesystem::path(fileName()).replace_extension(extension)).string();
}

std::string DbfTableFile::BaseName() const
{
    return std::filesystem::path(fileName()).stem().string();
}

// ---------------------------------------------------------------------------
// Records

void DbfTableFile::ReadRecord(std::int32_t n, std::uint8_t* into)
{
    const std::int64_t position = std::int64_t(m_headLen) + std::int64_t(n - 1) * m_recLen;
    if (m_rangeHeld && n <= m_numRecs) {
        // Nobody else writes a counted record while the range is held: the
        // records are read by blocks of some 64 KB, as a walk asks for them.
        if (n < m_heldBlockFirst || n >= m_heldBlockFirst + m_heldBlockCount) {
            constexpr std::int64_t BlockBytes = 64 * 1024;
            const auto count = std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(1, BlockBytes / m_recLen),
                                                                     m_numRecs - n + 1));
            m_heldBlock.resize(std::size_t(count) * std::size_t(m_recLen));
            m_heldBlockCount = 0;
            // A file cut short keeps the records it still holds readable.
            const std::int64_t got = Read(m_heldBlock.data(), std::int64_t(m_heldBlock.size()), position);
            if (got < m_recLen)
                throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
            m_heldBlockFirst = n;
            m_heldBlockCount = std::int32_t(got / m_recLen);
        }
        std::memcpy(into, m_heldBlock.data() + std::size_t(n - m_heldBlockFirst) * std::size_t(m_recLen),
                    std::size_t(m_recLen));
    } else if (Read(into, m_recLen, position) < m_recLen) {
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
    }
    if (IsEncrypted())
        Scramble(into, std::size_t(m_recLen), m_readPassword);
}

void DbfTableFile::WriteRecord(std::int32_t n, const std::uint8_t* from, bool withEofMark)
{
    const auto len = std::size_t(m_recLen);
    const std::uint8_t* data = from;
    if (IsEncrypted() || withEofMark) {
        std::memcpy(m_scratch.data(), from, len);
        if (IsEncrypted())
            Scramble(m_scratch.data(), len, m_writePassword);
        m_scratch[len] = EofMark;
        data = m_scratch.data();
    }
    const std::int64_t position = std::int64_t(m_headLen) + std::int64_t(n - 1) * m_recLen;
    try {
        Write(data, std::int64_t(len + (withEofMark ? 1 : 0)), position);
    } catch (...) {
        m_heldBlockCount = 0; // what the file now holds there is not known
        throw;
    }
    if (n >= m_heldBlockFirst && n < m_heldBlockFirst + m_heldBlockCount)
        std::memcpy(m_heldBlock.data() + std::size_t(n - m_heldBlockFirst) * len, data, len);
}

void DbfTableFile::RememberBeforeImage()
{
    std::memcpy(m_origRec.data(), m_curRecord, std::size_t(m_recLen));
    m_origRecNumber = m_recNumber;
}

void DbfTableFile::throwRecordNotInTable(std::int32_t n) const
{
    throw EDbfError(formatMessage(msg::RecordNotInTable, {n, fileName()}));
}

void DbfTableFile::GetRec(std::int32_t n)
{
    // 1. An empty table may have grown meanwhile.
    if (m_numRecs == 0) {
        HdrRead();
        if (m_numRecs == 0) {
            m_eof = m_tof = true;
            return;
        }
    }
    // 2. Relative codes.
    switch (n) {
    case recno::Next: n = m_eof ? m_numRecs + 1 : m_recNumber + 1; break;
    case recno::Previous:
        if (m_eof) { // from beyond the end, the last record
            n = m_numRecs;
        } else if (m_recNumber <= 1) {
            m_tof = true;
            return;
        } else {
            n = m_recNumber - 1;
        }
        break;
    case recno::Top: n = 1; break;
    case recno::Bottom: n = m_numRecs; break;
    case recno::Current: n = m_recNumber; break;
    default: break;
    }
    if (n <= 0)
        throwRecordNotInTable(n);
    // 3. Beyond the known end: someone may have appended.
    if (n > m_numRecs) {
        HdrRead();
        if (n == m_numRecs + 1) {
            m_eof = true;
            return;
        }
        if (n > m_numRecs)
            throwRecordNotInTable(n);
    }
    // 4. Read.
    DBFEvent(DbfEvent::dbPreRead, n);
    ReadRecord(n, m_curRecord);
    SetPosition(n, false, false);
    DBFEvent(DbfEvent::dbPostRead, n);
    if (m_state != DbfFileState::dbCopy)
        m_state = DbfFileState::dbBrowse;
    RememberBeforeImage();
}

void DbfTableFile::PutRec(std::int32_t n)
{
    // 1. Only an existing record, and not while appending.
    if (n < 1 || n > m_numRecs || m_state == DbfFileState::dbAppend)
        throwRecordNotInTable(n);
    // 2. The before-image lets the index layer find the old keys.
    DBFEvent(DbfEvent::dbPreWrite, n);
    if (m_origRecNumber != n) {
        ReadRecord(n, m_origRec.data());
        m_origRecNumber = n;
    }
    // 3. Write.
    m_headerStatus = DbfHeaderStatus::Updated;
    WriteRecord(n, m_curRecord, false);
    m_recNumber = n;
    m_changedByUs = true;
    // 4. Header, notification, flush, before-image.
    HdrUpdate();
    DBFEvent(DbfEvent::dbPostWrite, n);
    if (m_state != DbfFileState::dbCopy)
        m_state = DbfFileState::dbBrowse;
    if (m_autoFlush)
        Flush();
    RememberBeforeImage();
}

void DbfTableFile::AppendRec()
{
    // The writes go in an order that a process dying at any point leaves
    // either no record (the count does not hold it) or a record every index
    // holds: the record past the counted ones, its keys, then the count.
    // Bytes and keys past the count are an unfinished append that is not
    // part of the table; the next append takes its place and its keys.
    // 1. One appender at a time.
    LockAppend();
    const std::int32_t oldNumRecs = m_numRecs;
    const std::int32_t oldRecNumber = m_recNumber;
    const DbfHeaderStatus oldStatus = m_headerStatus;
    const std::array<std::uint8_t, HeaderSize> oldHeader = m_header;
    bool recordWritten = false;
    m_lastAppended = 0;
    try {
        // 2. The record count as the other users left it. Under the file
        //    lock the count in memory is the true one.
        DBFEvent(DbfEvent::dbPreWrite, 0);
        if (!m_fileIsLocked)
            HdrRead();
        forgetUnfinishedAppend();
        m_headerStatus = DbfHeaderStatus::Updated;
        m_curRecord[0] = ActiveFlag;
        m_numRecs += 1;
        m_recNumber = m_numRecs;
        // 4. The record and the end mark, past the counted records.
        recordWritten = true;
        WriteRecord(m_recNumber, m_curRecord, true);
        m_changedByUs = true;
        // 5. Keys, then the count. A key maintenance that fails does not
        //    lose the record: it is counted all the same, the error goes
        //    on, and the index rebuild of the next opening repairs the index.
        try {
            DBFEvent(DbfEvent::dbPostWrite, 0);
        } catch (...) {
            HdrWrite(false);
            m_lastAppended = m_recNumber;
            throw;
        }
        HdrWrite(false);
        m_lastAppended = m_recNumber;
        m_knownCapacity = std::max<std::int64_t>(m_knownCapacity, m_numRecs); // the file holds it now
        if (m_state != DbfFileState::dbCopy)
            m_state = DbfFileState::dbBrowse;
        if (m_autoFlush)
            Flush();
    } catch (...) {
        if (m_lastAppended == 0) {
            // Nothing counted: the table stays as it was, header included.
            if (recordWritten)
                restoreEndMark(oldNumRecs);
            m_numRecs = oldNumRecs;
            m_recNumber = oldRecNumber;
            m_headerStatus = oldStatus;
            m_header = oldHeader;
        }
        UnlockAppend();
        throw;
    }
    UnlockAppend();
    m_eof = m_tof = false;
    RememberBeforeImage();
}

// Bytes past the counted records are what an append that did not finish
// left (a process that died, a write that failed): the index layer takes
// their keys out before a new record takes their place.
//
// A run of appends (BulkAppend) that did not finish leaves several records
// past the count, each perhaps with its keys: every whole one is visited.
void DbfTableFile::forgetUnfinishedAppend()
{
    std::vector<std::uint8_t> bytes;
    if (!ReadUnfinishedAppend(bytes))
        return;
    ForgetRecordKeys(m_numRecs + 1, bytes.data());
    const std::int64_t size = FileSize();
    for (std::int32_t n = m_numRecs + 2;; ++n) {
        const std::int64_t position = std::int64_t(m_headLen) + std::int64_t(n - 1) * m_recLen;
        if (n <= 0 || size < position + m_recLen || Read(bytes.data(), m_recLen, position) < m_recLen)
            break;
        if (IsEncrypted())
            Scramble(bytes.data(), std::size_t(m_recLen), m_readPassword);
        ForgetRecordKeys(n, bytes.data());
    }
}

void DbfTableFile::WriteRecordRun(std::int32_t after, const std::uint8_t* records, std::int32_t count)
{
    const std::size_t bytes = std::size_t(count) * std::size_t(m_recLen);
    std::vector<std::uint8_t> run(bytes + 1);
    std::memcpy(run.data(), records, bytes);
    if (IsEncrypted())
        for (std::size_t off = 0; off < bytes; off += std::size_t(m_recLen))
            Scramble(run.data() + off, std::size_t(m_recLen), m_writePassword);
    run[bytes] = EofMark;
    m_heldBlockCount = 0;
    Write(run.data(), std::int64_t(run.size()), std::int64_t(m_headLen) + std::int64_t(after) * m_recLen);
}

void DbfTableFile::CutAfterRecords(std::int32_t records)
{
    if (isShared() && !m_fileIsLocked)
        return;
    const off_t end = off_t(m_headLen) + off_t(records) * m_recLen + 1;
    while (::ftruncate(handle(), end) != 0 && errno == EINTR) {
    }
}

void DbfTableFile::CountRecords(std::int32_t records)
{
    m_numRecs = records;
    m_knownCapacity = std::max<std::int64_t>(m_knownCapacity, records);
    m_headerStatus = DbfHeaderStatus::Updated;
    m_changedByUs = true;
    HdrWrite(true);
}

bool DbfTableFile::ReadUnfinishedAppend(std::vector<std::uint8_t>& into)
{
    const std::int64_t position = std::int64_t(m_headLen) + std::int64_t(m_numRecs) * m_recLen;
    if (FileSize() < position + m_recLen)
        return false;
    into.assign(std::size_t(m_recLen) + 1, ActiveFlag);
    if (Read(into.data(), m_recLen, position) < m_recLen)
        return false;
    if (IsEncrypted())
        Scramble(into.data(), std::size_t(m_recLen), m_readPassword);
    return true;
}

// After a failed append, the end mark goes back after the counted records
// so that the file reads as it did. Best effort: when even this write fails
// the bytes stay as an unfinished append, which the next append replaces.
void DbfTableFile::restoreEndMark(std::int32_t records)
{
    const std::uint8_t eof = EofMark;
    m_heldBlockCount = 0;
    try {
        Write(&eof, 1, std::int64_t(m_headLen) + std::int64_t(records) * m_recLen);
    } catch (const EDbfError&) {
        // The original failure is the one reported.
    }
}

void DbfTableFile::ForgetRecordKeys(std::int32_t, const std::uint8_t*) {}

void DbfTableFile::DeleteRec()
{
    if (m_curRecord[0] == DeletedFlag)
        return;
    m_curRecord[0] = DeletedFlag;
    m_changed[0] = 1;
    PutRec(m_recNumber);
}

void DbfTableFile::Undelete()
{
    if (m_curRecord[0] == ActiveFlag)
        return;
    m_curRecord[0] = ActiveFlag;
    m_changed[0] = 1;
    PutRec(m_recNumber);
}

void DbfTableFile::Blank()
{
    std::memset(m_curRecord, ActiveFlag, std::size_t(m_recLen));
    for (const FieldDescriptor& f : m_fields) {
        if (f.type == 'N' || f.type == 'F') {
            std::string unused;
            if (auto text = dbfnumber::formatInWidth(0.0, f.width, f.decimals, unused))
                std::memcpy(m_curRecord + f.offset, text->data(), text->size());
        } else if (isVisualFox() && (f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T')) {
            std::memset(m_curRecord + f.offset, 0, std::size_t(f.width));
        }
    }
    std::fill(m_changed.begin(), m_changed.end(), std::uint8_t(1));
    DBFEvent(DbfEvent::dbRecordChange, 0);
}

void DbfTableFile::ClearChanged()
{
    std::fill(m_changed.begin(), m_changed.end(), std::uint8_t(0));
}

void DbfTableFile::DBFEvent(DbfEvent, std::int32_t) {}

bool DbfTableFile::WithIndex()
{
    return false;
}

std::int32_t DbfTableFile::boundedCount(std::uint32_t count)
{
    const std::int64_t wanted = std::min<std::int64_t>(count, 0x7FFFFFFF);
    if (wanted <= m_knownCapacity)
        return std::int32_t(wanted);
    // The file size is asked only when the count goes beyond what it was
    // last seen to hold: shared files only grow.
    const std::int64_t size = FileSize();
    m_knownCapacity = size > m_headLen ? (size - m_headLen) / m_recLen : 0;
    return std::int32_t(std::min(wanted, m_knownCapacity));
}

void DbfTableFile::SetRecordCountFromFileSize()
{
    const std::int64_t size = FileSize();
    const std::int64_t records = size > m_headLen ? (size - m_headLen) / m_recLen : 0;
    m_numRecs = std::int32_t(std::min<std::int64_t>(records, 0x7FFFFFFF));
    m_knownCapacity = m_numRecs;
}

// ---------------------------------------------------------------------------
// Header maintenance

std::uint32_t DbfTableFile::headerU32(int offset) const
{
    return getU32(&m_header[std::size_t(offset)]);
}

void DbfTableFile::setHeaderU32(int offset, std::uint32_t value)
{
    putU32(&m_header[std::size_t(offset)], value);
}

void DbfTableFile::HdrRead()
{
    // Exclusive, or under the file lock: nobody else writes the count, and
    // the one in memory may hold appends the header does not have yet.
    if (!isShared() || m_fileIsLocked) {
        m_changedByOthers = false;
        return;
    }
    std::array<std::uint8_t, HeaderSize> header{};
    if (DiskFile::Read(header.data(), HeaderSize, 0) < HeaderSize)
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
    m_header = header;
    if (m_trustFileSize) {
        SetRecordCountFromFileSize();
    } else {
        m_numRecs = boundedCount(headerU32(4));
    }
    const std::uint32_t stamp = headerU32(16);
    if (m_numRecs != m_lastNumRecs || stamp != m_lastChangeStamp)
        m_changedByOthers = true;
    m_lastNumRecs = m_numRecs;
    m_lastChangeStamp = stamp;
}

void DbfTableFile::HdrWrite(bool force)
{
    if (!isReadWrite() || m_headerStatus != DbfHeaderStatus::Updated || (!force && m_fileIsLocked))
        return;
    const Now t = now();
    m_header[1] = std::uint8_t(t.year % 100);
    m_header[2] = std::uint8_t(t.month);
    m_header[3] = std::uint8_t(t.day);
    setHeaderU32(4, std::uint32_t(m_numRecs));
    m_header[28] = m_tableFlags;
    setHeaderU32(16, t.stamp);
    m_header[15] = m_writePassword.empty() ? 0 : 1;
    setHeaderU32(20, m_userId);
    DiskFile::Write(m_header.data(), HeaderSize, 0);
    m_headerStatus = DbfHeaderStatus::NotUpdated;
    m_lastNumRecs = m_numRecs;
    m_lastChangeStamp = t.stamp;
}

void DbfTableFile::HdrUpdate()
{
    if (!isReadWrite() || m_headerStatus != DbfHeaderStatus::Updated || m_fileIsLocked)
        return;
    if (m_rangeHeld) {
        // One stamp at the first write of the hold, the last at its release.
        if (m_stampWrittenInHold) {
            m_stampPending = true;
            m_headerStatus = DbfHeaderStatus::NotUpdated;
            return;
        }
        m_stampWrittenInHold = true;
    }
    const Now t = now();
    std::uint8_t stampAndUser[8];
    putU32(stampAndUser, t.stamp);
    putU32(stampAndUser + 4, m_userId);
    DiskFile::Write(stampAndUser, 8, 16);
    setHeaderU32(16, t.stamp);
    setHeaderU32(20, m_userId);
    const auto year = std::uint8_t(t.year % 100);
    if (m_header[1] != year || m_header[2] != t.month || m_header[3] != t.day) {
        m_header[1] = year;
        m_header[2] = std::uint8_t(t.month);
        m_header[3] = std::uint8_t(t.day);
        DiskFile::Write(m_header.data(), 4, 0);
    }
    m_headerStatus = DbfHeaderStatus::NotUpdated;
    m_lastChangeStamp = t.stamp;
}

int DbfTableFile::ExternalChange()
{
    HdrRead();
    const int result = (m_changedByUs ? 1 : 0) | (m_changedByOthers ? 2 : 0);
    m_changedByUs = m_changedByOthers = false;
    return result;
}

std::int32_t DbfTableFile::HeaderDate() const
{
    return m_header[1] * 65536 + m_header[2] * 256 + m_header[3];
}

std::uint32_t DbfTableFile::HeaderChangeStamp() const { return headerU32(16); }
std::uint32_t DbfTableFile::HeaderUser() const { return headerU32(20); }

void DbfTableFile::Flush()
{
    DiskFile::Flush();
    DBFEvent(DbfEvent::dbFlush, 0);
}

// ---------------------------------------------------------------------------
// Locks

void DbfTableFile::SetLockProtocol(LockProtocol protocol)
{
    m_lockProtocol = protocol;
    switch (protocol) {
    case LockProtocol::Default:
    case LockProtocol::FoxLock:
        m_dirtyReadMin = 0x40000000;
        m_dirtyReadMax = 0x7FFFFFFE;
        m_dirtyReadRng = 0x3FFFFFFF;
        break;
    case LockProtocol::DB4Lock:
        m_dirtyReadMin = 0x40000000;
        m_dirtyReadMax = 0xEFFFFFFF;
        m_dirtyReadRng = 0xB0000000;
        break;
    case LockProtocol::ClipLock:
        m_dirtyReadMin = m_dirtyReadMax = m_dirtyReadRng = 1000000000;
        break;
    }
}

std::int64_t DbfTableFile::RecordLockOffset(std::int32_t record)
{
    switch (m_lockProtocol) {
    case LockProtocol::DB4Lock: return m_dirtyReadMax - record - 1;
    case LockProtocol::ClipLock: return m_dirtyReadMin + record;
    case LockProtocol::Default:
    case LockProtocol::FoxLock: break;
    }
    if (WithIndex())
        return m_dirtyReadMax - record;
    return m_dirtyReadMin + m_headLen + std::int64_t(record - 1) * m_recLen;
}

// The record lock of the Default protocol has two places, chosen by
// whether an index is open; a writer holding one would not exclude a writer
// holding the other. Every record lock here takes both: the counted one at
// the place the protocol gives, and the other beside it, held as long as
// the first.
std::int64_t DbfTableFile::companionLockOffset(std::int32_t record)
{
    if (m_lockProtocol != LockProtocol::Default && m_lockProtocol != LockProtocol::FoxLock)
        return -1;
    if (WithIndex())
        return m_dirtyReadMin + m_headLen + std::int64_t(record - 1) * m_recLen;
    return m_dirtyReadMax - record;
}

bool DbfTableFile::RLock()
{
    if (m_fileIsLocked) {
        ++dfLockRec;
        return true;
    }
    const bool first = dfLockRec == 0;
    if (!LockRecord(RecordLockOffset(m_recNumber), 1))
        return false;
    if (first && isShared()) {
        const std::int64_t other = companionLockOffset(m_recNumber);
        if (other >= 0) {
            if (!TrySystemLock(other, 1)) {
                DiskFile::UnLock();
                return false;
            }
            m_companionLock = other;
        }
    }
    return true;
}

bool DbfTableFile::HoldRecord(std::int32_t record)
{
    const std::int64_t place = RecordLockOffset(record);
    if (!TrySystemLock(place, 1))
        return false;
    const std::int64_t other = companionLockOffset(record);
    if (other >= 0 && !TrySystemLock(other, 1)) {
        SystemUnlock(place, 1);
        return false;
    }
    return true;
}

bool DbfTableFile::HoldFileRange()
{
    if (!TrySystemLock(m_dirtyReadMin, m_dirtyReadRng))
        return false;
    m_rangeHeld = true;
    m_heldBlockCount = 0;
    m_stampWrittenInHold = m_stampPending = false;
    return true;
}

// The held locks are ranges of this object's own lock owner inside the
// file-lock range; a release of that range frees them all at once. A
// counted lock of this object is never taken meanwhile (see the callers).
// The change stamp of the last writes goes to the header first, while the
// range is still held; when even that write fails, the stamp of the first
// write of the hold is there, which tells the other users that the table
// changed.
void DbfTableFile::ReleaseHeld()
{
    if (m_rangeHeld) {
        m_rangeHeld = false;
        m_heldBlock.clear();
        m_heldBlock.shrink_to_fit();
        m_heldBlockCount = 0;
        if (m_stampPending) {
            m_stampPending = false;
            m_headerStatus = DbfHeaderStatus::Updated;
            try {
                HdrUpdate();
            } catch (const KorbalError&) {
            }
        }
    }
    if (isShared())
        SystemUnlock(m_dirtyReadMin, m_dirtyReadRng);
}

bool DbfTableFile::UnLock()
{
    const bool last = dfLockRec == 1;
    DiskFile::UnLock();
    if (last && m_companionLock >= 0) {
        const std::int64_t other = m_companionLock;
        m_companionLock = -1;
        SystemUnlock(other, 1);
    }
    return true;
}

bool DbfTableFile::FLock()
{
    if (m_fileIsLocked) {
        ++dfLockRec;
        return true;
    }
    if (!LockRecord(m_dirtyReadMin, m_dirtyReadRng))
        return false;
    HdrRead();
    m_fileIsLocked = true;
    return true;
}

bool DbfTableFile::LockFullFile()
{
    if (m_fileIsLocked) {
        ++dfLockRec;
        return true;
    }
    if (!LockRecord(0, FullFileLockLength))
        return false;
    HdrRead();
    m_fileIsLocked = true;
    return true;
}

void DbfTableFile::LockOff()
{
    if (m_fileIsLocked && dfLockRec == 1)
        HdrWrite(true);
    UnLock();
    m_fileIsLocked = m_fileIsLocked && dfLockRec > 0;
}

bool DbfTableFile::LockAppend()
{
    // Nested holds (a numbering that reads the highest number and appends
    // under one hold) only count: the system lock is taken once.
    if (m_appendLockLevels > 0) {
        ++m_appendLockLevels;
        return true;
    }
    if (isShared() && !m_fileIsLocked) {
        const int attempts = std::max(1, dfAccessMiliSeconds / std::max<int>(1, dfAccessMSecDelay));
        bool taken = false;
        for (int i = 0; i < attempts && !taken; ++i) {
            taken = TrySystemLock(m_dirtyReadMax, 1);
            if (!taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(dfAccessMSecDelay));
        }
        if (!taken)
            throw EDbfError(formatMessage(msg::CannotLock, {fileName()}));
        m_appendLockHeld = true;
    }
    m_appendLockLevels = 1;
    return true;
}

void DbfTableFile::UnlockAppend()
{
    if (m_appendLockLevels == 0 || --m_appendLockLevels > 0)
        return;
    if (m_appendLockHeld) {
        m_appendLockHeld = false;
        SystemUnlock(m_dirtyReadMax, 1);
    }
}

// ---------------------------------------------------------------------------
// Scrambling

void DbfTableFile::Scramble(std::uint8_t* buffer, std::size_t length, std::string_view password)
{
    const std::size_t k = password.size();
    if (k == 0)
        return;
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] ^= std::uint8_t((i & 0xFF) | static_cast<unsigned char>(password[i % k]));
}

void DbfTableFile::SetPasswords(std::string read, std::string write)
{
    m_readPassword = std::move(read);
    m_writePassword = std::move(write);
    m_header[15] = m_writePassword.empty() ? 0 : 1;
}

std::vector<std::uint8_t> DbfTableFile::StoredDescriptors(std::string_view password) const
{
    std::vector<std::uint8_t> area;
    area.reserve(m_fields.size() * DescriptorSize);
    for (const FieldDescriptor& f : m_fields)
        area.insert(area.end(), f.raw.begin(), f.raw.end());
    Scramble(area.data(), area.size(), password);
    return area;
}

std::vector<std::uint8_t> DbfTableFile::StoredHeaderArea()
{
    std::vector<std::uint8_t> area(static_cast<std::size_t>(m_headLen));
    if (DiskFile::Read(area.data(), m_headLen, 0) < m_headLen)
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
    return area;
}

void DbfTableFile::ReloadHeader()
{
    if (DiskFile::Read(m_header.data(), HeaderSize, 0) < HeaderSize)
        throw EDbfError(formatMessage(msg::ShortRead, {fileName()}));
    SetRecordCountFromFileSize();
    m_lastNumRecs = m_numRecs;
    m_lastChangeStamp = headerU32(16);
    m_headerStatus = DbfHeaderStatus::NotUpdated;
}

// ---------------------------------------------------------------------------
// Fields

int DbfTableFile::FieldNumber(std::string_view name) const
{
    name = trimRight(name, 0x21);
    for (const FieldDescriptor& f : m_fields) {
        if (f.name.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = upper(f.name[i]) == upper(name[i]);
        if (same)
            return f.number;
    }
    return 0;
}

int DbfTableFile::fieldByName(std::string_view name) const
{
    const int n = FieldNumber(name);
    if (n == 0)
        throw EDbfError(formatMessage(msg::NoFieldName, {fileName() + "->" + std::string(name)}));
    return n;
}

int DbfTableFile::checkedField(std::string_view name, std::string_view accepted) const
{
    const int n = fieldByName(name);
    if (accepted.find(Field(n).type) == std::string_view::npos)
        throw EDbfError(formatMessage(msg::IncorrectType, {name}));
    return n;
}

std::string DbfTableFile::fieldContext(int number, std::string_view text) const
{
    return BaseName() + "->" + Field(number).name + " (" + std::string(text) + ")";
}

void DbfTableFile::throwInvalidValue(std::string_view kind, int number) const
{
    throw EDbfError(formatMessage(msg::InvalidValue, {kind, Field(number).name}));
}

std::string_view DbfTableFile::FieldBytesN(int number) const
{
    if (!inRange(number))
        return {};
    const FieldDescriptor& f = Field(number);
    return {reinterpret_cast<const char*>(m_curRecord + f.offset), std::size_t(f.width)};
}

int DbfTableFile::FieldDecimals(int number) const { return inRange(number) ? Field(number).decimals : 0; }
int DbfTableFile::FieldLength(int number) const { return inRange(number) ? Field(number).width : 0; }
int DbfTableFile::FieldOffset(int number) const { return inRange(number) ? Field(number).offset : 0; }
std::string DbfTableFile::FieldName(int number) const { return inRange(number) ? Field(number).name : std::string(); }
char DbfTableFile::FieldType(int number) const { return inRange(number) ? Field(number).type : '\0'; }

std::string DbfTableFile::FieldGet(std::string_view name) { return FieldGetN(fieldByName(name)); }
std::string DbfTableFile::FieldGetN(int number) { return std::string(FieldBytesN(number)); }

void DbfTableFile::FieldPut(std::string_view name, std::string_view bytes) { FieldPutN(fieldByName(name), bytes); }

void DbfTableFile::FieldPutN(int number, std::string_view bytes)
{
    if (!inRange(number))
        return;
    const FieldDescriptor& f = Field(number);
    const std::size_t n = std::min(bytes.size(), std::size_t(f.width));
    std::memcpy(m_curRecord + f.offset, bytes.data(), n);
    std::memset(m_curRecord + f.offset + n, ' ', std::size_t(f.width) - n);
    m_changed[std::size_t(number)] = 1;
}

std::string DbfTableFile::StringGet(std::string_view name) { return StringGetN(fieldByName(name)); }

std::string DbfTableFile::StringGetN(int number)
{
    return std::string(trimRight(FieldBytesN(number), 0x21));
}

void DbfTableFile::StringPut(std::string_view name, std::string_view text) { StringPutN(fieldByName(name), text); }

void DbfTableFile::StringPutN(int number, std::string_view text)
{
    if (!inRange(number))
        return;
    putFromText(number, text);
}

// Writes a value given as text by the rules of the field's type.
void DbfTableFile::putFromText(int number, std::string_view text)
{
    const FieldDescriptor& f = Field(number);
    if (f.type == 'D') {
        const std::string_view t = trimBoth(text);
        std::int32_t julian = dbfdate::NoDate;
        if (t.empty() || t == "00000000") {
            julian = dbfdate::NoDate;
        } else if (t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            julian = dbfdate::parseYmd(t).value_or(dbfdate::NoDate);
        } else if (auto d = dbfdate::parseShortDate(t)) {
            julian = *d;
        } else {
            throwInvalidValue("Date", number);
        }
        putDateText(number, julian);
    } else if (f.type == 'L') {
        const std::string_view t = trimBoth(text);
        bool value = false;
        if (!t.empty() && std::string_view("TtYyJj").find(t[0]) != std::string_view::npos) {
            value = true;
        } else if (!t.empty() && std::string_view("FfNn").find(t[0]) != std::string_view::npos) {
            value = false;
        } else if (auto v = dbfnumber::parse(t); v && !t.empty()) {
            value = *v != 0;
        } else {
            throwInvalidValue("Logical", number);
        }
        LogicPutN(number, value);
    } else if (isTextNumberType(f.type) || (isVisualFox() && (f.type == 'I' || f.type == 'Y'))) {
        const auto value = dbfnumber::parse(trimRight(text, 0x21));
        if (!value)
            throwInvalidValue("Number", number);
        NumberPutN(number, *value);
    } else {
        const std::size_t n = std::min(text.size(), std::size_t(f.width));
        std::memcpy(m_curRecord + f.offset, text.data(), n);
        std::memset(m_curRecord + f.offset + n, ' ', std::size_t(f.width) - n);
        m_changed[std::size_t(number)] = 1;
    }
}

double DbfTableFile::NumberGet(std::string_view name) { return NumberGetN(checkedField(name, "NBFGIM")); }

double DbfTableFile::NumberGetN(int number)
{
    if (!inRange(number))
        return 0;
    const FieldDescriptor& f = Field(number);
    const std::uint8_t* p = m_curRecord + f.offset;
    if (isVisualFox()) {
        if (f.type == 'I' && f.width == 4)
            return double(std::int32_t(getU32(p)));
        if (f.type == 'B' && f.width == 8) {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        if (f.type == 'Y' && f.width == 8) {
            const std::uint64_t v = getU32(p) | (std::uint64_t(getU32(p + 4)) << 32);
            return double(std::int64_t(v)) / 10000.0;
        }
    }
    const std::string_view text = FieldBytesN(number);
    const auto value = dbfnumber::parse(text);
    if (!value)
        throw EDbfError(formatMessage(msg::InvalidNumeric, {fieldContext(number, trimBoth(text))}));
    return *value;
}

void DbfTableFile::NumberPut(std::string_view name, double value) { NumberPutN(checkedField(name, "NBFGIM"), value); }

void DbfTableFile::NumberPutN(int number, double value)
{
    if (!inRange(number))
        return;
    const FieldDescriptor& f = Field(number);
    std::uint8_t* p = m_curRecord + f.offset;
    if (isVisualFox() && (f.type == 'I' || f.type == 'B' || f.type == 'Y') && (f.width == 4 || f.width == 8)) {
        if (f.type == 'I') {
            if (!(value >= -2147483648.0 && value <= 2147483647.0))
                throw EDbfError(formatMessage(msg::NumericTooBig, {f.name + " - " + std::to_string(value)}));
            putU32(p, std::uint32_t(std::int32_t(std::llround(value))));
        } else if (f.type == 'B') {
            std::memcpy(p, &value, 8);
        } else {
            const auto v = std::uint64_t(std::llround(value * 10000.0));
            putU32(p, std::uint32_t(v));
            putU32(p + 4, std::uint32_t(v >> 32));
        }
        m_changed[std::size_t(number)] = 1;
        return;
    }
    putNumberText(number, value);
}

void DbfTableFile::putNumberText(int number, double value)
{
    const FieldDescriptor& f = Field(number);
    const int decimals = f.type == 'C' ? 0 : f.decimals;
    if (std::isnan(value))
        throwInvalidValue("Number", number);
    std::string formatted;
    const auto text = dbfnumber::formatInWidth(value, f.width, decimals, formatted);
    if (!text)
        throw EDbfError(formatMessage(msg::NumericTooBig, {f.name + " - " + formatted}));
    std::memcpy(m_curRecord + f.offset, text->data(), text->size());
    m_changed[std::size_t(number)] = 1;
}

std::int32_t DbfTableFile::DateGet(std::string_view name) { return DateGetN(checkedField(name, "D")); }

std::int32_t DbfTableFile::DateGetN(int number)
{
    if (!inRange(number))
        return dbfdate::NoDate;
    const std::string_view raw = FieldBytesN(number);
    const std::string_view text = trimBoth(raw);
    if (text.empty() || text == "00000000")
        return dbfdate::NoDate;
    if (text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return dbfdate::parseYmd(text).value_or(dbfdate::NoDate);
    if (auto d = dbfdate::parseShortDate(text))
        return *d;
    throw EDbfError(formatMessage(msg::InvalidDate, {fieldContext(number, text)}));
}

void DbfTableFile::DatePut(std::string_view name, std::int32_t julian) { DatePutN(checkedField(name, "D"), julian); }

void DbfTableFile::DatePutN(int number, std::int32_t julian)
{
    if (!inRange(number))
        return;
    putDateText(number, julian);
}

void DbfTableFile::putDateText(int number, std::int32_t julian)
{
    const FieldDescriptor& f = Field(number);
    std::string text(8, ' ');
    if (julian > dbfdate::NoDate) {
        const auto ymd = dbfdate::formatYmd(julian);
        if (!ymd)
            throwInvalidValue("Date", number);
        text = *ymd;
    }
    const std::size_t n = std::min<std::size_t>(8, std::size_t(f.width));
    std::memcpy(m_curRecord + f.offset, text.data(), n);
    std::memset(m_curRecord + f.offset + n, ' ', std::size_t(f.width) - n);
    m_changed[std::size_t(number)] = 1;
}

bool DbfTableFile::LogicGet(std::string_view name) { return LogicGetN(checkedField(name, "L")); }

bool DbfTableFile::LogicGetN(int number)
{
    if (!inRange(number) || Field(number).width < 1)
        return false;
    const char c = char(m_curRecord[Field(number).offset]);
    return std::string_view("TtYyJj").find(c) != std::string_view::npos;
}

void DbfTableFile::LogicPut(std::string_view name, bool value) { LogicPutN(checkedField(name, "L"), value); }

void DbfTableFile::LogicPutN(int number, bool value)
{
    if (!inRange(number) || Field(number).width < 1)
        return;
    const FieldDescriptor& f = Field(number);
    m_curRecord[f.offset] = value ? 'T' : 'F';
    std::memset(m_curRecord + f.offset + 1, ' ', std::size_t(f.width) - 1);
    m_changed[std::size_t(number)] = 1;
}

} // namespace korbal
