/*
 * Implements the field value conversions, the data source notifications and the data set state
 * machine that runs on a subclass's Internal operations. A field read goes through
 * DataSet::ReadValue, which takes data fields from the subclass's record buffer and calculated or
 * lookup fields from the slot at the field's index in m_calculated. Every move, post, cancel or
 * field write recomputes those slots, then sends an event to each DataSource, which forwards it to
 * its DataLinks. A detail data set follows its master through a private MasterLink registered on
 * the master's source. DisableControls holds events back until the matching EnableControls.
 */
#include "storage/data_set.h"

#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/name_text.h"
#include "storage/value_format.h"

#include <algorithm>
#include <cmath>

namespace korbal {

using names::sameName;

namespace {

// Splits on ';', trims only spaces and drops empty pieces, so "A; B;;" gives {"A","B"}; the `<=`
// lets the piece after the last ';' be read before start passes the end.
std::vector<std::string> splitNames(std::string_view names)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        auto end = names.find(';', start);
        if (end == std::string_view::npos)
            end = names.size();
        std::string_view n = names.substr(start, end - start);
        while (!n.empty() && n.front() == ' ')
            n.remove_prefix(1);
        while (!n.empty() && n.back() == ' ')
            n.remove_suffix(1);
        if (!n.empty())
            out.emplace_back(n);
        start = end + 1;
    }
    return out;
}

bool isIntegerType(FieldType t)
{
    return t == FieldType::ftSmallint || t == FieldType::ftInteger || t == FieldType::ftLargeint;
}

// Formats a Julian day number as "DD/MM/YYYY", day first.
std::string dateText(std::int32_t julian)
{
    int y, m, d;
    dbfdate::fromJulian(julian, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
    return buf;
}

} // namespace

// ===========================================================================
// Field

Field::Field(DataSet& dataSet, std::string name, FieldType type, int size, FieldKind kind, int fieldNo)
    : m_dataSet(dataSet), m_name(std::move(name)), m_type(type), m_size(size), m_kind(kind), m_fieldNo(fieldNo)
{
}

// Nothing is cached: each As... call reads the value again through the data set, so it follows the
// current record and state.
FieldValue Field::Value() const
{
    return m_dataSet.ReadValue(*this);
}

std::string Field::DisplayText() const
{
    return DisplayFormat.empty() ? AsString() : displayText(Value(), DisplayFormat);
}

std::string Field::AsString() const
{
    const FieldValue v = Value();
    switch (v.kind) {
    case FieldValue::Kind::Null: return {};
    case FieldValue::Kind::Text: return v.text;
    case FieldValue::Kind::Date: return dateText(v.date);
    case FieldValue::Kind::Boolean: return v.boolean ? "True" : "False";
    case FieldValue::Kind::Number: {
        // Whole values below 1e15 in magnitude print as integers, so -7.0 gives "-7". An
        // integer-typed field at or past that bound falls through to the decimal path.
        if (isIntegerType(m_type) || v.number == std::floor(v.number))
            if (std::fabs(v.number) < 1e15)
                return std::to_string(std::int64_t(v.number));
        // The formatted text then loses trailing zeros and a trailing point, so a text such as
        // "2.50" becomes "2.5".
        std::string text = dbfnumber::format(v.number, 10).value_or("0");
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
        return text;
    }
    }
    return {};
}

std::int64_t Field::AsInteger() const
{
    const FieldValue v = Value();
    switch (v.kind) {
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case FieldValue::Kind::Number: return std::int64_t(std::llround(v.number));
    case FieldValue::Kind::Date: return v.date;
    case FieldValue::Kind::Boolean: return v.boolean ? 1 : 0;
    // Text that dbfnumber::parse rejects counts as 0.
    case FieldValue::Kind::Text: return std::int64_t(std::llround(dbfnumber::parse(v.text).value_or(0)));
    case FieldValue::Kind::Null: return 0;
    }
    return 0;
}

double Field::AsFloat() const
{
    const FieldValue v = Value();
    switch (v.kind) {
    case FieldValue::Kind::Number: return v.number;
    case FieldValue::Kind::Date: return v.date;
    case FieldValue::Kind::Boolean: return v.boolean ? 1 : 0;
    case FieldValue::Kind::Text: return dbfnumber::parse(v.text).value_or(0);
    case FieldValue::Kind::Null: return 0;
    }
    return 0;
}

bool Field::AsBoolean() const
{
    const FieldValue v = Value();
    switch (v.kind) {
    case FieldValue::Kind::Boolean: return v.boolean;
    case FieldValue::Kind::Number: return v.number != 0;
    // Text is true only when it starts with T, t, Y, y, J or j; dates and null are false.
    case FieldValue::Kind::Text: return !v.text.empty() && std::string_view("TtYyJj").find(v.text[0]) != std::string_view::npos;
    default: return false;
    }
}

std::int32_t Field::AsDate() const
{
    const FieldValue v = Value();
    if (v.kind == FieldValue::Kind::Date)
        return v.date;
    if (v.kind == FieldValue::Kind::Number)
        return std::int32_t(v.number);
    return 0;
}

void Field::SetValue(const FieldValue& value)
{
    // WriteValue checks the state and read-only flag and may throw EDatabaseError.
    m_dataSet.WriteValue(*this, value);
}

// Text given by the operator, converted to the field's type.
void Field::SetAsString(std::string_view text)
{
    switch (m_type) {
    case FieldType::ftString:
    case FieldType::ftMemo:
        // Empty text stores null, not an empty string.
        SetValue(text.empty() ? FieldValue{} : FieldValue::Text(std::string(text)));
        return;
    case FieldType::ftDate:
    case FieldType::ftDateTime: {
        std::string_view t = text;
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        if (t.empty()) {
            Clear();
            return;
        }
        // Spaces are trimmed first and blank text clears the field. A short date is tried before
        // year-month-day, and the error message quotes the untrimmed text.
        auto d = dbfdate::parseShortDate(t);
        if (!d)
            d = dbfdate::parseYmd(t);
        if (!d)
            throw EDatabaseError(formatMessage("'%s' n'est pas une date correcte", {text}));
        SetAsDate(*d);
        return;
    }
    case FieldType::ftBoolean:
        // Besides T, Y and J, this also accepts O, o and '1'; any other text, including empty,
        // stores false, not null.
        SetAsBoolean(!text.empty() && std::string_view("TtYyJjOo1").find(text[0]) != std::string_view::npos);
        return;
    default: {
        // Numeric types and every other type (blob, unknown) are parsed as numbers.
        const auto n = dbfnumber::parse(text);
        if (!n)
            throw EDatabaseError(formatMessage("'%s' n'est pas une valeur numérique correcte", {text}));
        SetAsFloat(*n);
        return;
    }
    }
}

// ===========================================================================
// DataLink, DataSource

DataLink::~DataLink() = default;

// Default no-ops, so a link overrides only the events it needs.
void DataLink::SourceDestroyed(DataSource&) {}

void DataLink::SourceEnabledChanged(DataSource&) {}

DataSource::DataSource(DataSet* dataSet)
{
    SetDataSet(dataSet);
}

DataSource::~DataSource()
{
    // Unregisters from the data set before the links hear of the destruction. Iterating a copy
    // lets a link call RemoveLink from SourceDestroyed.
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    m_dataSet = nullptr;
    const std::vector<DataLink*> links = m_links;
    for (DataLink* link : links)
        link->SourceDestroyed(*this);
}

void DataSource::SetDataSet(DataSet* dataSet)
{
    // Setting the same data set again sends nothing. Otherwise the source moves its registration
    // and tells its links with deDataSetChange.
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AddDataSource(this);
    Notify(DataEvent::deDataSetChange);
}

void DataSource::AddLink(DataLink* link)
{
    // A link already registered is not added twice.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void DataSource::RemoveLink(DataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void DataSource::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // MasterLink reacts to this: disabling drops the detail's range, and enabling restricts the
    // detail again.
    m_enabled = enabled;
    const std::vector<DataLink*> links = m_links;
    for (DataLink* link : links)
        link->SourceEnabledChanged(*this);
}

void DataSource::Notify(DataEvent event)
{
    // A disabled source drops every event, callbacks included. deUpdateState goes only to
    // OnStateChange; every other event goes to OnDataChange with no field.
    if (!m_enabled)
        return;
    if (event == DataEvent::deUpdateState) {
        if (OnStateChange)
            OnStateChange(*this);
    } else if (OnDataChange) {
        OnDataChange(*this, nullptr);
    }
    // A link may remove itself while being told: work on a copy.
    const std::vector<DataLink*> links = m_links;
    for (DataLink* link : links)
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->DataChanged(event);
}

// ===========================================================================
// DataSet

// The link a detail keeps on its master's data source.
class DataSet::MasterLink : public DataLink {
public:
    explicit MasterLink(DataSet& detail) : m_detail(detail) {}
    // Only scroll, whole-view and record changes move the detail. Field edits and state changes
    // leave it on its range.
    void DataChanged(DataEvent event) override
    {
        DataSource* source = m_detail.m_masterSource;
        DataSet* master = source ? source->GetDataSet() : nullptr;
        if (!master || !m_detail.Active())
            return;
        if (event != DataEvent::deDataSetScroll && event != DataEvent::deDataSetChange
            && event != DataEvent::deRecordChange)
            return;
        // While the master inserts, the detail keeps its range.
        if (master->State() == DataSetState::dsInsert)
            return;
        // An empty master (a detail's detail whose own master has no
        // record) leaves the detail without records, not on the range of
        // the master's last record.
        if (!master->Active())
            return;
        m_detail.MasterChanged();
    }
    void SourceDestroyed(DataSource& source) override
    {
        // Forgets the master source so the detail's destructor does not call RemoveLink on a
        // destroyed source.
        if (m_detail.m_masterSource == &source)
            m_detail.m_masterSource = nullptr;
    }
    void SourceEnabledChanged(DataSource& source) override
    {
        if (!m_detail.Active())
            return;
        // Re-enabling is handled as a whole-view change, so the detail follows whatever record the
        // master reached while disabled.
        if (source.Enabled())
            DataChanged(DataEvent::deDataSetChange);
        else
            m_detail.MasterDisabled();
    }

private:
    DataSet& m_detail;
};

DataSet::DataSet() = default;

DataSet::~DataSet()
{
    // The link leaves the master's source before this data set goes away.
    if (m_masterSource && m_masterLink)
        m_masterSource->RemoveLink(m_masterLink.get());
    for (DataSource* source : m_sources)
        source->SetDataSet(nullptr);
}

void DataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(std::string(dbmsg::DataSetClosed));
}

void DataSet::CheckNotEmpty() const
{
    if (IsEmpty())
        throw EDatabaseError(std::string(dbmsg::DataSetEmpty));
}

void DataSet::SetState(DataSetState state)
{
    // Only a real change sends deUpdateState.
    if (m_state == state)
        return;
    m_state = state;
    NotifyLinks(DataEvent::deUpdateState);
}

void DataSet::NotifyLinks(DataEvent event)
{
    // While controls are disabled, events are not queued; only the fact that one happened is kept,
    // for EnableControls.
    if (m_disabled > 0) {
        m_pendingChange = true;
        return;
    }
    // Iterates a copy because a notified callback may add or remove data sources.
    for (DataSource* source : std::vector<DataSource*>(m_sources))
        source->Notify(event);
}

void DataSet::FollowMaster()
{
    DataSet* master = m_masterSource ? m_masterSource->GetDataSet() : nullptr;
    // Calls MasterChanged directly, bypassing the master source's enabled flag and event filter;
    // it has the same insert and inactive guards as MasterLink::DataChanged.
    if (master && Active() && master->Active() && master->State() != DataSetState::dsInsert)
        MasterChanged();
}

void DataSet::EnableControls()
{
    // Extra calls at zero do nothing. For example, two DisableControls calls, then a scroll and a
    // field edit, then two EnableControls calls: the first sends nothing and the second sends one
    // deDataSetChange.
    if (m_disabled > 0 && --m_disabled == 0 && m_pendingChange) {
        m_pendingChange = false;
        NotifyLinks(DataEvent::deDataSetChange);
    }
}

void DataSet::AddDataSource(DataSource* source)
{
    // Registering the same source twice keeps one entry.
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void DataSet::RemoveDataSource(DataSource* source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void DataSet::SetMasterSource(DataSource* source)
{
    if (source == m_masterSource)
        return;
    // A chain of masters that comes back to this data set is refused.
    for (DataSource* s = source; s && s->GetDataSet(); s = s->GetDataSet()->m_masterSource)
        if (s->GetDataSet() == this)
            throw EDatabaseError(std::string(dbmsg::CircularLink));
    if (m_masterSource && m_masterLink)
        m_masterSource->RemoveLink(m_masterLink.get());
    m_masterSource = source;
    // One MasterLink is created on first use and reused for every later master.
    if (!m_masterLink)
        m_masterLink = std::make_unique<MasterLink>(*this);
    if (m_masterSource) {
        m_masterSource->AddLink(m_masterLink.get());
        // An open detail is restricted to the new master's current record at once.
        if (Active())
            m_masterLink->DataChanged(DataEvent::deDataSetChange);
    } else if (Active()) {
        // Removing the master from an open detail lets the subclass drop the range.
        MasterDisabled();
    }
}

Field* DataSet::FindField(std::string_view name) const
{
    // The first field matching under sameName wins; null when none matches.
    for (const auto& f : m_fields)
        if (sameName(f->FieldName(), name))
            return f.get();
    return nullptr;
}

Field& DataSet::FieldByName(std::string_view name) const
{
    if (Field* f = FindField(name))
        return *f;
    throw EDatabaseError(formatMessage(dbmsg::FieldNotFound, {name}));
}

Field& DataSet::AddDataField(std::string name, FieldType type, int size, int fieldNo)
{
    m_fields.push_back(std::make_unique<Field>(*this, std::move(name), type, size, FieldKind::fkData, fieldNo));
    return added();
}

void DataSet::ClearDataFields()
{
    // Calculated and lookup fields stay, in their order. Their slots are reset to null so that
    // m_calculated keeps one slot per index of m_fields.
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(),
                                  [](const auto& f) { return f->Kind() == FieldKind::fkData; }),
                   m_fields.end());
    m_calculated.assign(m_fields.size(), FieldValue{});
}

Field& DataSet::AddCalculatedField(std::string name, FieldType type, int size)
{
    m_fields.push_back(std::make_unique<Field>(*this, std::move(name), type, size, FieldKind::fkCalculated, 0));
    return added();
}

Field& DataSet::AddLookupField(std::string name, FieldType type, int size, DataSet& lookup, std::string keyFields,
                               std::string lookupKeyFields, std::string resultField)
{
    m_fields.push_back(std::make_unique<Field>(*this, std::move(name), type, size, FieldKind::fkLookup, 0));
    Field& f = added();
    f.LookupDataSet = &lookup;
    f.KeyFields = std::move(keyFields);
    f.LookupKeyFields = std::move(lookupKeyFields);
    f.LookupResultField = std::move(resultField);
    return f;
}

Field& DataSet::added()
{
    // Keeps m_calculated one slot per field, aligned with m_fields.
    m_calculated.resize(m_fields.size());
    Field& f = *m_fields.back();
    // Data fields are made again at each opening, so a format remembered under the same name is
    // applied to each new field.
    for (const auto& [name, format] : m_displayFormats)
        if (sameName(name, f.FieldName()))
            f.DisplayFormat = format;
    return f;
}

void DataSet::SetDisplayFormat(std::string_view field, std::string format)
{
    if (Field* f = FindField(field))
        f->DisplayFormat = format;
    for (auto& [name, kept] : m_displayFormats)
        if (sameName(name, field)) {
            kept = std::move(format);
            return;
        }
    m_displayFormats.emplace_back(field, std::move(format));
}

FieldValue DataSet::ReadValue(const Field& field) const
{
    if (field.Kind() == FieldKind::fkData) {
        // In edit, insert, set-key and filter states the buffer holds a record even when the set
        // is otherwise empty. In browse, an empty or closed set gives null without asking the
        // subclass.
        const bool hasRecord = m_state == DataSetState::dsInsert || m_state == DataSetState::dsSetKey
                            || m_state == DataSetState::dsEdit || m_state == DataSetState::dsFilter
                            || (Active() && !IsEmpty());
        return hasRecord ? ReadDataField(field) : FieldValue{};
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].get() == &field)
            return m_calculated[i];
    return {};
}

void DataSet::WriteValue(Field& field, const FieldValue& value)
{
    if (field.Kind() != FieldKind::fkData) {
        // Calculated and lookup values can be set only in calc, edit or insert states. The slot is
        // set with no OnChange and no notification.
        if (m_state != DataSetState::dsCalcFields && m_state != DataSetState::dsEdit
            && m_state != DataSetState::dsInsert)
            throw EDatabaseError(std::string(dbmsg::NotEditing));
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].get() == &field)
                m_calculated[i] = value;
        return;
    }
    if (m_state != DataSetState::dsEdit && m_state != DataSetState::dsInsert && m_state != DataSetState::dsSetKey)
        throw EDatabaseError(std::string(dbmsg::NotEditing));
    if (field.ReadOnly)
        throw EDatabaseError(formatMessage(dbmsg::FieldReadOnly, {field.FieldName()}));
    WriteDataField(field, value);
    // In set-key state the value only fills the search key: no OnChange, recomputation or event.
    if (m_state != DataSetState::dsSetKey) {
        if (field.OnChange)
            field.OnChange(field);
        computeCalculatedFields();
        NotifyLinks(DataEvent::deFieldChange);
    }
}

// Calculated fields by OnCalcFields (in the calculated-fields state), then
// lookup fields from their data sets.
void DataSet::computeCalculatedFields()
{
    // Every non-data slot is nulled first, so an empty set, or a lookup whose data set is missing
    // or closed, reads null.
    bool any = false;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i]->Kind() == FieldKind::fkData)
            continue;
        any = true;
        m_calculated[i] = FieldValue{};
    }
    if (!any || IsEmpty())
        return;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        Field& f = *m_fields[i];
        if (f.Kind() != FieldKind::fkLookup || !f.LookupDataSet || !f.LookupDataSet->Active())
            continue;
        std::vector<FieldValue> keys;
        // The key values are this record's fields named in KeyFields, in order; an unknown name
        // throws from FieldByName.
        for (const std::string& name : splitNames(f.KeyFields))
            keys.push_back(FieldByName(name).Value());
        m_calculated[i] = f.LookupDataSet->Lookup(f.LookupKeyFields, keys, f.LookupResultField);
    }
    // OnCalcFields runs after the lookups, so it can read them. The dsCalcFields state lets it set
    // calculated fields, and the previous state is restored even when the handler throws.
    if (OnCalcFields) {
        const DataSetState saved = m_state;
        m_state = DataSetState::dsCalcFields;
        try {
            OnCalcFields(*this);
        } catch (...) {
            m_state = saved;
            throw;
        }
        m_state = saved;
    }
}

void DataSet::RecordMoved(DataEvent event)
{
    computeCalculatedFields();
    NotifyLinks(event);
}

void DataSet::Open()
{
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    InternalOpen();
    // Calculated slots are reset after InternalOpen has made the data fields, so the count
    // matches.
    m_calculated.assign(m_fields.size(), FieldValue{});
    // The state is set directly, so both events are sent explicitly below.
    m_state = DataSetState::dsBrowse;
    m_bof = true;
    // With no first record, Bof and Eof are both true, which IsEmpty reports.
    m_eof = !InternalFirst();
    if (m_eof)
        m_bof = true;
    computeCalculatedFields();
    NotifyLinks(DataEvent::deUpdateState);
    NotifyLinks(DataEvent::deDataSetChange);
    // A detail is restricted to its master's current record right after opening.
    if (m_masterSource && m_masterLink)
        m_masterLink->DataChanged(DataEvent::deDataSetChange);
    if (AfterOpen)
        AfterOpen(*this);
}

void DataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    // Pending changes are cancelled, not posted, when closing.
    if (m_state == DataSetState::dsEdit || m_state == DataSetState::dsInsert)
        InternalCancel();
    InternalClose();
    m_state = DataSetState::dsInactive;
    m_bof = m_eof = true;
    NotifyLinks(DataEvent::deUpdateState);
    NotifyLinks(DataEvent::deDataSetChange);
    if (AfterClose)
        AfterClose(*this);
}

void DataSet::First()
{
    // CheckBrowseMode posts a pending edit or insert before the move, and may throw.
    CheckBrowseMode();
    if (BeforeScroll)
        BeforeScroll(*this);
    const bool found = InternalFirst();
    // Bof is set even when a record was found; Eof is set only when there is none.
    m_bof = true;
    m_eof = !found;
    RecordMoved(DataEvent::deDataSetScroll);
    if (AfterScroll)
        AfterScroll(*this);
}

void DataSet::Last()
{
    CheckBrowseMode();
    if (BeforeScroll)
        BeforeScroll(*this);
    const bool found = InternalLast();
    m_eof = true;
    m_bof = !found;
    RecordMoved(DataEvent::deDataSetScroll);
    if (AfterScroll)
        AfterScroll(*this);
}

int DataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    // A zero distance or an empty set returns 0 without scroll events.
    if (distance == 0 || IsEmpty())
        return 0;
    if (BeforeScroll)
        BeforeScroll(*this);
    int moved = 0;
    if (distance > 0) {
        // Forward moves clear Bof and backward moves clear Eof before the first step.
        m_bof = false;
        while (moved < distance) {
            // A failed Internal move leaves the buffer undefined, so the position is saved before
            // each step and restored on failure. Example: with two records past the current one,
            // MoveBy(5) moves 2, fails on the third, returns to the last record, sets Eof and
            // returns 2.
            const Bookmark here = InternalBookmark();
            if (!InternalNext()) {
                // Stay on the last record.
                InternalGotoBookmark(here);
                m_eof = true;
                break;
            }
            ++moved;
        }
    } else {
        m_eof = false;
        while (moved > distance) {
            const Bookmark here = InternalBookmark();
            if (!InternalPrior()) {
                InternalGotoBookmark(here);
                m_bof = true;
                break;
            }
            --moved;
        }
    }
    RecordMoved(DataEvent::deDataSetScroll);
    if (AfterScroll)
        AfterScroll(*this);
    return moved;
}

void DataSet::Next()
{
    MoveBy(1);
}

void DataSet::Prior()
{
    MoveBy(-1);
}

DataSet::Bookmark DataSet::GetBookmark() const
{
    // Returns 0 when the set is closed or empty.
    return Active() && !IsEmpty() ? InternalBookmark() : 0;
}

void DataSet::GotoBookmark(Bookmark bookmark)
{
    CheckBrowseMode();
    if (BeforeScroll)
        BeforeScroll(*this);
    InternalGotoBookmark(bookmark);
    // Both ends are cleared whatever bookmark was given.
    m_bof = m_eof = false;
    RecordMoved(DataEvent::deDataSetScroll);
    if (AfterScroll)
        AfterScroll(*this);
}

int DataSet::VisitAround(int before, int after, const std::function<void(Bookmark)>& visit)
{
    if (m_state != DataSetState::dsBrowse || IsEmpty())
        return 0;
    const Bookmark current = InternalBookmark();
    const std::vector<FieldValue> calculated = m_calculated;
    int back = 0;
    try {
        Bookmark earliest = current;
        // Steps back at most `before` times, remembering the earliest record reached, then returns
        // there, since a failed prior leaves the buffer undefined. Example: on the second record
        // with before 3 and after 1, one step succeeds, so records 1 to 3 are visited and 1 is
        // returned.
        while (back < before && InternalPrior()) {
            earliest = InternalBookmark();
            ++back;
        }
        InternalGotoBookmark(earliest);
        for (int i = 0; i <= back + after; ++i) {
            if (i > 0 && !InternalNext())
                break;
            // Each visited record gets its own calculated values, without RecordMoved, so no link
            // or scroll event fires.
            computeCalculatedFields();
            visit(InternalBookmark());
        }
    } catch (...) {
        // Position and calculated values are restored on both the exception path and the normal
        // path.
        InternalGotoBookmark(current);
        m_calculated = calculated;
        throw;
    }
    InternalGotoBookmark(current);
    m_calculated = calculated;
    return back;
}

void DataSet::Refresh()
{
    CheckBrowseMode();
    InternalRefresh();
    RecordMoved(DataEvent::deDataSetChange);
}

void DataSet::Edit()
{
    CheckActive();
    // Already editing or inserting: nothing happens. An empty set throws.
    if (m_state == DataSetState::dsEdit || m_state == DataSetState::dsInsert)
        return;
    CheckNotEmpty();
    if (BeforeEdit)
        BeforeEdit(*this);
    // The subclass re-reads and locks the record before the state changes, so a failure there
    // leaves the set in browse state.
    InternalEdit();
    SetState(DataSetState::dsEdit);
    RecordMoved(DataEvent::deRecordChange);
    if (AfterEdit)
        AfterEdit(*this);
}

void DataSet::Insert()
{
    CheckActive();
    // A pending edit is posted before the blank record is made.
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    InternalInsert();
    SetState(DataSetState::dsInsert);
    // OnNewRecord runs in insert state, so it can set default field values.
    if (OnNewRecord) {
        OnNewRecord(*this);
    }
    computeCalculatedFields();
    NotifyLinks(DataEvent::deDataSetChange);
    if (AfterInsert)
        AfterInsert(*this);
}

void DataSet::Append()
{
    Insert(); // a new record always goes to the physical end of the file
}

void DataSet::Post()
{
    // Throws outside edit or insert; if InternalPost throws, the state stays unchanged.
    if (m_state != DataSetState::dsEdit && m_state != DataSetState::dsInsert)
        throw EDatabaseError(std::string(dbmsg::NotEditing));
    if (BeforePost)
        BeforePost(*this);
    InternalPost();
    SetState(DataSetState::dsBrowse);
    RecordMoved(DataEvent::deDataSetChange);
    if (AfterPost)
        AfterPost(*this);
}

void DataSet::Cancel()
{
    // Outside edit or insert, Cancel does nothing silently.
    if (m_state != DataSetState::dsEdit && m_state != DataSetState::dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    InternalCancel();
    SetState(DataSetState::dsBrowse);
    RecordMoved(DataEvent::deDataSetChange);
    if (AfterCancel)
        AfterCancel(*this);
}

void DataSet::Delete()
{
    CheckActive();
    // Deleting a record that is being inserted only cancels it.
    if (m_state == DataSetState::dsInsert) {
        Cancel();
        return;
    }
    CheckNotEmpty();
    if (BeforeDelete)
        BeforeDelete(*this);
    InternalDelete();
    SetState(DataSetState::dsBrowse);
    RecordMoved(DataEvent::deDataSetChange);
    if (AfterDelete)
        AfterDelete(*this);
}

void DataSet::CheckBrowseMode()
{
    CheckActive();
    // Set-key state is left without posting anything.
    if (m_state == DataSetState::dsEdit || m_state == DataSetState::dsInsert)
        Post();
    else if (m_state == DataSetState::dsSetKey)
        SetState(DataSetState::dsBrowse);
}

} // namespace korbal
