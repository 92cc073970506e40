#include "query/file_writing.h"

#include "storage/disk_file.h"
#include "storage/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korbal::query {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BlockSize = 1 << 20;

[[noreturn]] void writeFailed(const fs::path& file, int error)
{
    throw KorbalError(formatMessage(filemsg::CannotWrite, {file.string(), std::strerror(error)}));
}

void writeAll(int fd, std::string_view bytes, const fs::path& file)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeFailed(file, errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

} // namespace

void replaceFile(const fs::path& file, std::string_view bytes)
{
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        writeFailed(file, errno);
    const fs::path beside(pattern);
    try {
        writeAll(fd, bytes, file);
        if (::fsync(fd) != 0)
            writeFailed(file, errno);
        // The replaced file was readable by the others of the machine.
        ::fchmod(fd, 0644);
    } catch (...) {
        ::close(fd);
        ::unlink(beside.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(beside.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(beside.c_str());
        writeFailed(file, error);
    }
    syncFolder(folder);
}

BufferedFile::BufferedFile(const fs::path& file) : m_file(file)
{
    m_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        fail(errno);
    m_buffer.reserve(BlockSize);
}

BufferedFile::~BufferedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BufferedFile::Write(std::string_view bytes)
{
    m_buffer.append(bytes);
    if (m_buffer.size() >= BlockSize)
        drain();
}

void BufferedFile::drain()
{
    writeAll(m_fd, m_buffer, m_file);
    m_buffer.clear();
}

void BufferedFile::Finish()
{
    drain();
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
}

void BufferedFile::fail(int error) const { writeFailed(m_file, error); }

} // namespace korbal::query
