#include "storage/dbf_table.h"

#include "storage/codepage.h"
#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/expression.h"
#include "storage/index_file.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace fs = std::filesystem;

namespace korbal {

using names::splitList;
using names::trimmed;
using names::upperCase;

namespace {

constexpr std::string_view DefaultDirectory = "Default Directory";
constexpr std::string_view DescendingRefused = "Descending indexes are not supported";

bool hasExtension(std::string_view name)
{
    const auto slash = name.find_last_of("/\\:");
    const auto dot = name.find_last_of('.');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

bool hasFolder(std::string_view name)
{
    return name.find_first_of("/\\:") != std::string_view::npos;
}

// Runs `work` translating engine errors of a data set operation into the
// data set's own message.
template <typename F>
void asDatabaseError(std::string_view message, F&& work)
{
    try {
        work();
    } catch (const EDbfError&) {
        throw EDatabaseError(std::string(message));
    }
}

} // namespace

// ===========================================================================
// DBFObject

DBFObject::DBFObject(TDbfTable& owner, std::string_view fileName, bool readWrite, bool shared,
                     std::string_view password)
    : DbfHandler(fileName, readWrite, shared, password), m_owner(owner)
{
}

bool DBFObject::TestFilter()
{
    return m_owner.RecordAccepted();
}

void DBFObject::StatusUpdate(int kind, std::int64_t value1, std::int64_t)
{
    if (m_owner.OnStatus)
        m_owner.OnStatus(kind, value1);
}

// ===========================================================================
// Properties

TDbfTable::TDbfTable() : m_indexList(*this) {}

TDbfTable::~TDbfTable()
{
    try {
        Close();
    } catch (const KorbalError&) {
        // Closing from a destructor cannot report; the engine object is
        // freed below, which releases its locks.
    }
    m_dbf.reset();
}

void TDbfTable::checkInactive() const
{
    if (Active())
        throw EDatabaseError(std::string(dbmsg::DataSetOpen));
}

void TDbfTable::SetDatabaseName(std::string_view folder)
{
    checkInactive();
    std::string f(folder);
    while (f.size() > 1 && (f.back() == '\\' || f.back() == '/'))
        f.pop_back();
    m_databaseName = f;
}

void TDbfTable::SetTableName(std::string_view name)
{
    checkInactive();
    if (name != m_tableName)
        m_indexFiles.clear();
    m_tableName = std::string(name);
}

void TDbfTable::SetEncryptionKey(std::string_view key)
{
    checkInactive();
    m_encryptionKey = std::string(key);
}

void TDbfTable::SetUseDeleted(bool on)
{
    m_useDeleted = on;
    if (m_dbf)
        m_dbf->SetUseDeletedRec(on);
}

std::string TDbfTable::FullTableName() const
{
    std::string name = m_tableName;
    if (!hasExtension(name))
        name += ".DBF";
    if (hasFolder(name) && (name.front() == '/' || name.find(':') != std::string::npos))
        return paths::fullFileName(name);
    std::string folder = m_databaseName;
    if (folder == DefaultDirectory) {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        folder = n > 0 ? fs::path(std::string(exe, std::size_t(n))).parent_path().string() : std::string(".");
    }
    if (folder.empty())
        return paths::fullFileName(name);
    return paths::fullFileName(folder + "\\" + name);
}

void TDbfTable::SetIndexFiles(std::vector<std::string> files)
{
    m_indexFiles = std::move(files);
    if (Active()) {
        CheckBrowseMode();
        openIndexList();
        RecordMoved(DataEvent::deDataSetChange);
    }
}

void TDbfTable::IndexList::Clear()
{
    m_table.SetIndexFiles({});
}

void TDbfTable::IndexList::Add(std::string_view name)
{
    std::vector<std::string> files = m_table.m_indexFiles;
    files.emplace_back(name);
    m_table.SetIndexFiles(std::move(files));
}

void TDbfTable::SetIndexName(std::string_view tag)
{
    m_indexName = std::string(trimmed(tag));
    if (!Active())
        return;
    CheckBrowseMode();
    applyIndexName(true);
    if (MasterSource())
        MasterChanged();
    else
        RecordMoved(DataEvent::deDataSetChange);
}

void TDbfTable::SetFilter(std::string_view expression)
{
    m_filter = std::string(expression);
    if (Active() && m_filtered) {
        CheckBrowseMode();
        activateFilter();
        First();
    }
}

void TDbfTable::SetFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (!Active())
        return;
    CheckBrowseMode();
    if (on)
        activateFilter();
    else
        deactivateFilter();
    First();
}

void TDbfTable::SetFilterOptions(bool caseInsensitive, bool noPartialCompare)
{
    m_filterCaseInsensitive = caseInsensitive;
    m_filterNoPartial = noPartialCompare;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        activateFilter();
        First();
    }
}

void TDbfTable::SetMasterFields(std::string_view fields)
{
    m_masterFields = std::string(fields);
    if (Active() && MasterSource())
        MasterChanged();
}

// ===========================================================================
// Expression context

DbfTableFile* TDbfTable::TableForAlias(std::string_view)
{
    return nullptr;
}

const CodePage& TDbfTable::OemCodePage() const
{
    return CodePage::get(CodePageNumber);
}

bool TDbfTable::TranslateLiterals() const
{
    return TranslateASCII;
}

// Filters compare texts as the operators read them: French collation,
// case-sensitive, on the texts converted from the stored code page.
int TDbfTable::CompareText(std::string_view left, std::string_view right) const
{
    static thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getFrance(), status));
        if (U_FAILURE(status))
            c.reset();
        else
            c->setStrength(icu::Collator::TERTIARY);
        return c;
    }();
    if (!collator)
        return left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
    const CodePage& page = CodePage::get(CodePageNumber);
    const icu::UnicodeString l = icu::UnicodeString::fromUTF8(page.toUtf8(left));
    const icu::UnicodeString r = icu::UnicodeString::fromUTF8(page.toUtf8(right));
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(l, r, status);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

std::string TDbfTable::toOem(std::string_view text) const
{
    return TranslateASCII ? CodePage::get(CodePageNumber).fromUtf8(text) : std::string(text);
}

std::string TDbfTable::fromOem(std::string_view oem) const
{
    return TranslateASCII ? CodePage::get(CodePageNumber).toUtf8(oem) : std::string(oem);
}

template <typename F>
void TDbfTable::withBuffer(std::uint8_t* buffer, F&& work) const
{
    std::uint8_t* const saved = m_dbf->CurRecord();
    m_dbf->SetCurRecord(buffer);
    try {
        work();
    } catch (...) {
        m_dbf->SetCurRecord(saved);
        throw;
    }
    m_dbf->SetCurRecord(saved);
}

// ===========================================================================
// Opening

void TDbfTable::InternalOpen()
{
    // 1. The file.
    if (m_tableName.empty())
        throw EDatabaseError(std::string(dbmsg::TableNameMissing));
    const std::string path = FullTableName();
    if (!fs::exists(path))
        throw EDatabaseError(formatMessage(dbmsg::CannotFindFile, {path}));
    // 2. The engine object.
    m_dbf = std::make_unique<DBFObject>(*this, path, !ReadOnly, !Exclusive, m_encryptionKey);
    try {
        m_dbf->SetAutoFlush(AutoFlush);
        m_dbf->SetUseDeletedRec(m_useDeleted);
        m_dbf->SetLockProtocol(LockProtocolValue);
        m_dbf->SetUserId(UserID);
        // 3. The fields.
        ClearDataFields();
        for (const FieldDescriptor& d : m_dbf->Fields()) {
            FieldType type = FieldType::ftUnknown;
            int size = 0;
            switch (d.type) {
            case 'C':
                type = FieldType::ftString;
                size = d.width;
                break;
            case 'N':
            case 'F':
                if (d.decimals > 0)
                    type = FieldType::ftFloat;
                else if (d.width < 5)
                    type = FieldType::ftSmallint;
                else if (d.width < 10)
                    type = FieldType::ftInteger;
                else
                    type = LargeIntegerAs == LargeIntegerKind::asLargeInt ? FieldType::ftLargeint
                         : LargeIntegerAs == LargeIntegerKind::asFloat   ? FieldType::ftFloat
                                                                         : FieldType::ftInteger;
                break;
            case 'D': type = FieldType::ftDate; break;
            case 'L': type = FieldType::ftBoolean; break;
            case 'M': type = FieldType::ftMemo; break;
            case 'B':
            case 'G': type = FieldType::ftBlob; break;
            case 'I': type = FieldType::ftInteger; break;
            case 'T': type = FieldType::ftDateTime; break;
            case 'Y': type = FieldType::ftCurrency; break;
            default: type = FieldType::ftUnknown; break;
            }
            AddDataField(d.name, type, size, d.number);
        }
        m_keyBuffer.assign(std::size_t(m_dbf->RecLen()) + 1, ' ');
        m_keySet = false;
        m_locked = false;
        // 4. The filter.
        m_filterActive = false;
        if (m_filtered)
            activateFilter();
        // 5. The index list and the controlling index.
        openIndexList();
    } catch (...) {
        m_dbf.reset();
        throw;
    }
}

void TDbfTable::InternalClose()
{
    if (m_dbf && m_locked)
        m_dbf->LockOff();
    m_locked = false;
    deactivateFilter();
    m_dbf.reset();
}

void TDbfTable::openIndexList()
{
    m_dbf->CloseIndexes();
    const std::string folder = fs::path(m_dbf->fileName()).parent_path().string();
    for (const std::string& listed : m_indexFiles) {
        std::string name(trimmed(listed));
        if (name.empty())
            continue;
        if (!hasExtension(name))
            name += ".ndx";
        const std::string full = hasFolder(name) ? paths::fullFileName(name) : paths::fullFileName(folder + "/" + name);
        if (!fs::exists(full))
            throw EDatabaseError(formatMessage(dbmsg::CannotFindFile, {full}));
        int result = 0;
        try {
            result = m_dbf->OpenIndex(full);
        } catch (const EDbfError&) {
            throw EDatabaseError(formatMessage(dbmsg::ErrorGetting, {full}));
        }
        if (result == -1)
            throw EDatabaseError(formatMessage(dbmsg::IndexAlreadyOpen, {full}));
    }
    if (m_indexFiles.empty())
        m_indexName.clear();
    applyIndexName(false);
}

void TDbfTable::applyIndexName(bool keepRecord)
{
    try {
        const bool keep = keepRecord && m_dbf->RecNumber() > 0 && !m_dbf->File_EOF() && m_dbf->IsVisible();
        clearFilterRange();
        // The filter's key range goes on the new tag before it positions.
        std::optional<KeyRange> range;
        if (IndexTag* tag = m_filterActive ? openTag(m_indexName) : nullptr)
            range = filterRange(*tag);
        m_dbf->SetTagTo(m_indexName, keep, range ? &*range : nullptr);
        if (range)
            m_filterRangeTag = m_indexName;
        if (m_indexName.empty() && !keep)
            m_dbf->GetRec(recno::Top);
    } catch (const EDbfError& e) {
        throw EDatabaseError(e.what());
    }
    const bool empty = m_dbf->File_EOF() || m_dbf->File_TOF();
    SetEnds(empty, empty);
}

// ===========================================================================
// Filter

// Compiles the filter and checks on one record that it gives a logical.
// Records are judged when navigation first meets them, and their results
// kept as one byte a record; a refresh or a new filter judges them anew.
// A filter that is an equality of the controlling index's numeric key with
// a number ("No_Cde =125") also restricts the index to that key, so that
// moving to the first matching record is a search, not a walk.
void TDbfTable::activateFilter()
{
    deactivateFilter();
    auto expression = std::make_unique<ExpressionHandler>(m_dbf.get(), false, std::string_view{}, m_filter,
                                                          static_cast<ExpressionContext*>(this));
    expression->SetCaseInsensitive(m_filterCaseInsensitive);
    expression->SetWildcards(!m_filterNoPartial);
    if (expression->OperandCount() == 0)
        return; // a filter that tests nothing
    // The type of the result, on the first record or on a blank one.
    if (m_dbf->NumRecs() > 0) {
        const std::int32_t saved = m_dbf->RecNumber();
        m_dbf->DbfTableFile::GetRec(1);
        const ResultType type = expression->Evaluate().type;
        if (saved > 0 && saved <= m_dbf->NumRecs())
            m_dbf->DbfTableFile::GetRec(saved);
        if (type != ResultType::rtBoolean)
            throw EDatabaseError(std::string(dbmsg::FilterNotBoolean));
    } else {
        std::vector<std::uint8_t> blank(std::size_t(m_dbf->RecLen()) + 1, ' ');
        withBuffer(blank.data(), [&] {
            m_dbf->Blank();
            if (expression->Evaluate().type != ResultType::rtBoolean)
                throw EDatabaseError(std::string(dbmsg::FilterNotBoolean));
        });
    }
    m_filterExpression = std::move(expression);
    newFilterGeneration();
    m_filterActive = true;
    if (IndexTag* tag = m_dbf->IndexMaster()) {
        if (const auto range = filterRange(*tag)) {
            tag->SetRange(*range);
            m_filterRangeTag = tag->TagName();
        }
    }
}

void TDbfTable::deactivateFilter()
{
    clearFilterRange();
    m_filterActive = false;
    m_filterExpression.reset();
    m_filterBits.clear();
}

IndexTag* TDbfTable::openTag(std::string_view name) const
{
    if (!m_dbf || name.empty())
        return nullptr;
    for (int slot = 1; slot <= m_dbf->IndexCount(); ++slot)
        if (IndexFile* file = m_dbf->IndexSlot(slot); file && names::sameName(file->Tag().TagName(), name))
            return &file->Tag();
    return nullptr;
}

void TDbfTable::clearFilterRange()
{
    if (IndexTag* tag = openTag(m_filterRangeTag))
        tag->ClearRange();
    m_filterRangeTag.clear();
}

// The key range of a filter of the form FIELD = number on a tag whose key
// is that numeric field alone; none for any other filter, for a detail
// (whose range belongs to its master) and for case-insensitive filters.
std::optional<KeyRange> TDbfTable::filterRange(IndexTag& tag) const
{
    if (MasterSource() || tag.keyType() != KeyType::Numeric)
        return std::nullopt;
    const std::string text(trimmed(m_filter));
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    const std::string field(trimmed(std::string_view(text).substr(0, eq)));
    const std::string number(trimmed(std::string_view(text).substr(eq + 1)));
    if (!names::sameName(field, trimmed(tag.KeyExpr())) || number.empty())
        return std::nullopt;
    const int f = m_dbf->FieldNumber(field);
    if (f <= 0 || (m_dbf->FieldType(f) != 'N' && m_dbf->FieldType(f) != 'F'))
        return std::nullopt;
    std::size_t digits = (number[0] == '-' || number[0] == '+') ? 1 : 0;
    bool point = false, any = false;
    for (; digits < number.size(); ++digits) {
        const char c = number[digits];
        if (c == '.' && !point)
            point = true;
        else if (c >= '0' && c <= '9')
            any = true;
        else
            return std::nullopt;
    }
    if (!any)
        return std::nullopt;
    KeyRange range;
    range.low = tag.toSearchKey(number);
    range.high = range.low;
    range.partial = false;
    return range;
}

// A master/detail link or an entry window sets a filter again at every
// move: judging records when they are met keeps that free of a pass over
// the vector, which is as long as the table.
void TDbfTable::newFilterGeneration()
{
    if (m_filterGeneration >= MaxFilterGeneration) {
        std::fill(m_filterBits.begin(), m_filterBits.end(), std::uint8_t(0));
        m_filterGeneration = 0;
    }
    ++m_filterGeneration;
}

bool TDbfTable::filterBit(std::int32_t recno)
{
    if (recno < 1)
        return false;
    // Records appended by other users since the filter was set are judged
    // when they are met: the index may meet the last of them first.
    if (std::size_t(recno) > m_filterBits.size())
        m_filterBits.resize(std::size_t(recno), 0);
    if (m_filterBits[std::size_t(recno - 1)] >> 1 != m_filterGeneration)
        updateFilterBit(recno);
    return (m_filterBits[std::size_t(recno - 1)] & 1) != 0;
}

void TDbfTable::updateFilterBit(std::int32_t recno)
{
    if (!m_filterActive || recno < 1)
        return;
    if (std::size_t(recno) > m_filterBits.size())
        m_filterBits.resize(std::size_t(recno), 0);
    const ExpressionValue& v = m_filterExpression->Evaluate();
    const bool pass = v.type == ResultType::rtBoolean && v.logical;
    m_filterBits[std::size_t(recno - 1)] = std::uint8_t(m_filterGeneration << 1 | (pass ? 1 : 0));
}

bool TDbfTable::RecordAccepted()
{
    if (m_filterActive && !filterBit(m_dbf->RecNumber()))
        return false;
    if (OnFilterRecord) {
        bool accept = true;
        OnFilterRecord(*this, accept);
        return accept;
    }
    return true;
}

// ===========================================================================
// Navigation

bool TDbfTable::InternalFirst()
{
    m_dbf->GetRec(recno::Top);
    return !m_dbf->File_EOF() && !m_dbf->File_TOF();
}

bool TDbfTable::InternalLast()
{
    m_dbf->GetRec(recno::Bottom);
    return !m_dbf->File_EOF() && !m_dbf->File_TOF();
}

bool TDbfTable::InternalNext()
{
    m_dbf->GetRec(recno::Next);
    return !m_dbf->File_EOF();
}

bool TDbfTable::InternalPrior()
{
    m_dbf->GetRec(recno::Previous);
    return !m_dbf->File_TOF();
}

void TDbfTable::InternalRefresh()
{
    if (m_filterActive)
        activateFilter();
    const std::int32_t current = m_dbf->RecNumber();
    if (current > 0 && current <= m_dbf->NumRecs()) {
        m_dbf->GetRec(current);
        if (m_dbf->IsVisible())
            return;
    }
    afterDeleteReposition();
}

DataSet::Bookmark TDbfTable::InternalBookmark() const
{
    return m_dbf->RecNumber();
}

void TDbfTable::InternalGotoBookmark(Bookmark bookmark)
{
    const std::string invalid = std::string(dbmsg::BookmarkInvalid) + (Name.empty() ? m_tableName : Name);
    if (bookmark < 1)
        throw EDatabaseError(invalid);
    try {
        m_dbf->GetRec(bookmark);
    } catch (const EDbfError&) {
        throw EDatabaseError(invalid);
    }
    if (m_dbf->File_EOF())
        throw EDatabaseError(invalid);
}

std::int32_t TDbfTable::RecordCount()
{
    CheckActive();
    if (!ExactCount) {
        m_dbf->HdrRead();
        return m_dbf->NumRecs();
    }
    return m_dbf->CountVisible();
}

std::int32_t TDbfTable::RecNo() const
{
    return m_dbf && !IsEmpty() ? m_dbf->RecNumber() : 0;
}

bool TDbfTable::IsSequenced() const
{
    return m_dbf && !m_dbf->IndexMaster() && !m_filterActive && !OnFilterRecord;
}

// After a record vanished from the view: the next visible record, else the
// previous one at the end, else an empty view.
bool TDbfTable::afterDeleteReposition()
{
    if (m_dbf->RecNumber() > 0 && !m_dbf->IsVisible()) {
        m_dbf->GetRec(recno::Next);
        if (m_dbf->File_EOF())
            m_dbf->GetRec(recno::Bottom);
    }
    const bool empty = m_dbf->File_EOF() || m_dbf->File_TOF() || m_dbf->RecNumber() == 0 || !m_dbf->IsVisible();
    SetEnds(empty, empty);
    return !empty;
}

// ===========================================================================
// Editing

// The record's lock (one attempt), then the record as it is in the file
// under that lock: a post someone made before the lock is never written
// over with the older bytes.
void TDbfTable::lockAndReread()
{
    if (!m_locked) {
        if (!m_dbf->RLock())
            throw EDatabaseError(std::string(dbmsg::RecordLocked));
        m_locked = true;
    }
    try {
        m_dbf->GetRec(m_dbf->RecNumber());
    } catch (...) {
        releaseRecordLock();
        throw;
    }
}

void TDbfTable::releaseRecordLock()
{
    if (m_locked) {
        m_locked = false;
        m_dbf->LockOff();
    }
}

void TDbfTable::InternalEdit()
{
    lockAndReread();
    m_dbf->ClearChanged();
}

void TDbfTable::InternalInsert()
{
    m_insertFrom = IsEmpty() ? 0 : m_dbf->RecNumber();
    m_dbf->Blank();
}

void TDbfTable::InternalPost()
{
    if (State() == DataSetState::dsEdit) {
        m_dbf->PutRec(m_dbf->RecNumber());
        releaseRecordLock();
    } else {
        try {
            m_dbf->AppendRec();
        } catch (...) {
            // A record the table counted stays: the data set stands on it,
            // so that saving again cannot append it twice.
            if (m_dbf->LastAppended() != 0 && m_dbf->RecNumber() == m_dbf->LastAppended()) {
                updateFilterBit(m_dbf->RecNumber());
                SetState(DataSetState::dsBrowse);
                SetEnds(false, false);
                RecordMoved(DataEvent::deDataSetChange);
            }
            throw;
        }
    }
    updateFilterBit(m_dbf->RecNumber());
    // A record that no longer passes the filter leaves the view.
    if (m_dbf->IsVisible())
        SetEnds(false, false);
    else
        afterDeleteReposition();
}

void TDbfTable::InternalCancel()
{
    if (State() == DataSetState::dsEdit) {
        releaseRecordLock();
        m_dbf->GetRec(m_dbf->RecNumber());
        return;
    }
    if (m_insertFrom > 0 && m_insertFrom <= m_dbf->NumRecs()) {
        m_dbf->GetRec(m_insertFrom);
    } else {
        const bool found = InternalFirst();
        SetEnds(!found, !found);
    }
}

void TDbfTable::InternalDelete()
{
    // Under the record's lock, on the record as it is in the file.
    lockAndReread();
    try {
        asDatabaseError(dbmsg::CannotDelete, [&] { m_dbf->DeleteRec(); });
    } catch (...) {
        releaseRecordLock();
        throw;
    }
    releaseRecordLock();
    updateFilterBit(m_dbf->RecNumber());
    afterDeleteReposition();
}

FieldValue TDbfTable::ReadDataField(const Field& field) const
{
    FieldValue value;
    auto read = [&] {
        const int n = field.FieldNo();
        switch (field.DataType()) {
        case FieldType::ftString: {
            const std::string text = m_dbf->StringGetN(n);
            if (!text.empty())
                value = FieldValue::Text(fromOem(text));
            break;
        }
        case FieldType::ftSmallint:
        case FieldType::ftInteger:
        case FieldType::ftLargeint:
            value = FieldValue::Number(std::nearbyint(m_dbf->NumberGetN(n))); // halves to even
            break;
        case FieldType::ftFloat:
        case FieldType::ftCurrency:
            value = FieldValue::Number(m_dbf->NumberGetN(n));
            break;
        case FieldType::ftDate: {
            // Only exactly eight characters forming a real day are a date.
            const std::string_view text = trimmed(m_dbf->FieldBytesN(n));
            if (text.size() == 8 && text != "00000000")
                if (auto d = dbfdate::parseYmd(text))
                    value = FieldValue::Date(*d);
            break;
        }
        case FieldType::ftBoolean: value = FieldValue::Boolean(m_dbf->LogicGetN(n)); break;
        default: break;
        }
    };
    if (State() == DataSetState::dsSetKey)
        withBuffer(const_cast<std::uint8_t*>(m_keyBuffer.data()), read);
    else
        read();
    return value;
}

void TDbfTable::WriteDataField(const Field& field, const FieldValue& value)
{
    auto write = [&] {
        const int n = field.FieldNo();
        switch (field.DataType()) {
        case FieldType::ftString:
        case FieldType::ftMemo:
            if (value.kind == FieldValue::Kind::Text)
                m_dbf->StringPutN(n, toOem(value.text));
            else if (value.kind == FieldValue::Kind::Number)
                m_dbf->StringPutN(n, dbfnumber::format(value.number, 0).value_or(""));
            else
                m_dbf->StringPutN(n, "");
            break;
        case FieldType::ftDate:
        case FieldType::ftDateTime:
            if (value.kind == FieldValue::Kind::Date)
                m_dbf->DatePutN(n, value.date);
            else if (value.kind == FieldValue::Kind::Text)
                m_dbf->StringPutN(n, value.text);
            else
                m_dbf->DatePutN(n, 0);
            break;
        case FieldType::ftBoolean:
            if (value.kind == FieldValue::Kind::Text)
                m_dbf->StringPutN(n, value.text);
            else
                m_dbf->LogicPutN(n, value.kind == FieldValue::Kind::Boolean ? value.boolean
                                                                            : value.kind == FieldValue::Kind::Number
                                                                                  && value.number != 0);
            break;
        default:
            if (value.kind == FieldValue::Kind::Text)
                m_dbf->StringPutN(n, value.text);
            else if (value.kind == FieldValue::Kind::Date)
                m_dbf->NumberPutN(n, value.date);
            else if (value.kind == FieldValue::Kind::Boolean)
                m_dbf->NumberPutN(n, value.boolean ? 1 : 0);
            else
                m_dbf->NumberPutN(n, value.kind == FieldValue::Kind::Number ? value.number : 0);
            break;
        }
    };
    if (State() != DataSetState::dsSetKey) {
        write();
        return;
    }
    // Only fields of the controlling index may be set in a key.
    IndexTag* tag = m_dbf->IndexMaster();
    const std::string names = tag ? ";" + upperCase(tag->keySource().fieldNames()) + ";" : std::string();
    if (names.find(";" + upperCase(field.FieldName()) + ";") == std::string::npos)
        throw EDatabaseError(formatMessage(dbmsg::FieldNotIndexed, {field.FieldName()}));
    withBuffer(m_keyBuffer.data(), write);
}

// ===========================================================================
// Searching

bool TDbfTable::Find(std::string_view key, bool exact, bool near)
{
    CheckBrowseMode();
    if (!m_dbf->IndexMaster())
        throw EDatabaseError(std::string(dbmsg::NoIndexForFind));
    if (IsEmpty() || m_dbf->NumRecs() == 0)
        return false;
    bool found = false;
    try {
        found = m_dbf->Find(toOem(key), exact, near);
    } catch (const EDbfError& e) {
        throw EDatabaseError(e.what());
    }
    if (found || (near && !m_dbf->File_EOF())) {
        SetEnds(false, false);
        RecordMoved(DataEvent::deDataSetScroll);
        if (AfterScroll)
            AfterScroll(*this);
    } else {
        Last();
    }
    return found;
}

void TDbfTable::SetKey()
{
    CheckBrowseMode();
    withBuffer(m_keyBuffer.data(), [&] {
        m_dbf->Blank();
        m_dbf->ClearChanged();
    });
    m_keySet = true;
    SetState(DataSetState::dsSetKey);
}

bool TDbfTable::GotoKey()
{
    CheckActive();
    if (!m_keySet)
        throw EDatabaseError(std::string(dbmsg::NoIndexKey));
    IndexTag* tag = m_dbf->IndexMaster();
    if (!tag)
        throw EDatabaseError(std::string(dbmsg::NoIndexForFind));
    SearchKey key;
    withBuffer(m_keyBuffer.data(), [&] { key = tag->CurrentRecordSearchKey(); });
    m_keySet = false;
    SetState(DataSetState::dsBrowse);
    const std::int32_t from = m_dbf->RecNumber();
    const bool wasEmpty = IsEmpty();
    if (m_dbf->FindKey(key, false, false)) {
        SetEnds(false, false);
        RecordMoved(DataEvent::deDataSetScroll);
        return true;
    }
    // Not found: the current record stays.
    if (!wasEmpty && from > 0)
        m_dbf->GetRec(from);
    return false;
}

// The open tag whose expression begins with exactly these fields.
IndexTag* TDbfTable::tagForFields(const std::vector<std::string>& names) const
{
    std::vector<IndexTag*> tags;
    if (IndexTag* master = m_dbf->IndexMaster())
        tags.push_back(master);
    for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot)
        if (IndexFile* file = m_dbf->IndexSlot(slot))
            if (&file->Tag() != m_dbf->IndexMaster())
                tags.push_back(&file->Tag());
    for (IndexTag* tag : tags) {
        const std::vector<std::string> parts = splitList(upperCase(tag->KeyExpr()), "+-");
        if (parts.size() < names.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < names.size() && same; ++i)
            same = parts[i] == upperCase(names[i]);
        if (same)
            return tag;
    }
    return nullptr;
}

void TDbfTable::writeKeyFields(const std::vector<std::string>& names, const std::vector<FieldValue>& values)
{
    m_dbf->Blank();
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const int n = m_dbf->FieldNumber(names[i]);
        if (n == 0)
            throw EDatabaseError(formatMessage(dbmsg::FieldNotFound, {names[i]}));
        const FieldValue& v = values[i];
        switch (v.kind) {
        case FieldValue::Kind::Text: m_dbf->StringPutN(n, toOem(v.text)); break;
        case FieldValue::Kind::Number: m_dbf->NumberPutN(n, v.number); break;
        case FieldValue::Kind::Date: m_dbf->DatePutN(n, v.date); break;
        case FieldValue::Kind::Boolean: m_dbf->LogicPutN(n, v.boolean); break;
        case FieldValue::Kind::Null: break;
        }
    }
}

FieldValue TDbfTable::Lookup(std::string_view keyFields, const std::vector<FieldValue>& keys,
                             std::string_view resultField)
{
    CheckActive();
    const Field& result = FieldByName(resultField);
    // The current record, its buffer and the index position stay as they
    // are, whatever the state.
    const std::int32_t saved = m_dbf->RecNumber();
    const bool eof = m_dbf->File_EOF(), tof = m_dbf->File_TOF();
    const std::vector<std::uint8_t> buffer(m_dbf->CurRecord(), m_dbf->CurRecord() + m_dbf->RecLen());
    auto restore = [&] {
        std::copy(buffer.begin(), buffer.end(), m_dbf->CurRecord());
        m_dbf->SetPosition(saved, eof, tof);
        if (saved > 0 && m_dbf->IndexMaster())
            m_dbf->IndexMaster()->KeySync(std::uint32_t(saved));
    };
    FieldValue value;
    try {
        if (locateRecord(splitList(keyFields, ";"), keys, false, false))
            value = ReadDataField(result);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return value;
}

bool TDbfTable::Locate(std::string_view keyFields, const std::vector<FieldValue>& keys, bool caseInsensitive,
                       bool partialKey)
{
    CheckBrowseMode();
    const std::int32_t from = IsEmpty() ? 0 : m_dbf->RecNumber();
    if (locateRecord(splitList(keyFields, ";"), keys, caseInsensitive, partialKey)) {
        SetEnds(false, false);
        RecordMoved(DataEvent::deDataSetScroll);
        if (AfterScroll)
            AfterScroll(*this);
        return true;
    }
    // Not found: back to the record it started from.
    if (from > 0 && from <= m_dbf->NumRecs())
        m_dbf->GetRec(from);
    else
        afterDeleteReposition();
    return false;
}

// Positions the engine on the first visible record whose key fields hold
// the values, through an index when one starts with exactly these fields,
// else by a scan from the top; no notification.
bool TDbfTable::locateRecord(const std::vector<std::string>& names, const std::vector<FieldValue>& keys,
                             bool caseInsensitive, bool partialKey)
{
    if (IndexTag* tag = caseInsensitive || partialKey ? nullptr : tagForFields(names)) {
        std::vector<std::uint8_t> keyBuffer(std::size_t(m_dbf->RecLen()) + 1, ' ');
        SearchKey key;
        withBuffer(keyBuffer.data(), [&] {
            writeKeyFields(names, keys);
            key = tag->CurrentRecordSearchKey();
        });
        const std::size_t parts = splitList(upperCase(tag->KeyExpr()), "+-").size();
        const bool whole = names.size() == parts;
        if (!whole && tag->keyType() == KeyType::Character) {
            // Only the leading fields are known: search their part.
            std::size_t length = 0;
            for (const std::string& n : names)
                length += std::size_t(m_dbf->FieldLength(m_dbf->FieldNumber(n)));
            key.bytes.resize(std::min(key.bytes.size(), length));
        }
        for (std::uint32_t r = tag->KeyFind(key, whole); r != 0;) {
            m_dbf->DbfTableFile::GetRec(std::int32_t(r));
            if (!tag->KeyMatches(key, whole))
                break;
            if (m_dbf->IsVisible())
                return true;
            r = tag->KeyRead(recno::Next);
        }
        return false;
    }
    std::vector<std::string> wanted;
    for (const FieldValue& v : keys) {
        std::string text;
        if (v.kind == FieldValue::Kind::Text)
            text = v.text;
        else if (v.kind == FieldValue::Kind::Number)
            text = dbfnumber::format(v.number, 0).value_or("");
        else if (v.kind == FieldValue::Kind::Date)
            text = dbfdate::formatYmd(v.date).value_or("");
        else if (v.kind == FieldValue::Kind::Boolean)
            text = v.boolean ? "T" : "F";
        text = toOem(text);
        wanted.push_back(std::string(trimmed(caseInsensitive ? upperCase(text) : text)));
    }
    std::vector<int> numbers;
    for (const std::string& n : names) {
        const int number = m_dbf->FieldNumber(n);
        if (number == 0)
            throw EDatabaseError(formatMessage(dbmsg::FieldNotFound, {n}));
        numbers.push_back(number);
    }
    for (m_dbf->GetRec(recno::Top); !m_dbf->File_EOF() && !m_dbf->File_TOF(); m_dbf->GetRec(recno::Next)) {
        bool match = true;
        for (std::size_t i = 0; i < numbers.size() && i < wanted.size() && match; ++i) {
            std::string text(trimmed(m_dbf->FieldBytesN(numbers[i])));
            if (caseInsensitive)
                text = upperCase(text);
            const bool last = i + 1 == numbers.size();
            match = (partialKey && last) ? text.starts_with(wanted[i]) : text == wanted[i];
        }
        if (match)
            return true;
    }
    return false;
}

// ===========================================================================
// Index files

void TDbfTable::IndexOn(std::string_view fileName, std::string_view, std::string_view expression,
                        std::string_view condition, bool unique, bool ascending)
{
    CheckBrowseMode();
    if (!ascending)
        throw EDatabaseError(std::string(DescendingRefused));
    std::string name(trimmed(fileName));
    if (!hasFolder(name))
        name = (fs::path(m_dbf->fileName()).parent_path() / name).string();
    m_dbf->IndexTo(name, expression, unique, condition);
    First();
}

void TDbfTable::Index(std::string_view list, std::string_view tag)
{
    CheckBrowseMode();
    m_indexName = std::string(trimmed(tag));
    SetIndexFiles(splitList(list, ",;"));
}

void TDbfTable::IndexFileRemove(std::string_view fileName)
{
    CheckActive();
    m_dbf->IndexFileRemove(fileName);
}

std::string TDbfTable::IndexExpression(int n) const
{
    if (!m_dbf)
        return {};
    int seen = 0;
    for (int slot = 1; slot <= DbfHandler::MaxIndexFiles; ++slot)
        if (IndexFile* file = m_dbf->IndexSlot(slot))
            if (++seen == n)
                return file->Tag().KeyExpr();
    return {};
}

// ===========================================================================
// Whole records and files

void TDbfTable::CopyRecordTo(TDbfTable& target)
{
    CheckBrowseMode();
    if (!target.Active())
        throw EDatabaseError(std::string(dbmsg::DataSetClosed));
    target.CheckBrowseMode();
    DBFObject& to = *target.m_dbf;
    const std::size_t length = std::size_t(std::min(to.RecLen(), m_dbf->RecLen()));
    to.Blank();
    std::memcpy(to.CurRecord(), m_dbf->CurRecord(), length);
    to.CurRecord()[0] = DbfTableFile::ActiveFlag;
    to.AppendRec();
    target.updateFilterBit(to.RecNumber());
    target.SetEnds(false, false);
    target.RecordMoved(DataEvent::deDataSetChange);
    Refresh();
}

bool TDbfTable::IsDeleted() const
{
    return m_dbf && !IsEmpty() && m_dbf->CurRecord()[0] == DbfTableFile::DeletedFlag;
}

void TDbfTable::Recall()
{
    CheckActive();
    if (State() == DataSetState::dsEdit || State() == DataSetState::dsInsert) {
        Cancel();
        return;
    }
    CheckNotEmpty();
    m_dbf->SetUseDeletedRec(true);
    try {
        lockAndReread();
        asDatabaseError(dbmsg::CannotRecall, [&] { m_dbf->Undelete(); });
    } catch (...) {
        releaseRecordLock();
        m_dbf->SetUseDeletedRec(m_useDeleted);
        throw;
    }
    releaseRecordLock();
    m_dbf->SetUseDeletedRec(m_useDeleted);
    updateFilterBit(m_dbf->RecNumber());
    RecordMoved(DataEvent::deRecordChange);
}

void TDbfTable::FlushDBF()
{
    CheckBrowseMode();
    if (!IsEmpty())
        m_dbf->GetRec(m_dbf->RecNumber());
    m_dbf->Flush();
}

void TDbfTable::Pack()
{
    CheckBrowseMode();
    const std::string tag = m_indexName;
    m_dbf->SetTagTo("");
    m_dbf->SetReadCache(false);
    const bool filtered = m_filterActive;
    m_filterActive = false;
    try {
        m_dbf->Pack();
    } catch (const EDbfError& e) {
        m_filterActive = filtered;
        applyIndexName(false);
        throw;
    }
    if (filtered)
        activateFilter();
    applyIndexName(false);
    First();
}

void TDbfTable::Zap()
{
    CheckBrowseMode();
    m_dbf->Zap();
    if (m_filterActive)
        m_filterBits.clear();
    First();
}

// ===========================================================================
// Master/detail

void TDbfTable::MasterChanged()
{
    DataSet* master = MasterSource() ? MasterSource()->GetDataSet() : nullptr;
    if (!master || !Active())
        return;
    CheckBrowseMode();
    IndexTag* tag = m_dbf->IndexMaster();
    const std::string name = Name.empty() ? m_tableName : Name;
    if (!tag)
        throw EDatabaseError(formatMessage(dbmsg::NoIndexForDetail, {name}));
    const std::vector<std::string> masterFields = splitList(m_masterFields, ";");
    const std::vector<std::string> detailFields = splitList(tag->keySource().fieldNames(), ";");
    if (detailFields.size() < masterFields.size())
        throw EDatabaseError(formatMessage(dbmsg::DetailMismatch, {name}));
    // The master's values, as text, in the detail's key fields of a blank
    // record; the index expression on it gives the key of the range.
    std::vector<FieldValue> values;
    for (const std::string& f : masterFields)
        values.push_back(FieldValue::Text(master->FieldByName(f).AsString()));
    std::vector<std::uint8_t> buffer(std::size_t(m_dbf->RecLen()) + 1, ' ');
    KeyRange range;
    withBuffer(buffer.data(), [&] {
        m_dbf->Blank();
        for (std::size_t i = 0; i < masterFields.size(); ++i)
            m_dbf->StringPutN(m_dbf->FieldNumber(detailFields[i]), toOem(values[i].text));
        range.low = tag->CurrentRecordSearchKey();
    });
    range.high = range.low;
    // A master without record gives blank values: only an equal (blank) key
    // matches them, never every key as a blank prefix would.
    range.partial = !ExactDetail && !master->IsEmpty();
    tag->SetRange(range);
    const bool found = InternalFirst();
    SetEnds(true, !found);
    if (!found)
        SetEnds(true, true);
    RecordMoved(DataEvent::deDataSetChange);
}

void TDbfTable::MasterDisabled()
{
    if (IndexTag* tag = m_dbf ? m_dbf->IndexMaster() : nullptr)
        tag->ClearRange();
    if (Active())
        First();
}

} // namespace korbal
