#include "tools/close_state.h"

#include "storage/disk_file.h"
#include "storage/paths.h"

#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace korbal::tools {
namespace {

namespace fs = std::filesystem;

fs::path statePath(const std::string& folder)
{
    return paths::resolve(folder + "/" + CloseStateFile);
}

[[noreturn]] void failWrite(const fs::path& path, int error)
{
    throw std::runtime_error("Impossible d'écrire l'état de l'archivage dans " + path.string() + " : " +
                             std::strerror(error));
}

bool parseNumber(const std::string& text, std::int64_t& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

} // namespace

std::optional<CloseState> readCloseState(const std::string& folder)
{
    const fs::path path = statePath(folder);
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    std::ifstream in(path);
    CloseState state;
    bool haveStep = false;
    bool haveIssue = false;
    std::string line;
    while (in && std::getline(in, line)) {
        const auto equal = line.find('=');
        if (equal == std::string::npos)
            continue;
        const std::string key = line.substr(0, equal);
        std::int64_t value = 0;
        if (!parseNumber(line.substr(equal + 1), value))
            continue;
        if (key == "etape") {
            state.step = int(value);
            haveStep = value >= 1 && value <= 10;
        } else if (key == "numero") {
            state.issue = value;
            haveIssue = true;
        } else if (key == "abonarc") {
            state.subscriberArchiveBase = value;
        } else if (key == "acplarc") {
            state.complementArchiveBase = value;
        }
    }
    if (!haveStep || !haveIssue)
        throw std::runtime_error("Le fichier d'état de l'archivage " + path.string() +
                                 " est illisible : la reprise de l'archivage est impossible.");
    return state;
}

void writeCloseState(const std::string& folder, const CloseState& state)
{
    const fs::path path = statePath(folder);
    const fs::path beside = fs::path(path.string() + ".tmp");
    std::ostringstream text;
    text << "etape=" << state.step << '\n'
         << "numero=" << state.issue << '\n'
         << "abonarc=" << state.subscriberArchiveBase << '\n'
         << "acplarc=" << state.complementArchiveBase << '\n';
    const std::string bytes = text.str();

    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failWrite(beside, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            failWrite(beside, error);
        }
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        failWrite(beside, error);
    }
    ::close(fd);
    if (::rename(beside.c_str(), path.c_str()) != 0)
        failWrite(path, errno);
    if (const int error = syncFolder(path.parent_path()))
        failWrite(path.parent_path(), error);
}

void removeCloseState(const std::string& folder)
{
    const fs::path path = statePath(folder);
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        failWrite(path, ec.value());
    if (const int error = syncFolder(path.parent_path()))
        failWrite(path.parent_path(), error);
}

} // namespace korbal::tools
