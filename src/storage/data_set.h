#pragma once

#include "storage/errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The data-access layer: data sets with states, typed field objects, data
// sources that tell their observers (controls, detail data sets) what
// changed, lookup and calculated fields, and master/detail links. Windows,
// reports, the SQL layer and the tools all see tables through it.
namespace korbal {

class DataSource;

//! Errors of the data sets; what() is the exact text shown.
class EDatabaseError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

namespace dbmsg {
inline constexpr std::string_view DataSetOpen = "Impossible d'effectuer cette opération sur un ensemble de données ouvert";
inline constexpr std::string_view DataSetClosed = "Impossible d'effectuer cette opération sur un ensemble de données fermé";
inline constexpr std::string_view DataSetEmpty = "Impossible d'effectuer cette opération sur un ensemble de données vide";
inline constexpr std::string_view NotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view FieldReadOnly = "Impossible de modifier le champ '%s'";
inline constexpr std::string_view FieldNotFound = "Champ '%s' non trouvé";
inline constexpr std::string_view CircularLink = "Liaisons de données circulaires non autorisées";
} // namespace dbmsg

enum class DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };

//! What a data source tells its links.
enum class DataEvent {
    deFieldChange,   //!< a field of the current record was set
    deRecordChange,  //!< the current record was rewritten or reread
    deDataSetChange, //!< the whole view changed (open, filter, order, range)
    deDataSetScroll, //!< the current record moved
    deUpdateState,   //!< the state changed (browse, edit, insert...)
};

enum class FieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftCurrency,
    ftDate,
    ftDateTime,
    ftBoolean,
    ftMemo,
    ftBlob,
};

enum class FieldKind { fkData, fkCalculated, fkLookup };

//! A value as fields exchange it: null, text (UTF-8), number, date (Julian
//! day number) or logical.
struct FieldValue {
    enum class Kind { Null, Text, Number, Date, Boolean };
    Kind kind = Kind::Null;
    std::string text;
    double number = 0;
    std::int32_t date = 0;
    bool boolean = false;

    static FieldValue Text(std::string t) { return {Kind::Text, std::move(t), 0, 0, false}; }
    static FieldValue Number(double n) { return {Kind::Number, {}, n, 0, false}; }
    static FieldValue Date(std::int32_t d) { return {Kind::Date, {}, 0, d, false}; }
    static FieldValue Boolean(bool b) { return {Kind::Boolean, {}, 0, 0, b}; }
    bool IsNull() const { return kind == Kind::Null; }
};

class DataSet;

//! One field of a data set. Data fields read and write the data set's
//! current record; calculated and lookup fields hold a value computed for
//! the current record.
class Field {
public:
    Field(DataSet& dataSet, std::string name, FieldType type, int size, FieldKind kind, int fieldNo);

    const std::string& FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    FieldKind Kind() const { return m_kind; }
    //! Text width for strings, else 0.
    int Size() const { return m_size; }
    //! 1-based number of the stored field; 0 for calculated and lookup ones.
    int FieldNo() const { return m_fieldNo; }
    DataSet& Owner() const { return m_dataSet; }
    bool ReadOnly = false;

    FieldValue Value() const;
    bool IsNull() const { return Value().IsNull(); }
    //! Text of the value: numbers with "." and no useless zeros, dates
    //! "DD/MM/YYYY", logicals "True"/"False", null as empty text.
    std::string AsString() const;
    //! How the value is shown in windows when it is not being typed: a
    //! number or date pattern such as "##,##0.00 €" or "dd/mm/yyyy" (see
    //! value_format.h); empty: as AsString() gives it.
    std::string DisplayFormat;
    //! The value as shown: through DisplayFormat when one is set.
    std::string DisplayText() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    //! Julian day number; 0 for null.
    std::int32_t AsDate() const;

    void SetValue(const FieldValue& value);
    void SetAsString(std::string_view text);
    void SetAsInteger(std::int64_t value) { SetValue(FieldValue::Number(double(value))); }
    void SetAsFloat(double value) { SetValue(FieldValue::Number(value)); }
    void SetAsBoolean(bool value) { SetValue(FieldValue::Boolean(value)); }
    void SetAsDate(std::int32_t julian) { SetValue(julian > 0 ? FieldValue::Date(julian) : FieldValue{}); }
    void Clear() { SetValue(FieldValue{}); }

    // Lookup fields: the value of LookupResultField in LookupDataSet for the
    // record whose LookupKeyFields equal this data set's KeyFields.
    DataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    std::function<void(Field&)> OnChange;

private:
    friend class DataSet;
    DataSet& m_dataSet;
    std::string m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_fieldNo;
};

//! An observer of a data source (a control, a detail data set).
class DataLink {
public:
    virtual ~DataLink();
    virtual void DataChanged(DataEvent event) = 0;
    //! The source is being destroyed: forget it.
    virtual void SourceDestroyed(DataSource& source);
    //! The source was switched off or on.
    virtual void SourceEnabledChanged(DataSource& source);
};

//! Connects a data set to the links that show or follow it.
class DataSource {
public:
    explicit DataSource(DataSet* dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    DataSet* GetDataSet() const { return m_dataSet; }
    void SetDataSet(DataSet* dataSet);
    //! Disabled sources tell their links nothing; a detail whose master's
    //! source is disabled loses its range.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    //! The current record or its fields changed (field: the one set, or
    //! none for a whole record).
    std::function<void(DataSource&, Field*)> OnDataChange;
    //! The data set's state changed.
    std::function<void(DataSource&)> OnStateChange;

    void AddLink(DataLink* link);
    void RemoveLink(DataLink* link);
    void Notify(DataEvent event);

private:
    DataSet* m_dataSet = nullptr;
    std::vector<DataLink*> m_links;
    bool m_enabled = true;
};

//! Records of a data set, in a state, with typed fields and events. A
//! subclass supplies the records (the Internal... operations); the base
//! runs the states, the events, the calculated and lookup fields and the
//! notifications.
class DataSet {
public:
    using Bookmark = std::int32_t; //!< 0: none

    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    std::string Name; //!< for messages ("Table1")

    // Opening and closing.
    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DataSetState State() const { return m_state; }

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    //! Moves `distance` records; the number actually moved.
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return m_bof && m_eof; }
    virtual std::int32_t RecordCount() = 0;
    virtual std::int32_t RecNo() const = 0;
    Bookmark GetBookmark() const;
    void GotoBookmark(Bookmark bookmark);
    //! Reads the current record again and tells the links.
    void Refresh();
    //! Loads, one after the other in the current order, the records from up
    //! to `before` records ahead of the current one to up to `after` records
    //! past it, and calls `visit` on each while its fields read it. The
    //! current record, the state and the links are left as they were and no
    //! event fires, so that a grid can show the neighbours of the current
    //! record without moving it. Browse state only (nothing is visited
    //! otherwise). Returns how many visited records came before the current
    //! one.
    int VisitAround(int before, int after, const std::function<void(Bookmark)>& visit);

    // Editing.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    //! Posts pending changes (browse state afterwards).
    void CheckBrowseMode();

    // Fields.
    const std::vector<std::unique_ptr<Field>>& Fields() const { return m_fields; }
    Field* FindField(std::string_view name) const;
    Field& FieldByName(std::string_view name) const;
    //! Adds a calculated field (filled by OnCalcFields) or a lookup field;
    //! they survive closing and reopening.
    Field& AddCalculatedField(std::string name, FieldType type, int size = 0);
    //! The display format of a field, kept for the fields of that name made
    //! later (data fields are made again at each opening).
    void SetDisplayFormat(std::string_view field, std::string format);
    Field& AddLookupField(std::string name, FieldType type, int size, DataSet& lookup, std::string keyFields,
                          std::string lookupKeyFields, std::string resultField);

    // Data sources and links.
    void DisableControls() { ++m_disabled; }
    void EnableControls();
    bool ControlsDisabled() const { return m_disabled > 0; }
    //! The master of a detail data set: moving it re-restricts this one.
    DataSource* MasterSource() const { return m_masterSource; }
    void SetMasterSource(DataSource* source);
    //! Restricts this detail to its master's current record now, as a move
    //! of the master does; for a walk that keeps the master's links quiet.
    void FollowMaster();

    // Events.
    std::function<void(DataSet&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    std::function<void(DataSet&)> BeforeScroll, AfterScroll;
    std::function<void(DataSet&)> BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, OnNewRecord;
    std::function<void(DataSet&)> BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    std::function<void(DataSet&)> OnCalcFields;
    std::function<void(DataSet&, bool& accept)> OnFilterRecord;

    //! The value of `resultField` in the record whose `keyFields`
    //! (separated by ";") equal `keys`; null when there is none. The current
    //! record is kept.
    virtual FieldValue Lookup(std::string_view keyFields, const std::vector<FieldValue>& keys,
                              std::string_view resultField) = 0;

    // What data sources and fields call.
    void AddDataSource(DataSource* source);
    void RemoveDataSource(DataSource* source);
    FieldValue ReadValue(const Field& field) const;
    void WriteValue(Field& field, const FieldValue& value);

protected:
    // Supplied by the subclass.
    virtual void InternalOpen() = 0;  //!< opens and creates the data fields
    virtual void InternalClose() = 0;
    //! Each move loads the record into the current buffer; false at an end
    //! (the buffer is then undefined and the data set empty at that side).
    virtual bool InternalFirst() = 0;
    virtual bool InternalLast() = 0;
    virtual bool InternalNext() = 0;
    virtual bool InternalPrior() = 0;
    virtual void InternalRefresh() = 0;
    virtual void InternalEdit() = 0;   //!< re-reads and locks the record
    virtual void InternalInsert() = 0; //!< a blank record in the buffer
    virtual void InternalPost() = 0;   //!< writes the buffer (edit or insert)
    virtual void InternalCancel() = 0; //!< restores the buffer, releases locks
    virtual void InternalDelete() = 0;
    virtual Bookmark InternalBookmark() const = 0;
    virtual void InternalGotoBookmark(Bookmark bookmark) = 0;
    virtual FieldValue ReadDataField(const Field& field) const = 0;
    virtual void WriteDataField(const Field& field, const FieldValue& value) = 0;
    //! The master moved (or changed): restrict this detail to it.
    virtual void MasterChanged() {}
    virtual void MasterDisabled() {}

    Field& AddDataField(std::string name, FieldType type, int size, int fieldNo);
    void ClearDataFields();
    void SetState(DataSetState state);
    void SetEnds(bool bof, bool eof)
    {
        m_bof = bof;
        m_eof = eof;
    }
    //! Recomputes calculated and lookup fields and tells the links.
    void RecordMoved(DataEvent event);
    void NotifyLinks(DataEvent event);
    void CheckActive() const;
    void CheckNotEmpty() const;

private:
    class MasterLink;

    void computeCalculatedFields();
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<std::pair<std::string, std::string>> m_displayFormats;
    Field& added();
    std::vector<FieldValue> m_calculated; //!< by field index
    std::vector<DataSource*> m_sources;
    DataSource* m_masterSource = nullptr;
    std::unique_ptr<MasterLink> m_masterLink;
    DataSetState m_state = DataSetState::dsInactive;
    bool m_bof = true;
    bool m_eof = true;
    int m_disabled = 0;
    bool m_pendingChange = false;
};

} // namespace korbal
