#pragma once

#include "storage/disk_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korbal {

//! Notifications the table layer sends to itself at fixed points; the
//! handler and the data set override DBFEvent() to follow them.
enum class DbfEvent {
    dbTableChange,  //!< once after opening
    dbPreRead,
    dbPostRead,
    dbPreWrite,
    dbPostWrite,    //!< record argument: 0 for an append, else the record number
    dbFlush,
    dbRecordChange, //!< the buffer was blanked
};

enum class DbfFileState { dbInactive, dbBrowse, dbEdit, dbAppend, dbIndex, dbCopy };
enum class DbfHeaderStatus { NotUpdated, Updated };
enum class LockProtocol { Default = 0, DB4Lock = 1, ClipLock = 2, FoxLock = 3 };

//! Relative record codes of GetRec().
namespace recno {
inline constexpr std::int32_t Next = -1;
inline constexpr std::int32_t Previous = -2;
inline constexpr std::int32_t Top = -3;
inline constexpr std::int32_t Bottom = -4;
inline constexpr std::int32_t Current = -5;
} // namespace recno

//! One field of a table to create.
struct FieldSpec {
    std::string name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

//! A field descriptor: the 32 stored bytes (unscrambled) and what the engine
//! derives from them.
struct FieldDescriptor {
    std::array<std::uint8_t, 32> raw{};
    std::string name; //!< upper case as stored, without NUL padding
    char type = 'C';
    int width = 0;    //!< C: dbFieldDec * 256 + dbFieldLgth
    int decimals = 0; //!< 0 for C
    int offset = 0;   //!< in the record; the first field is at 1
    int number = 0;   //!< 1-based
};

//! Flaws of a table file that the engine tolerates when reading; reported by
//! the check command.
struct DbfFlaws {
    bool missingTerminator = false;  //!< no 0x0D after the descriptors
    bool extraHeaderBytes = false;   //!< Location larger than the fields need
    bool recordLengthPadded = false; //!< RecordLen larger than the fields need
    bool badHeaderDate = false;
    bool zeroLanguage = false;
};

//! One open DBF table: header, field descriptors, record buffers, record
//! read/append/update, header maintenance, record and file locks, field
//! access by name or number, and scrambling.
class DbfTableFile : public DiskFile {
    friend class BulkAppend;

public:
    static constexpr std::uint8_t EofMark = 0x1A;
    static constexpr std::uint8_t Terminator = 0x0D;
    static constexpr std::uint8_t ActiveFlag = ' ';
    static constexpr std::uint8_t DeletedFlag = '*';
    static constexpr int HeaderSize = 32;
    static constexpr int DescriptorSize = 32;
    static constexpr int BacklinkSize = 263; //!< version 0x30 only

    //! Opens an existing table; ".DBF" is added when the name has none.
    DbfTableFile(std::string_view fileName, bool readWrite, bool shared, std::string_view password = {});
    ~DbfTableFile() override;

    //! Creates an empty table (and its ".DBT" memo file when it has a memo
    //! field). Names are upper-cased and cut to 10 characters.
    static void Create(std::string_view fileName, const std::vector<FieldSpec>& fields);

    //! Parses "NAME:C:30,AMOUNT:N:10:2,BORN:D,OK:L".
    static std::vector<FieldSpec> ParseFieldList(std::string_view text);

    // DiskFile operations.
    bool Close() override;
    //! Releases one lock level; the last one also frees the record lock's
    //! second place (see RLock).
    bool UnLock() override;

    // Record operations.
    virtual void AppendRec();
    virtual void DBFEvent(DbfEvent event, std::int32_t record);
    virtual void GetRec(std::int32_t n);
    //! Takes the append lock (retried), or one more level of it when this
    //! object holds it already: a caller may hold it from reading the highest
    //! number to appending the record that uses the next one.
    virtual bool LockAppend();
    //! Releases one level of the append lock; the last level frees it.
    virtual void UnlockAppend();
    virtual bool FLock();
    virtual bool LockFullFile();
    virtual void LockOff();
    virtual bool RLock();
    virtual void PutRec(std::int32_t n);
    virtual void SetLockProtocol(LockProtocol protocol);
    virtual bool WithIndex();

    // The field layer: by name and by number (1-based).
    virtual void Blank();
    virtual std::int32_t DateGet(std::string_view name);
    virtual std::int32_t DateGetN(int number);
    virtual void DatePut(std::string_view name, std::int32_t julian);
    virtual void DatePutN(int number, std::int32_t julian);
    virtual void DeleteRec();
    virtual std::string FieldGet(std::string_view name);
    virtual std::string FieldGetN(int number);
    virtual void FieldPut(std::string_view name, std::string_view bytes);
    virtual void FieldPutN(int number, std::string_view bytes);
    virtual int FieldDecimals(int number) const;
    virtual int FieldLength(int number) const;
    virtual int FieldOffset(int number) const;
    virtual std::string FieldName(int number) const;
    virtual char FieldType(int number) const;
    virtual bool LogicGet(std::string_view name);
    virtual bool LogicGetN(int number);
    virtual void LogicPut(std::string_view name, bool value);
    virtual void LogicPutN(int number, bool value);
    virtual double NumberGet(std::string_view name);
    virtual double NumberGetN(int number);
    virtual void NumberPut(std::string_view name, double value);
    virtual void NumberPutN(int number, double value);
    virtual std::string StringGet(std::string_view name);
    virtual std::string StringGetN(int number);
    virtual void StringPut(std::string_view name, std::string_view text);
    virtual void StringPutN(int number, std::string_view text);
    virtual void Undelete();

    //! The field's stored bytes in the current buffer, without conversion
    //! (empty for a number out of range).
    std::string_view FieldBytesN(int number) const;
    //! Field number of a name (case and trailing spaces ignored), 0 if none.
    int FieldNumber(std::string_view name) const;

    // Header maintenance and change detection.
    void HdrRead();
    void HdrWrite(bool force);
    void HdrUpdate();
    //! 1 when this object changed the table since the last query, 2 when
    //! someone else did, 3 for both, 0 for none.
    int ExternalChange();
    //! Date of the last update as Year * 65536 + Month * 256 + Day.
    std::int32_t HeaderDate() const;
    std::uint32_t HeaderChangeStamp() const;
    std::uint32_t HeaderUser() const;

    void Flush() override;

    // State the rest of the engine relies on.
    std::uint8_t FileVers() const { return m_header[0]; }
    std::int32_t NumRecs() const { return m_numRecs; }
    int HeadLen() const { return m_headLen; }
    int RecLen() const { return m_recLen; }
    int NumFields() const { return int(m_fields.size()); }
    std::int32_t RecNumber() const { return m_recNumber; }
    bool File_EOF() const { return m_eof; }
    bool File_TOF() const { return m_tof; }
    const FieldDescriptor& Field(int number) const { return m_fields[std::size_t(number - 1)]; }
    const std::vector<FieldDescriptor>& Fields() const { return m_fields; }
    bool IsEncrypted() const { return m_header[15] != 0; }
    DbfFileState FileState() const { return m_state; }
    DbfHeaderStatus HeaderStatus() const { return m_headerStatus; }
    bool FileIsLocked() const { return m_fileIsLocked; }
    LockProtocol Protocol() const { return m_lockProtocol; }
    const DbfFlaws& Flaws() const { return m_flaws; }
    const std::uint8_t* RawHeader() const { return m_header.data(); }

    //! The current record buffer (RecLen bytes, deletion flag first). The
    //! data set may point it at a buffer of its own for a field access.
    std::uint8_t* CurRecord() const { return m_curRecord; }
    void SetCurRecord(std::uint8_t* buffer) { m_curRecord = buffer ? buffer : m_recordBuffer.data(); }
    const std::uint8_t* OrigRec() const { return m_origRec.data(); }
    std::int32_t OrigRecNumber() const { return m_origRecNumber; }
    //! Changed flags: index 0 the deletion flag, then one per field.
    bool FieldChanged(int number) const { return m_changed[std::size_t(number)] != 0; }
    void ClearChanged();
    bool IsDeletedFlag() const { return m_curRecord[0] != ActiveFlag; }

    bool UseDeletedRec() const { return m_useDeletedRec; }
    void SetUseDeletedRec(bool on) { m_useDeletedRec = on; }
    bool AutoFlush() const { return m_autoFlush; }
    void SetAutoFlush(bool on) { m_autoFlush = on; }
    void SetUserId(std::uint32_t user) { m_userId = user; }
    //! Take the record count from the file size rather than the header.
    void SetTrustFileSize(bool on) { m_trustFileSize = on; }
    void SetFileState(DbfFileState state) { m_state = state; }
    std::int64_t RecordLockOffset(std::int32_t record);
    //! Holds the lock of `record`, in both its places, outside the lock
    //! count until ReleaseHeld(): a statement keeps every record it wrote
    //! locked to its end. False when another holds it (one attempt).
    bool HoldRecord(std::int32_t record);
    //! Holds the whole file-lock range the same way (one attempt): the
    //! records of the table are then all held. Until ReleaseHeld(), no other
    //! user can write a counted record, so records are read by blocks, and
    //! the header's change stamp is written at the first write and at the
    //! release rather than at every write.
    bool HoldFileRange();
    //! Releases every record lock held with HoldRecord() and HoldFileRange().
    void ReleaseHeld();
    //! The bytes of the record past the counted ones that an append which
    //! did not finish left (unscrambled, RecLen bytes); false when the file
    //! holds no such record.
    bool ReadUnfinishedAppend(std::vector<std::uint8_t>& into);
    //! The record the last AppendRec() counted in the table (also when it
    //! failed afterwards, in the key maintenance), 0 when it counted none.
    std::int32_t LastAppended() const { return m_lastAppended; }

    //! Name of the memo file beside the table, empty when it has none.
    std::string MemoFileName() const;

protected:
    //! Scrambles or unscrambles a buffer in place (an exclusive-or).
    static void Scramble(std::uint8_t* buffer, std::size_t length, std::string_view password);
    void SetRecordCountFromFileSize();
    void SetPasswords(std::string read, std::string write);
    const std::string& ReadPassword() const { return m_readPassword; }
    std::string BaseName() const;
    //! Physical read of record n into the current buffer (unscrambled).
    void ReadRecord(std::int32_t n, std::uint8_t* into);
    void WriteRecord(std::int32_t n, const std::uint8_t* from, bool withEofMark);
    void RememberBeforeImage();
    void MarkHeaderUpdated() { m_headerStatus = DbfHeaderStatus::Updated; }
    void SetPosition(std::int32_t recNumber, bool eof, bool tof)
    {
        m_recNumber = recNumber;
        m_eof = eof;
        m_tof = tof;
    }
    void SetNumRecs(std::int32_t n)
    {
        m_numRecs = n;
        m_knownCapacity = -1;
    }
    //! Takes the keys of `bytes`, as record `record`, out of every index
    //! that holds them; the table layer has no index: nothing.
    virtual void ForgetRecordKeys(std::int32_t record, const std::uint8_t* bytes);
    //! Writes `count` records (RecLen bytes each) after record `after`,
    //! then the end mark, in one write; the count is not changed.
    void WriteRecordRun(std::int32_t after, const std::uint8_t* records, std::int32_t count);
    //! The table counts `records` from now: the header is written at once,
    //! under the file lock too.
    void CountRecords(std::int32_t records);
    //! After a failed write past the counted records: the end mark goes
    //! back after them (best effort).
    void RestoreEndMark(std::int32_t records) { restoreEndMark(records); }
    //! Cuts what lies past `records` and their end mark (a failed run of
    //! appends), when no other user can be appending: the table exclusive
    //! or under the file lock. Best effort.
    void CutAfterRecords(std::int32_t records);
    //! Takes the keys of every whole record past the counted ones out of
    //! the indexes: appends that did not finish.
    void ForgetUnfinishedAppends() { forgetUnfinishedAppend(); }
    //! Re-reads the 32-byte header whatever the share mode, with the record
    //! count taken from the file size (after the file was replaced).
    void ReloadHeader();
    //! The whole header area as stored (header, descriptors as stored,
    //! terminator and whatever lies before the first record).
    std::vector<std::uint8_t> StoredHeaderArea();
    //! The descriptor area scrambled with `password`, as it is stored.
    std::vector<std::uint8_t> StoredDescriptors(std::string_view password) const;
    void CloseTable();

private:
    void open(std::string_view password);
    void readDescriptors(std::string_view password);
    int fieldByName(std::string_view name) const;
    int checkedField(std::string_view name, std::string_view accepted) const;
    bool inRange(int number) const { return number >= 1 && number <= NumFields(); }
    void putNumberText(int number, double value);
    std::int32_t boundedCount(std::uint32_t count);
    std::int64_t companionLockOffset(std::int32_t record);
    void forgetUnfinishedAppend();
    void restoreEndMark(std::int32_t records);
    void putDateText(int number, std::int32_t julian);
    void putFromText(int number, std::string_view text);
    [[noreturn]] void throwInvalidValue(std::string_view kind, int number) const;
    [[noreturn]] void throwRecordNotInTable(std::int32_t n) const;
    std::string fieldContext(int number, std::string_view text) const;
    bool isVisualFox() const { return FileVers() == 0x30; }
    std::uint32_t headerU32(int offset) const;
    void setHeaderU32(int offset, std::uint32_t value);

    std::array<std::uint8_t, HeaderSize> m_header{};
    std::vector<FieldDescriptor> m_fields;
    std::int32_t m_numRecs = 0;
    int m_headLen = 0;
    int m_recLen = 0;
    std::int32_t m_recNumber = 0;
    bool m_eof = false;
    bool m_tof = true;
    std::vector<std::uint8_t> m_recordBuffer;
    std::uint8_t* m_curRecord = nullptr;
    std::vector<std::uint8_t> m_origRec;
    std::int32_t m_origRecNumber = 0;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::uint8_t> m_changed;
    bool m_useDeletedRec = true;
    bool m_autoFlush = false;
    std::uint32_t m_userId = 0;
    std::string m_readPassword;
    std::string m_writePassword;
    LockProtocol m_lockProtocol = LockProtocol::Default;
    std::int64_t m_dirtyReadMin = 0x40000000;
    std::int64_t m_dirtyReadMax = 0x7FFFFFFE;
    std::int64_t m_dirtyReadRng = 0x3FFFFFFF;
    bool m_fileIsLocked = false;
    int m_appendLockLevels = 0; //!< nested holds of the append lock
    bool m_appendLockHeld = false; //!< the system lock of the append byte is ours
    bool m_trustFileSize = false;
    std::int64_t m_knownCapacity = -1; //!< records the file was last seen to hold
    std::int32_t m_lastAppended = 0;
    std::int64_t m_companionLock = -1; //!< the record lock's second place while held
    // While the whole file range is held (HoldFileRange): counted records
    // read by blocks, as the file holds them (scrambled where it is).
    bool m_rangeHeld = false;
    std::vector<std::uint8_t> m_heldBlock;
    std::int32_t m_heldBlockFirst = 0;
    std::int32_t m_heldBlockCount = 0;
    bool m_stampWrittenInHold = false;
    bool m_stampPending = false;
    DbfHeaderStatus m_headerStatus = DbfHeaderStatus::NotUpdated;
    DbfFileState m_state = DbfFileState::dbInactive;
    std::uint32_t m_lastChangeStamp = 0;
    std::int32_t m_lastNumRecs = 0;
    bool m_changedByOthers = false;
    bool m_changedByUs = false;
    std::uint8_t m_tableFlags = 0;
    DbfFlaws m_flaws;
};

} // namespace korbal
