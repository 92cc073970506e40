#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korbal {

//! Kinds of progress notification (StatusUpdate): an operation starts with
//! its kind and a total, goes on with steps carrying a record number, and
//! ends with zeros.
namespace status {
inline constexpr int End = 0;
inline constexpr int Pack = 1;
inline constexpr int Index = 2;
inline constexpr int Copy = 3;
inline constexpr int Password = 4;
inline constexpr int Step = 10;
} // namespace status

//! Makes the entries of `folder` (names made, renamed, removed) reach the
//! disk; the system's error number, 0 when done.
int syncFolder(const std::filesystem::path& folder);

//! One open operating-system file of the engine (table, index or memo file).
//!
//! Share modes are emulated with an open-file-description lock on a byte far
//! above every lock range of the engine: a shared open holds a read lock on
//! it, an exclusive open a write lock, so a second open anywhere fails while
//! an exclusive one lasts, and an exclusive open fails while the file is
//! open elsewhere. Byte-range locks are open-file-description locks too, so
//! two objects of one process on the same file conflict as two processes do.
//!
//! Lock counting: one DiskFile holds at most one locked range, with a count
//! of levels; the system lock is taken when the count goes 0 -> 1 and
//! released at 1 -> 0.
class DiskFile {
public:
    //! Offset of the byte whose lock stands for the share mode.
    static constexpr std::int64_t ShareModeLockOffset = 0x100000000LL;

    //! Resolves `fileName` (drive letters, case) and notes whether the file
    //! exists; the file stays closed until Reset() or ReWrite().
    DiskFile(std::string_view fileName, bool readWrite, bool shared);
    virtual ~DiskFile();

    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Operations, in the order of their slots.
    virtual bool Close();
    virtual std::int64_t FileSize();
    virtual void Flush();
    virtual bool ForceUnlock();
    virtual bool LockFile();
    virtual bool LockRecord(std::int64_t offset, std::int64_t length);
    //! Positioned read; returns the bytes read, fewer than asked at the end
    //! of the file.
    virtual std::int64_t Read(void* buffer, std::int64_t length, std::int64_t position);
    virtual void Rename(std::string_view newName);
    virtual void Reset();
    virtual void ReWrite();
    //! Progress notification of long operations; nothing here.
    virtual void StatusUpdate(int kind, std::int64_t value1, std::int64_t value2);
    virtual void Truncate(std::int64_t position);
    virtual bool UnLock();
    virtual void Write(const void* buffer, std::int64_t length, std::int64_t position);

    //! Gives the open file another name, keeping its handle and its locks
    //! (the share lock among them): nobody opens it under the new name
    //! before this object lets it go.
    void RenameOpen(std::string_view newName);
    //! Puts the file `replacement` in this file's place, with no moment in
    //! which another program can open either: the replacement is opened and
    //! held in this file's share mode before the rename, and the old handle
    //! is closed only after it. This object goes on with the new file.
    void ReplaceWith(std::string_view replacement);

    //! A lock taken directly with the system, outside the lock count (the
    //! append lock); one attempt. Exclusive files need none: true.
    bool TrySystemLock(std::int64_t offset, std::int64_t length);
    void SystemUnlock(std::int64_t offset, std::int64_t length);

    const std::string& fileName() const { return dfFileName; }
    bool exists() const { return dfFileExst; }
    bool isClosed() const { return dfClosed; }
    bool isShared() const { return dfFileShrd; }
    bool isReadWrite() const { return dfReadWrite; }
    std::int32_t lockCount() const { return dfLockRec; }
    std::int64_t lockPosition() const { return dfLockPos; }
    std::int64_t lockLength() const { return dfLockLth; }
    std::int64_t filePosition() const { return dfFilePosn; }
    bool hasWritten() const { return dfHasWritten; }
    bool holdsFullFileLock() const;

    //! Releases the locks of every file still open in the process and closes
    //! their handles; runs at exit.
    static void CloseAll();

protected:
    //! One system-level attempt of a positioned read or write; returns what
    //! pread/pwrite return, with errno set on failure. Tests override them to
    //! make the system fail.
    virtual ssize_t systemRead(int fd, void* buffer, std::size_t length, off_t position);
    virtual ssize_t systemWrite(int fd, const void* buffer, std::size_t length, off_t position);

    void setFileName(std::string name) { dfFileName = std::move(name); }
    int handle() const { return dfFileHndl; }

    // Fields, in declaration order.
    int dfFileHndl = -1;
    bool dfFileExst = false;
    std::string dfFileName;
    std::int32_t dfFilePosn = 0;
    bool dfFileShrd = true;
    bool dfReadWrite = false;
    std::int32_t dfLockRec = 0;
    std::int64_t dfLockPos = 0;
    std::int64_t dfLockLth = 0;
    bool dfHasWritten = false;
    bool dfClosed = true;
    std::uint16_t dfAccessMiliSeconds = 5000;
    std::uint16_t dfAccessMSecDelay = 50;
    std::uint16_t dfDiskRetries = 3;

private:
    enum class IoKind { Read, Write };
    std::int64_t transfer(IoKind kind, void* buffer, std::int64_t length, std::int64_t position);
    bool systemLock(std::int64_t offset, std::int64_t length, short type);
    bool systemUnlock(std::int64_t offset, std::int64_t length);
    void closeHandle();
    bool m_writableHandle = false;
};

} // namespace korbal
