#include "mail/smtp_sender.h"

#include "mail/mail_error.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace korbal::mail {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void initialiseCurl()
{
    static CurlGlobal global;
}

struct Transfer {
    MessageStream* stream = nullptr;
    const SmtpSender::Progress* progress = nullptr;
    std::uint64_t sent = 0;
    std::string readError; //!< an attachment that could not be read
};

std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    try {
        const std::size_t n = transfer->stream->read(buffer, size * count);
        transfer->sent += n;
        if (transfer->progress && *transfer->progress)
            (*transfer->progress)(transfer->sent, transfer->stream->size());
        return n;
    } catch (const std::exception& e) {
        transfer->readError = e.what();
        return CURL_READFUNC_ABORT;
    }
}

std::string bracketed(const std::string& address)
{
    // The envelope takes the bare address of "Name <a@b.fr>" forms.
    const auto open = address.rfind('<');
    const auto close = address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return address.substr(open, close - open + 1);
    return "<" + address + ">";
}

void check(CURLcode code)
{
    if (code != CURLE_OK)
        throw MailError(curl_easy_strerror(code));
}

} // namespace

int parsePort(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    long value = 0;
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > 65535)
        throw MailError("'" + std::string(text) + "' n'est pas un numéro de port valide (1 à 65535)");
    return int(value);
}

void SmtpSender::send(const SmtpServer& server, const Message& message, const Progress& progress)
{
    if (server.host.empty())
        throw MailError("Aucun serveur de messagerie n'est défini (Host Name)");
    if (server.host.find_first_of(" /\r\n@") != std::string::npos)
        throw MailError("Nom de serveur invalide : " + server.host);
    MessageStream stream(message);
    initialiseCurl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw MailError("Initialisation du client SMTP impossible");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, &curl_slist_free_all);
    for (const std::string& to : message.to) {
        curl_slist* list = curl_slist_append(recipients.get(), bracketed(to).c_str());
        if (!list)
            throw MailError("Mémoire insuffisante");
        recipients.release();
        recipients.reset(list);
    }

    Transfer transfer;
    transfer.stream = &stream;
    transfer.progress = &progress;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string host = server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
    const std::string url = "smtp://" + host + ":" + std::to_string(server.port);
    const std::string from = bracketed(message.from);
    CURL* c = curl.get();
    check(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
    check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer));
    check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.connectTimeout));
    // A server that stops answering ends the sending rather than the window.
    check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
    check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L));
    if (server.transferTimeout > 0)
        check(curl_easy_setopt(c, CURLOPT_TIMEOUT, server.transferTimeout));
    check(curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()));
    check(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get()));
    check(curl_easy_setopt(c, CURLOPT_UPLOAD, 1L));
    check(curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(stream.size())));
    check(curl_easy_setopt(c, CURLOPT_READFUNCTION, &readMessage));
    check(curl_easy_setopt(c, CURLOPT_READDATA, &transfer));
    if (progress)
        progress(0, stream.size());

    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        if (!transfer.readError.empty())
            throw MailError(transfer.readError);
        throw MailError(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result)));
    }
}

} // namespace korbal::mail
