#include "mail/smtp_sink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korbal::test {

int unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free port";
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SmtpSink::SmtpSink(const std::filesystem::path& folder) : m_folder(folder)
{
    std::filesystem::create_directories(folder);
    const std::string script = std::string(KORBAL_SOURCE_DIR) + "/tests/mail/smtp_sink.py";
    for (int attempt = 0; attempt < 3 && m_pid < 0; ++attempt) {
        m_port = unusedPort();
        int out[2];
        if (::pipe(out) != 0)
            break;
        const std::string port = std::to_string(m_port);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Debian's interpreter: the one that sees python3-aiosmtpd.
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), port.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        while (said.find("ready\n") == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buffer[64];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, std::size_t(n));
        }
        ::close(out[0]);
        if (said.find("ready\n") != std::string::npos) {
            m_pid = pid;
        } else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (m_pid < 0)
        ADD_FAILURE() << "the test SMTP server (/usr/bin/python3 with aiosmtpd) did not start";
}

SmtpSink::~SmtpSink()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int SmtpSink::count() const
{
    int n = 0;
    while (std::filesystem::exists(m_folder / ("msg" + std::to_string(n + 1) + ".txt")))
        ++n;
    return n;
}

SmtpSink::Received SmtpSink::message(int n) const
{
    Received received;
    const std::filesystem::path base = m_folder / ("msg" + std::to_string(n));
    if (!std::filesystem::exists(base.string() + ".txt")) {
        ADD_FAILURE() << "message " << n << " was not received";
        return received;
    }
    std::istringstream lines(readFile(base.string() + ".txt"));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab);
        const std::string value = line.substr(tab + 1);
        received.fields.emplace(key, value);
        if (key == "attachment") {
            received.attachmentNames.push_back(value);
            received.attachments.push_back(
                readFile(base.string() + ".att" + std::to_string(received.attachments.size())));
        }
    }
    received.body = readFile(base.string() + ".body");
    received.raw = readFile(base.string() + ".eml");
    return received;
}

} // namespace korbal::test
