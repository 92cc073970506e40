#include "storage/disk_file.h"

#include "storage/errors.h"
#include "storage/paths.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace korbal {
namespace {

constexpr std::int64_t FullFileLockLength = 0x7FFFFFFF;

// Every open DiskFile of the process, so that locks still held are released
// and handles closed when the program ends. Each file notes the process that
// opened it: a forked child inherits the list, but the locks belong to the
// open file description it shares with its parent and must stay the
// parent's.
struct OpenFiles {
    std::mutex mutex;
    std::unordered_map<DiskFile*, pid_t> files;
    bool atExitRegistered = false;
};

OpenFiles& openFiles()
{
    static auto* list = new OpenFiles; // outlives every static object
    return *list;
}

void registerOpen(DiskFile* file)
{
    OpenFiles& list = openFiles();
    std::lock_guard lock(list.mutex);
    if (!list.atExitRegistered) {
        std::atexit(&DiskFile::CloseAll);
        list.atExitRegistered = true;
    }
    list.files.emplace(file, ::getpid());
}

void unregisterOpen(DiskFile* file)
{
    OpenFiles& list = openFiles();
    std::lock_guard lock(list.mutex);
    list.files.erase(file);
}

bool fileExists(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

void pause(std::uint16_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

DiskFile::DiskFile(std::string_view fileName, bool readWrite, bool shared)
    : dfFileName(paths::fullFileName(fileName)), dfFileShrd(shared), dfReadWrite(readWrite)
{
    dfFileExst = fileExists(dfFileName);
}

DiskFile::~DiskFile()
{
    try {
        DiskFile::Close();
    } catch (const EDbfError&) {
        // A destructor cannot report: the handle is closed below regardless,
        // which releases every lock of this file description.
    }
    closeHandle();
}

void DiskFile::closeHandle()
{
    if (dfFileHndl >= 0) {
        unregisterOpen(this);
        ::close(dfFileHndl);
        dfFileHndl = -1;
    }
    dfClosed = true;
    dfFilePosn = 0;
}

bool DiskFile::Close()
{
    if (dfClosed)
        return true;
    ForceUnlock();
    closeHandle();
    return true;
}

std::int64_t DiskFile::FileSize()
{
    struct stat st;
    if (dfFileHndl < 0 || ::fstat(dfFileHndl, &st) != 0)
        throw EDbfError(formatMessage(msg::FileSizeError, {dfFileName}));
    return st.st_size;
}

void DiskFile::Flush()
{
    if (dfClosed)
        return;
    if (dfReadWrite && ::fdatasync(dfFileHndl) != 0)
        throw EDbfError(formatMessage(msg::FlushError, {dfFileName}));
    dfHasWritten = false;
}

bool DiskFile::ForceUnlock()
{
    if (dfLockRec > 0) {
        dfLockRec = 1;
        UnLock();
    }
    return true;
}

bool DiskFile::LockFile()
{
    if (!dfFileShrd)
        return true;
    return LockRecord(0, FullFileLockLength);
}

bool DiskFile::LockRecord(std::int64_t offset, std::int64_t length)
{
    // 1. Exclusive file: counted only.
    if (!dfFileShrd) {
        ++dfLockRec;
        dfLockPos = offset;
        dfLockLth = length;
        return true;
    }
    // 2. First level: one attempt with the system.
    if (dfLockRec == 0) {
        if (!systemLock(offset, length, m_writableHandle ? F_WRLCK : F_RDLCK))
            return false;
        dfLockPos = offset;
        dfLockLth = length;
        dfLockRec = 1;
        return true;
    }
    // 3. Further levels: the same range only.
    if (offset != dfLockPos || length != dfLockLth)
        throw EDbfError(formatMessage(msg::AnotherLockActive, {dfFileName}));
    ++dfLockRec;
    return true;
}

bool DiskFile::UnLock()
{
    if (dfLockRec == 0)
        return true;
    if (dfFileShrd && dfLockRec == 1 && !systemUnlock(dfLockPos, dfLockLth))
        throw EDbfError(formatMessage(msg::UnlockError, {dfFileName}));
    --dfLockRec;
    return true;
}

bool DiskFile::holdsFullFileLock() const
{
    return dfLockRec > 0 && dfLockPos == 0 && dfLockLth == FullFileLockLength;
}

bool DiskFile::TrySystemLock(std::int64_t offset, std::int64_t length)
{
    if (!dfFileShrd)
        return true;
    return systemLock(offset, length, m_writableHandle ? F_WRLCK : F_RDLCK);
}

void DiskFile::SystemUnlock(std::int64_t offset, std::int64_t length)
{
    if (dfFileShrd && !systemUnlock(offset, length))
        throw EDbfError(formatMessage(msg::UnlockError, {dfFileName}));
}

bool DiskFile::systemLock(std::int64_t offset, std::int64_t length, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;
    int rc;
    do
        rc = ::fcntl(dfFileHndl, F_OFD_SETLK, &fl);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool DiskFile::systemUnlock(std::int64_t offset, std::int64_t length)
{
    return systemLock(offset, length, F_UNLCK);
}

std::int64_t DiskFile::Read(void* buffer, std::int64_t length, std::int64_t position)
{
    return transfer(IoKind::Read, buffer, length, position);
}

void DiskFile::Write(const void* buffer, std::int64_t length, std::int64_t position)
{
    dfHasWritten = false;
    transfer(IoKind::Write, const_cast<void*>(buffer), length, position);
    dfHasWritten = true;
}

ssize_t DiskFile::systemRead(int fd, void* buffer, std::size_t length, off_t position)
{
    return ::pread(fd, buffer, length, position);
}

ssize_t DiskFile::systemWrite(int fd, const void* buffer, std::size_t length, off_t position)
{
    return ::pwrite(fd, buffer, length, position);
}

// Positioned read or write of the whole length (a read stops early at the
// end of the file). A failed attempt is repeated dfDiskRetries more times,
// each after a pause; the last failure is reported with the system's code.
std::int64_t DiskFile::transfer(IoKind kind, void* buffer, std::int64_t length, std::int64_t position)
{
    const std::string_view* failure = nullptr;
    int code = 0;
    for (int attempt = 0; attempt <= dfDiskRetries; ++attempt) {
        if (attempt > 0)
            pause(dfAccessMSecDelay);
        if (position < 0 || dfFileHndl < 0) {
            failure = &msg::SeekError;
            code = position < 0 ? EINVAL : EBADF;
            continue;
        }
        auto* bytes = static_cast<char*>(buffer);
        std::int64_t done = 0;
        bool failed = false;
        while (done < length) {
            ssize_t n;
            if (kind == IoKind::Read) {
                n = systemRead(dfFileHndl, bytes + done, std::size_t(length - done), off_t(position + done));
            } else if (!dfReadWrite) {
                errno = EBADF;
                n = -1;
            } else {
                n = systemWrite(dfFileHndl, bytes + done, std::size_t(length - done), off_t(position + done));
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failed = true;
                code = errno;
                break;
            }
            if (n == 0) {
                if (kind == IoKind::Write) { // a write that makes no progress
                    failed = true;
                    code = EIO;
                }
                break;
            }
            done += n;
        }
        if (!failed) {
            dfFilePosn = std::int32_t(position + length);
            return done;
        }
        failure = kind == IoKind::Read ? &msg::ReadError : &msg::WriteError;
    }
    throw EDbfError(formatMessage(*failure, {code, dfFileName, static_cast<long long>(position)}));
}

void DiskFile::Reset()
{
    // 1. The file must have existed when the object was built.
    if (!dfFileExst)
        throw EDbfError(formatMessage(msg::FileNotFound, {dfFileName}));
    if (!dfClosed)
        return;
    // 2. Open, then take the lock that stands for the share mode. An
    //    exclusive open needs a write lock, hence a writable handle when the
    //    file allows it, even for reading only (writes stay refused). A file
    //    replaced under its name between the open and the lock (Pack, a
    //    password change) is opened again: the handle must be the file the
    //    name gives, never the one its replacement left behind.
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        m_writableHandle = false;
        if (dfReadWrite || !dfFileShrd) {
            fd = ::open(dfFileName.c_str(), O_RDWR | O_CLOEXEC);
            m_writableHandle = fd >= 0;
        }
        if (fd < 0 && !dfReadWrite)
            fd = ::open(dfFileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                throw EDbfError(formatMessage(msg::FileNotFound, {dfFileName}));
            throw EDbfError(formatMessage(msg::AccessDenied, {dfFileName}));
        }
        dfFileHndl = fd;
        const short shareLock = (!dfFileShrd && m_writableHandle) ? F_WRLCK : F_RDLCK;
        if (!systemLock(ShareModeLockOffset, 1, shareLock)) {
            ::close(fd);
            dfFileHndl = -1;
            throw EDbfError(formatMessage(msg::AccessDenied, {dfFileName}));
        }
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && ::stat(dfFileName.c_str(), &named) == 0 && opened.st_ino == named.st_ino
            && opened.st_dev == named.st_dev)
            break;
        ::close(fd);
        dfFileHndl = -1;
        if (attempt >= 3)
            throw EDbfError(formatMessage(msg::AccessDenied, {dfFileName}));
    }
    // 3. Ready.
    dfFilePosn = 0;
    registerOpen(this);
    dfClosed = false;
}

void DiskFile::ReWrite()
{
    Close();
    // Replacing a file that someone has open is refused, as the share modes
    // would refuse it: the file is emptied only under the exclusive lock.
    const int fd = ::open(dfFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EDbfError(formatMessage(msg::CouldNotCreate, {dfFileName}));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareModeLockOffset;
    fl.l_len = 1;
    const bool ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0 && ::ftruncate(fd, 0) == 0;
    ::close(fd);
    if (!ok)
        throw EDbfError(formatMessage(msg::CouldNotCreate, {dfFileName}));
    dfFileExst = true;
    Reset();
}

void DiskFile::Rename(std::string_view newName)
{
    const bool wasOpen = !dfClosed;
    Close();
    const std::string target = paths::fullFileName(newName);
    if (::rename(dfFileName.c_str(), target.c_str()) != 0) {
        const std::string oldName = dfFileName;
        if (wasOpen)
            Reset();
        throw EDbfError(formatMessage(msg::RenameError, {oldName}));
    }
    dfFileName = target;
    dfFileExst = true;
    if (wasOpen)
        Reset();
}

void DiskFile::RenameOpen(std::string_view newName)
{
    const std::string target = paths::fullFileName(newName);
    if (::rename(dfFileName.c_str(), target.c_str()) != 0)
        throw EDbfError(formatMessage(msg::RenameError, {dfFileName}));
    dfFileName = target;
}

void DiskFile::ReplaceWith(std::string_view replacement)
{
    // 1. The new file, held as this one is, before it takes the name.
    const std::string source = paths::fullFileName(replacement);
    const int fd = ::open(source.c_str(), (dfReadWrite || !dfFileShrd ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw EDbfError(formatMessage(msg::RenameError, {dfFileName}));
    const bool writable = dfReadWrite || !dfFileShrd;
    struct flock fl {};
    fl.l_type = (!dfFileShrd && writable) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareModeLockOffset;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 || ::rename(source.c_str(), dfFileName.c_str()) != 0) {
        ::close(fd);
        throw EDbfError(formatMessage(msg::RenameError, {dfFileName}));
    }
    // 2. Only now the old handle goes, and the new one takes its place.
    ForceUnlock();
    if (dfFileHndl >= 0)
        ::close(dfFileHndl);
    else
        registerOpen(this);
    dfFileHndl = fd;
    m_writableHandle = writable;
    dfFileExst = true;
    dfClosed = false;
    dfFilePosn = 0;
}

void DiskFile::StatusUpdate(int, std::int64_t, std::int64_t) {}

void DiskFile::Truncate(std::int64_t position)
{
    if (!dfReadWrite || (dfFileShrd && !holdsFullFileLock()))
        throw EDbfError(formatMessage(msg::RequiresFullAccess, {"Truncate", dfFileName}));
    int rc;
    do
        rc = ::ftruncate(dfFileHndl, off_t(position));
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw EDbfError(formatMessage(msg::TruncateError, {dfFileName}));
}

void DiskFile::CloseAll()
{
    OpenFiles& list = openFiles();
    std::lock_guard lock(list.mutex);
    const pid_t self = ::getpid();
    for (auto [file, owner] : list.files) {
        // Every lock of the file goes, counted or not (a record lock's
        // second place, the append lock, a statement's held records, the
        // share mode): a program this one started may keep the descriptor,
        // and with it the locks, after this one ends.
        if (owner == self && file->dfFileShrd)
            file->systemUnlock(0, 0);
        else if (owner == self)
            file->systemUnlock(ShareModeLockOffset, 1);
        file->dfLockRec = 0;
        ::close(file->dfFileHndl);
        file->dfFileHndl = -1;
        file->dfClosed = true;
    }
    list.files.clear();
}

int syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace korbal
