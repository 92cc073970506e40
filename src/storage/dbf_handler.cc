#include "storage/dbf_handler.h"

#include "storage/byte_order.h"
#include "storage/errors.h"
#include "storage/index_file.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korbal {

using names::trimmed;
using names::upperCase;

using le::putU32;
namespace {

constexpr std::size_t WriteBatchBytes = 1 << 20;
constexpr std::string_view NoIndexForFind = "No index is assigned for Find operation";
constexpr std::string_view CannotFindTag = "Cannot find index tag %s";
constexpr std::string_view TooManyIndexes = "Too many index files open for %s";

// The name of an index file as the handler compares it: without folder,
// with its extension (".NDX" when none), upper case.
std::string indexKeyName(std::string_view name)
{
    std::string n(trimmed(name));
    for (char& c : n)
        if (c == '\\')
            c = '/';
    std::string base = std::filesystem::path(n).filename().string();
    if (base.find('.') == std::string::npos)
        base += ".NDX";
    return upperCase(base);
}
constexpr std::int32_t ProgressEvery = 4096;

// Writes a new table file: the header area first, then records in batches,
// then the end mark; the record count and date go into the header last.
class TableWriter {
public:
    TableWriter(const std::string& name, std::vector<std::uint8_t> headerArea, int recLen)
        : m_file(name, true, false), m_header(std::move(headerArea)), m_recLen(recLen)
    {
        m_file.ReWrite();
        m_file.Write(m_header.data(), std::int64_t(m_header.size()), 0);
        m_position = std::int64_t(m_header.size());
        m_batch.reserve(WriteBatchBytes + std::size_t(recLen));
    }

    void append(const std::uint8_t* stored)
    {
        m_batch.insert(m_batch.end(), stored, stored + m_recLen);
        ++m_records;
        if (m_batch.size() >= WriteBatchBytes)
            flushBatch();
    }

    // Completes the file and makes it durable before anyone relies on it.
    void finish()
    {
        m_batch.push_back(DbfTableFile::EofMark);
        flushBatch();
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        m_header[1] = std::uint8_t((tm.tm_year + 1900) % 100);
        m_header[2] = std::uint8_t(tm.tm_mon + 1);
        m_header[3] = std::uint8_t(tm.tm_mday);
        putU32(&m_header[4], std::uint32_t(m_records));
        m_file.Write(m_header.data(), DbfTableFile::HeaderSize, 0);
        m_file.Flush();
        m_file.Close();
    }

    const std::string& fileName() const { return m_file.fileName(); }

private:
    void flushBatch()
    {
        if (m_batch.empty())
            return;
        m_file.Write(m_batch.data(), std::int64_t(m_batch.size()), m_position);
        m_position += std::int64_t(m_batch.size());
        m_batch.clear();
    }

    DiskFile m_file;
    std::vector<std::uint8_t> m_header;
    int m_recLen;
    std::vector<std::uint8_t> m_batch;
    std::int64_t m_position = 0;
    std::int32_t m_records = 0;
};

std::string base36(std::uint64_t v)
{
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    do {
        out.insert(out.begin(), digits[v % 36]);
        v /= 36;
    } while (v);
    return out;
}

} // namespace

DbfHandler::DbfHandler(std::string_view fileName, bool readWrite, bool shared, std::string_view password)
    : DbfTableFile(fileName, readWrite, shared, password)
{
}

DbfHandler::~DbfHandler()
{
    unmap();
}

// ---------------------------------------------------------------------------
// Navigation

bool DbfHandler::TestFilter()
{
    return true;
}

bool DbfHandler::IsVisible()
{
    return (UseDeletedRec() || !IsDeletedFlag()) && TestFilter();
}

void DbfHandler::skipHidden(std::int32_t direction)
{
    const std::int32_t step = direction > 0 ? recno::Next : recno::Previous;
    while (!File_EOF() && !File_TOF() && !IsVisible())
        DbfTableFile::GetRec(step);
}

void DbfHandler::GetRec(std::int32_t n)
{
    if (n == 0) {
        Blank();
        ClearChanged();
        SetPosition(RecNumber(), true, false);
        return;
    }
    if (m_master && n < 0 && n != recno::Current) {
        readIndexed(n);
        return;
    }
    switch (n) {
    case recno::Next:
    case recno::Top:
        DbfTableFile::GetRec(n);
        skipHidden(+1);
        return;
    case recno::Previous:
    case recno::Bottom:
        DbfTableFile::GetRec(n);
        skipHidden(-1);
        return;
    default:
        DbfTableFile::GetRec(n);
        if (m_master && n > 0 && !File_EOF())
            m_master->KeySync(std::uint32_t(n));
    }
}

// Asks the processor for a mapped record's bytes ahead of its reading: a
// walk in index order jumps around the file, and fetching the next
// records while the current one is handled hides most of the misses.
// The prefetch is written so that the compiler keeps it: it judges a plain
// prefetch builtin here to do nothing and drops it.
inline void DbfHandler::prefetchRecord(std::uint32_t n) const
{
    if (n == 0)
        return;
    const std::int64_t position = HeadLen() + std::int64_t(n - 1) * RecLen();
    if (position + RecLen() > m_mapLength)
        return;
    for (std::int64_t offset = 0; offset < RecLen(); offset += 64) {
        const std::uint8_t* p = m_map + position + offset;
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*p));
#else
        __builtin_prefetch(p);
#endif
    }
}

// Moves in the order of the controlling index, past the records that are
// not visible; an end of the index is an end of the table.
void DbfHandler::readIndexed(std::int32_t code)
{
    const bool forward = code == recno::Next || code == recno::Top;
    std::uint32_t r = m_master->KeyRead(code);
    while (r != 0) {
        if (m_map)
            prefetchRecord(m_master->RecnoAhead(forward ? PrefetchDistance : -PrefetchDistance));
        if (readCounted(r) && IsVisible())
            return;
        r = m_master->KeyRead(forward ? recno::Next : recno::Previous);
    }
    const bool empty = (code == recno::Top || code == recno::Bottom) && m_master->TagEOF() && m_master->TagBOF();
    if (empty)
        SetPosition(RecNumber(), true, true);
    else if (forward)
        SetPosition(RecNumber(), true, false);
    else
        SetPosition(RecNumber(), false, true);
}

// Reads the record of an index entry. An entry may name the record an
// append is writing (its keys go in before the count) or one an append
// that did not finish left past the count: that record is not in the table.
bool DbfHandler::readCounted(std::uint32_t r)
{
    if (std::int64_t(r) > NumRecs()) {
        HdrRead();
        if (std::int64_t(r) > NumRecs())
            return false;
    }
    DbfTableFile::GetRec(std::int32_t(r));
    return true;
}

void DbfHandler::Skip(std::int32_t count)
{
    const std::int32_t step = count >= 0 ? recno::Next : recno::Previous;
    for (std::int32_t i = 0; i < std::abs(count) && !File_EOF() && !File_TOF(); ++i)
        GetRec(step);
}

std::int32_t DbfHandler::CountVisible()
{
    const std::int32_t saved = RecNumber();
    const bool eof = File_EOF(), tof = File_TOF();
    std::int32_t count = 0;
    for (GetRec(recno::Top); !File_EOF() && !File_TOF(); GetRec(recno::Next))
        ++count;
    if (saved > 0 && saved <= NumRecs())
        DbfTableFile::GetRec(saved);
    SetPosition(saved, eof, tof);
    return count;
}

bool DbfHandler::Find(std::string_view key, bool exact, bool near)
{
    if (!m_master)
        throw EDbfError(std::string(NoIndexForFind));
    return FindKey(m_master->toSearchKey(key), exact, near);
}

bool DbfHandler::FindKey(const SearchKey& key, bool exact, bool near)
{
    if (!m_master)
        throw EDbfError(std::string(NoIndexForFind));
    if (NumRecs() == 0) {
        HdrRead();
        if (NumRecs() == 0)
            return false;
    }
    const std::uint32_t r = m_master->KeyFind(key, exact);
    if (r != 0) {
        // The found key's record, then on to the first visible one.
        bool counted = readCounted(r);
        std::uint32_t next = r;
        while ((!counted || !IsVisible()) && next != 0) {
            next = m_master->KeyRead(recno::Next);
            if (next != 0)
                counted = readCounted(next);
        }
        // The key found first matches by construction; a record reached by
        // skipping hidden ones is compared again.
        if (next == r || (next != 0 && m_master->KeyMatches(key, exact)))
            return true;
        if (!near || next == 0)
            SetPosition(RecNumber(), true, false);
        return false;
    }
    // No key found: near stands on the first greater key, if there is one.
    if (near && !m_master->TagEOF()) {
        std::uint32_t greater = m_master->KeyRead(recno::Current);
        while (greater != 0 && !readCounted(greater))
            greater = m_master->KeyRead(recno::Next);
        if (greater != 0)
            return false;
    }
    SetPosition(RecNumber(), true, false);
    return false;
}

// ---------------------------------------------------------------------------
// Index files

int DbfHandler::IndexCount() const
{
    int n = 0;
    for (const auto& file : m_indexes)
        n += file ? 1 : 0;
    return n;
}

int DbfHandler::OpenIndex(std::string_view indexName)
{
    const std::string key = indexKeyName(indexName);
    for (const auto& file : m_indexes)
        if (file && upperCase(file->ShortName()) == key)
            return -1;
    const std::string extension = std::filesystem::path(key).extension().string();
    auto slot = std::find(m_indexes.begin(), m_indexes.end(), nullptr);
    if (slot == m_indexes.end())
        throw EDbfError(formatMessage(TooManyIndexes, {fileName()}));
    std::string name(trimmed(indexName));
    if (extension != ".NDX") {
        // Only NDX indexes are kept by this engine.
        throw EDbfError(formatMessage(msg::FileNotFound, {paths::fullFileName(name)}));
    }
    auto file = std::make_unique<IndexFile>(*this, name, ReadPassword());
    file->SetLockProtocolOf(int(Protocol()));
    *slot = std::move(file);
    return 0;
}

void DbfHandler::OpenIndexList(std::string_view list, std::string_view tag)
{
    CloseIndexes();
    for (const std::string& name : names::splitList(list))
        OpenIndex(name);
    if (!trimmed(tag).empty())
        SetTagTo(tag);
}

void DbfHandler::IndexFileRemove(std::string_view fileName)
{
    const std::string key = indexKeyName(fileName);
    for (auto& file : m_indexes) {
        if (!file || upperCase(file->ShortName()) != key)
            continue;
        if (m_master == &file->Tag())
            m_master = nullptr; // natural order, on the same record
        file.reset();
        return;
    }
}

void DbfHandler::CloseIndexes()
{
    m_master = nullptr;
    for (auto& file : m_indexes)
        file.reset();
}

void DbfHandler::IndexTo(std::string_view fileName, std::string_view expression, bool unique,
                         std::string_view condition)
{
    IndexToSeveral({IndexSpec{std::string(fileName), std::string(expression), unique, std::string(condition)}});
}

void DbfHandler::IndexToSeveral(std::vector<IndexSpec> specs)
{
    CloseIndexes();
    const bool cache = CacheRead();
    SetReadCache(true);
    try {
        for (IndexSpec& spec : specs) {
            std::string name(trimmed(spec.fileName));
            if (std::filesystem::path(name).extension().empty())
                name += ".ndx";
            spec.fileName = std::move(name);
        }
        IndexFile::BuildSeveral(*this, specs, ReadPassword());
    } catch (...) {
        SetReadCache(cache);
        throw;
    }
    SetReadCache(cache);
}

void DbfHandler::ReIndex()
{
    const std::string master = m_master ? m_master->TagName() : std::string();
    m_master = nullptr;
    const bool cache = CacheRead();
    SetReadCache(true);
    try {
        for (auto& file : m_indexes)
            if (file)
                file->Rebuild();
    } catch (...) {
        SetReadCache(cache);
        throw;
    }
    SetReadCache(cache);
    if (!master.empty())
        SetTagTo(master, false);
}

void DbfHandler::SetTagTo(std::string_view tag, bool keepRecord, const KeyRange* range)
{
    const std::string wanted = upperCase(trimmed(tag));
    if (wanted.empty()) {
        m_master = nullptr;
        return;
    }
    IndexTag* found = nullptr;
    for (auto& file : m_indexes)
        if (file && upperCase(file->Tag().TagName()) == wanted) {
            found = &file->Tag();
            break;
        }
    if (!found)
        throw EDbfError(formatMessage(CannotFindTag, {trimmed(tag)}));
    if (range)
        found->SetRange(*range);
    else
        found->ClearRange();
    SetReadCache(false);
    m_master = found;
    if (keepRecord && RecNumber() > 0 && !File_EOF() && RecNumber() <= NumRecs())
        GetRec(RecNumber());
    else
        GetRec(recno::Top);
}

void DbfHandler::LockIndexes()
{
    for (std::size_t i = 0; i < m_indexes.size(); ++i) {
        if (!m_indexes[i] || m_indexes[i]->LockForWrite())
            continue;
        const std::string name = m_indexes[i]->fileName();
        for (std::size_t j = 0; j < i; ++j)
            if (m_indexes[j])
                m_indexes[j]->UnlockForWrite();
        throw EDbfError(formatMessage(msg::CannotLock, {name}));
    }
}

void DbfHandler::UnlockIndexes()
{
    for (auto& file : m_indexes)
        if (file)
            file->UnlockForWrite();
}

void DbfHandler::AppendRec()
{
    LockIndexes();
    try {
        DbfTableFile::AppendRec();
    } catch (...) {
        UnlockIndexes();
        throw;
    }
    UnlockIndexes();
}

void DbfHandler::PutRec(std::int32_t n)
{
    LockIndexes();
    try {
        DbfTableFile::PutRec(n);
    } catch (...) {
        UnlockIndexes();
        throw;
    }
    UnlockIndexes();
}

// Every open index follows the record just written; then the controlling
// index stands on it.
void DbfHandler::DBFEvent(DbfEvent event, std::int32_t record)
{
    if (event == DbfEvent::dbFlush) {
        for (auto& file : m_indexes)
            if (file)
                file->Flush();
        return;
    }
    if (event != DbfEvent::dbPostWrite || FileState() == DbfFileState::dbCopy)
        return;
    const bool appended = record == 0;
    const auto recno = std::uint32_t(appended ? RecNumber() : record);
    bool modified = appended;
    for (int f = 0; f <= NumFields() && !modified; ++f)
        modified = FieldChanged(f);
    if (modified) {
        for (auto& file : m_indexes)
            if (file)
                file->Tag().KeyUpdate(recno, appended);
    }
    ClearChanged();
    if (m_master)
        m_master->KeySync(recno);
}

void DbfHandler::ForgetRecordKeys(std::int32_t record, const std::uint8_t* bytes)
{
    std::uint8_t* const current = CurRecord();
    SetCurRecord(const_cast<std::uint8_t*>(bytes));
    try {
        for (auto& file : m_indexes)
            if (file)
                file->Tag().KeyForget(std::uint32_t(record));
    } catch (...) {
        SetCurRecord(current);
        throw;
    }
    SetCurRecord(current);
}

bool DbfHandler::WithIndex()
{
    return m_indexes[0] != nullptr;
}

void DbfHandler::SetLockProtocol(LockProtocol protocol)
{
    DbfTableFile::SetLockProtocol(protocol);
    for (auto& file : m_indexes)
        if (file)
            file->SetLockProtocolOf(int(protocol));
}

// ---------------------------------------------------------------------------
// Read cache

void DbfHandler::SetCacheAllowed(bool allowed)
{
    m_cacheAllowed = allowed;
    if (!allowed)
        SetReadCache(false);
}

void DbfHandler::SetReadCache(bool on)
{
    if (on && !m_cacheAllowed)
        return;
    if (on == m_cacheRead)
        return;
    m_cacheRead = on;
    if (on) {
        const int records = std::max(1, CacheBytes / RecLen());
        m_cache.assign(std::size_t(records) * std::size_t(RecLen()), 0);
    } else {
        m_cache.clear();
        m_cache.shrink_to_fit();
    }
    m_cacheFirst = -1;
    m_cacheLast = -1;
}

void DbfHandler::SetMappedReads(bool on)
{
    m_mappedReads = on;
    if (!on)
        unmap();
}

void DbfHandler::unmap()
{
    if (m_map)
        ::munmap(const_cast<std::uint8_t*>(m_map), std::size_t(m_mapLength));
    m_map = nullptr;
    m_mapLength = 0;
}

// Maps the whole file when it reaches further than the mapping; false when
// the file does not reach `end` or cannot be mapped (reads then go to the
// file).
bool DbfHandler::mapAtLeast(std::int64_t end)
{
    if (m_map && end <= m_mapLength)
        return true;
    const std::int64_t size = FileSize();
    if (size < end || isClosed())
        return false;
    unmap();
    void* map = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, handle(), 0);
    if (map == MAP_FAILED)
        return false;
    m_map = static_cast<const std::uint8_t*>(map);
    m_mapLength = size;
    return true;
}

std::int64_t DbfHandler::Read(void* buffer, std::int64_t length, std::int64_t position)
{
    if (m_mappedReads && position >= HeadLen() && mapAtLeast(position + length)) {
        std::memcpy(buffer, m_map + position, std::size_t(length));
        return length;
    }
    // 1. The header and descriptors, and everything when the cache is off,
    //    go to the file.
    if (!m_cacheRead || position < HeadLen())
        return DiskFile::Read(buffer, length, position);
    // 2. Outside the cached bytes: refill from that position.
    if (m_cacheFirst < 0 || position < m_cacheFirst || position + length > m_cacheLast) {
        const std::int64_t got = DiskFile::Read(m_cache.data(), std::int64_t(m_cache.size()), position);
        m_cacheFirst = position;
        m_cacheLast = position + got;
        if (position >= m_cacheLast)
            return 0;
    }
    // 3. From the cache.
    const std::int64_t n = std::min(length, m_cacheLast - position);
    std::memcpy(buffer, m_cache.data() + (position - m_cacheFirst), std::size_t(n));
    return n;
}

void DbfHandler::Write(const void* buffer, std::int64_t length, std::int64_t position)
{
    DiskFile::Write(buffer, length, position);
    // 4. Keep the cached copy of the written bytes current.
    if (!m_cacheRead || m_cacheFirst < 0)
        return;
    const std::int64_t from = std::max(position, m_cacheFirst);
    const std::int64_t to = std::min(position + length, m_cacheLast);
    if (from < to)
        std::memcpy(m_cache.data() + (from - m_cacheFirst), static_cast<const std::uint8_t*>(buffer) + (from - position),
                    std::size_t(to - from));
}

// ---------------------------------------------------------------------------
// Whole-file operations

void DbfHandler::requireExclusive(std::string_view operation)
{
    if (isShared() || !isReadWrite())
        throw EDbfError(formatMessage(msg::RequiresFullAccess, {operation, fileName()}));
}

// A name in the table's folder that does not exist yet, from the date and
// time in base 36, never the same twice in this process.
std::string DbfHandler::temporaryName() const
{
    static std::atomic<std::uint64_t> last{0};
    const auto ms = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    std::uint64_t seed = ms % (36ULL * 36 * 36 * 36 * 36 * 36 * 36 * 36);
    const fs::path folder = fs::path(fileName()).parent_path();
    while (true) {
        std::uint64_t previous = last.load();
        if (seed <= previous)
            seed = previous + 1;
        if (!last.compare_exchange_strong(previous, seed))
            continue;
        const fs::path candidate = folder / (base36(seed) + ".dbf");
        std::error_code ec;
        if (!fs::exists(candidate, ec))
            return candidate.string();
        ++seed;
    }
}

void DbfHandler::Pack()
{
    unmap();
    requireExclusive("Pack");
    // 1. Physical order over every record, through the cache.
    const bool useDeleted = UseDeletedRec();
    const bool cacheWasOn = CacheRead();
    SetReadCache(true);
    const std::string temporary = temporaryName();
    const std::int32_t total = NumRecs();
    StatusUpdate(status::Pack, total, 0);
    try {
        // 2.-4. The structure, then every record that is not deleted. The
        //       records are written as stored, since each is scrambled on its
        //       own.
        writeRecordsTo(temporary, StoredHeaderArea(), ReadPassword(), false);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporary, ec);
        SetReadCache(cacheWasOn);
        StatusUpdate(status::End, 0, 0);
        throw;
    }
    // 5. The packed file takes the table's place in one step, so that no
    //    moment exists without the table. The memo file is kept as it is:
    //    the remaining records still point at their texts.
    replaceFileWith(temporary);
    // 6. Rebuild the open indexes and stand on the first record.
    if (IndexCount() > 0)
        ReIndex();
    SetState(useDeleted, cacheWasOn);
    StatusUpdate(status::End, 0, 0);
}

void DbfHandler::SetState(bool useDeleted, bool cache)
{
    SetUseDeletedRec(useDeleted);
    SetFileState(DbfFileState::dbBrowse);
    SetPosition(0, false, true);
    SetReadCache(cache);
    GetRec(recno::Top);
}

// Writes a new table file: `header`, then every record in physical order
// (the deleted ones only when `keepDeleted`), each scrambled with `password`.
void DbfHandler::writeRecordsTo(const std::string& target, std::vector<std::uint8_t> header,
                                std::string_view password, bool keepDeleted)
{
    TableWriter writer(target, std::move(header), RecLen());
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(RecLen()));
    const std::int32_t total = NumRecs();
    for (std::int32_t n = 1; n <= total; ++n) {
        DbfTableFile::GetRec(n);
        if (!keepDeleted && IsDeletedFlag())
            continue;
        std::memcpy(stored.data(), CurRecord(), stored.size());
        Scramble(stored.data(), stored.size(), password);
        writer.append(stored.data());
        if (n % ProgressEvery == 0)
            StatusUpdate(status::Step, n, 0);
    }
    writer.finish();
}

// The new file takes the table's place in one rename, held exclusively
// from before the rename; a refused rename leaves the table as it was.
void DbfHandler::replaceFileWith(const std::string& temporary)
{
    SetReadCache(false);
    try {
        ReplaceWith(temporary);
    } catch (const EDbfError&) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
    ReloadHeader();
}

void DbfHandler::Zap()
{
    unmap();
    requireExclusive("Zap");
    SetReadCache(false);
    const std::string memo = MemoFileName();
    if (!memo.empty() && fs::exists(memo)) {
        DiskFile memoFile(memo, true, false);
        memoFile.Reset();
        std::uint8_t next[4];
        putU32(next, 1);
        memoFile.Write(next, 4, 0);
        memoFile.Truncate(512);
        memoFile.Close();
    }
    // The count 0 first: a process that dies before the file is cut leaves
    // a table of no record with bytes past its end, never a count of
    // records the file no longer holds.
    const std::int32_t records = NumRecs();
    SetNumRecs(0);
    MarkHeaderUpdated();
    try {
        HdrWrite(true);
    } catch (const EDbfError&) {
        // Nothing changed on disk: the table stays as the file has it.
        SetNumRecs(records);
        ReloadHeader();
        throw;
    }
    SetPosition(0, false, true);
    const std::uint8_t eof = EofMark;
    Write(&eof, 1, HeadLen());
    Truncate(HeadLen() + 1);
    if (IndexCount() > 0)
        ReIndex();
    GetRec(recno::Top);
}

void DbfHandler::SetPassword(std::string_view current, std::string_view newPassword)
{
    unmap();
    requireExclusive("SetPassword");
    if (IsEncrypted() && current != ReadPassword())
        return;
    // Every record unscrambled with the old password and scrambled with the
    // new one. The new file is built beside the table and takes its place
    // in one step, so that a failure halfway leaves the table readable with
    // its old password.
    const bool cacheWasOn = CacheRead();
    const bool useDeleted = UseDeletedRec();
    SetReadCache(true);
    SetFileState(DbfFileState::dbCopy);
    const std::string temporary = temporaryName();
    const std::int32_t total = NumRecs();
    StatusUpdate(status::Password, total, 0);
    try {
        std::vector<std::uint8_t> header = StoredHeaderArea();
        const std::vector<std::uint8_t> descriptors = StoredDescriptors(newPassword);
        std::copy(descriptors.begin(), descriptors.end(), header.begin() + HeaderSize);
        header[15] = newPassword.empty() ? 0 : 1;
        writeRecordsTo(temporary, std::move(header), newPassword, true);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporary, ec);
        SetFileState(DbfFileState::dbBrowse);
        SetReadCache(cacheWasOn);
        StatusUpdate(status::End, 0, 0);
        throw;
    }
    const std::int32_t saved = RecNumber();
    replaceFileWith(temporary);
    SetPasswords(std::string(newPassword), std::string(newPassword));
    for (auto& file : m_indexes)
        if (file)
            file->Rescramble(newPassword);
    SetState(useDeleted, cacheWasOn);
    if (saved > 0 && saved <= NumRecs())
        DbfTableFile::GetRec(saved);
    StatusUpdate(status::End, 0, 0);
}

void DbfHandler::CopyStructure(std::string_view target)
{
    std::vector<std::uint8_t> header = StoredHeaderArea();
    TableWriter writer(paths::fullFileName(target), std::move(header), RecLen());
    writer.finish();
}

void DbfHandler::CopyRecords(std::string_view target)
{
    std::vector<std::uint8_t> header = StoredHeaderArea();
    TableWriter writer(paths::fullFileName(target), std::move(header), RecLen());
    const std::int32_t saved = RecNumber();
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(RecLen()));
    StatusUpdate(status::Copy, NumRecs(), 0);
    for (GetRec(recno::Top); !File_EOF() && !File_TOF(); GetRec(recno::Next)) {
        std::memcpy(stored.data(), CurRecord(), stored.size());
        Scramble(stored.data(), stored.size(), ReadPassword());
        writer.append(stored.data());
    }
    writer.finish();
    if (saved > 0 && saved <= NumRecs())
        DbfTableFile::GetRec(saved);
    StatusUpdate(status::End, 0, 0);
}

} // namespace korbal
