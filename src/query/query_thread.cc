#include "query/query_thread.h"

#include "sql/sql_error.h"
#include "sql/sql_text.h"
#include "storage/data_set.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>

namespace korbal::query {

namespace {

constexpr std::string_view StatusError = "%s: %s.";
constexpr std::string_view Interrupted = "Requête interrompue";

// Rows are handed over in batches; the first one small, so that the window
// shows rows at once.
constexpr std::size_t FirstBatch = 100;
constexpr auto BatchTime = std::chrono::milliseconds(100);

enum class ColumnKind { Plain, Date, Boolean };

ColumnKind kindOf(const char* declared)
{
    if (!declared)
        return ColumnKind::Plain;
    const std::string_view d(declared);
    if (d == "DATE")
        return ColumnKind::Date;
    if (d == "BOOLEAN")
        return ColumnKind::Boolean;
    return ColumnKind::Plain;
}

// Appends a value to a packed row as the result window and the exports
// take it: numbers in plain decimal form, dates "DD/MM/YYYY", logicals
// "True"/"False", empty fields as empty texts.
void packColumn(std::string& packed, sqlite3_stmt* stmt, int c, ColumnKind kind)
{
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_NULL: ResultRows::PackValue(packed, {}); return;
    case SQLITE_INTEGER: {
        const auto value = sqlite3_column_int64(stmt, c);
        if (kind == ColumnKind::Boolean) {
            ResultRows::PackValue(packed, value != 0 ? "True" : "False");
            return;
        }
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value);
        ResultRows::PackValue(packed, std::string_view(text, std::size_t(end.ptr - text)));
        return;
    }
    case SQLITE_FLOAT: {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_double(stmt, c));
        ResultRows::PackValue(packed, std::string_view(text, std::size_t(end.ptr - text)));
        return;
    }
    default: {
        const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        const std::string_view text(raw ? raw : "", std::size_t(sqlite3_column_bytes(stmt, c)));
        if (kind == ColumnKind::Date && text.size() == 10 && text[4] == '-' && text[7] == '-') {
            const std::string shown = std::string(text.substr(8, 2)) + "/" + std::string(text.substr(5, 2)) + "/" +
                                      std::string(text.substr(0, 4));
            ResultRows::PackValue(packed, shown);
            return;
        }
        ResultRows::PackValue(packed, text);
    }
    }
}

} // namespace

struct TQueryThread::Shared {
    QuerySetup setup;
    std::shared_ptr<ResultRows> rows;
    QueryEvents events;
    Post post;

    std::mutex mutex;            //!< guards `handle` against its connection's end
    sqlite3* handle = nullptr;   //!< the running connection, for interrupting it
    std::atomic<bool> stopped{false};
    //! A "rows added" call is on its way: one is enough.
    std::atomic<bool> rowsPending{false};
};

TQueryThread::TQueryThread(QuerySetup setup, std::shared_ptr<ResultRows> rows, QueryEvents events, Post post)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->setup = std::move(setup);
    m_shared->rows = std::move(rows);
    m_shared->events = std::move(events);
    m_shared->post = std::move(post);
}

TQueryThread::~TQueryThread()
{
    Stop();
    Wait();
}

void TQueryThread::Start()
{
    m_thread = std::thread([shared = m_shared] { run(shared); });
}

void TQueryThread::Stop()
{
    m_shared->stopped = true;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->handle)
        sqlite3_interrupt(m_shared->handle);
}

void TQueryThread::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::string TQueryThread::MessageText(const std::exception& error)
{
    std::string_view className = "Exception";
    if (dynamic_cast<const ESqlError*>(&error))
        className = ESqlError::ClassName;
    else if (dynamic_cast<const EDbfEncryptionError*>(&error))
        className = "EDbfEncryptionError";
    else if (dynamic_cast<const EDbfError*>(&error))
        className = "EDbfError";
    else if (dynamic_cast<const EDatabaseError*>(&error))
        className = "EDatabaseError";
    return formatMessage(StatusError, {className, error.what()});
}

// 1. Open the statement on the thread's own connection. 2. Read its rows
// into the result, telling the window as they come. 3. On failure, the
// status line's text.
void TQueryThread::run(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    auto tellRows = [&s, shared] {
        if (s.rowsPending.exchange(true))
            return;
        s.post([shared] {
            shared->rowsPending = false;
            if (shared->events.rowsAdded)
                shared->events.rowsAdded();
        });
    };
    try {
        sql::SqlConnection connection;
        connection.SetFolder(s.setup.folder);
        connection.SetIndexFiles(s.setup.indexes);
        connection.SetCodePage(s.setup.codePage);
        {
            std::lock_guard lock(s.mutex);
            s.handle = connection.handle();
        }
        // sqlite3_interrupt is lost when it comes between two statements
        // (before the first step); the engine also looks at the flag every
        // few thousand instructions, so that a stop is never missed.
        sqlite3_progress_handler(
            connection.handle(), 4096,
            [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }, &s.stopped);
        struct Release {
            Shared& s;
            ~Release()
            {
                std::lock_guard lock(s.mutex);
                s.handle = nullptr;
            }
        } release{s};

        const auto statements = sql::splitStatements(s.setup.sql);
        if (statements.empty())
            throw ESqlError(std::string(sqlmsg::EmptyStatement));
        if (statements.size() > 1)
            throw ESqlError(std::string(sqlmsg::SeveralStatements));
        if (sql::parseAlter(statements.front()))
            throw ESqlError(std::string(sqlmsg::NoResult));
        if (s.stopped)
            throw ESqlError(std::string(Interrupted));
        sql::Statement statement = connection.Prepare(statements.front());
        sqlite3_stmt* stmt = statement.get();
        const int columns = sqlite3_column_count(stmt);
        if (columns == 0)
            throw ESqlError(std::string(sqlmsg::NoResult));
        std::vector<std::string> names;
        std::vector<ColumnKind> kinds;
        for (int c = 0; c < columns; ++c) {
            names.emplace_back(sqlite3_column_name(stmt, c));
            kinds.push_back(kindOf(sqlite3_column_decltype(stmt, c)));
        }
        s.rows->SetColumns(sql::uniqueColumnNames(names));

        // Rows packed end to end until they are handed over.
        std::string batch;
        std::vector<std::uint32_t> lengths;
        bool opened = false;
        auto handOver = [&] {
            s.rows->Append(batch, lengths);
            batch.clear();
            lengths.clear();
            if (!opened) {
                opened = true;
                s.post([shared] {
                    if (shared->events.opened)
                        shared->events.opened();
                });
            }
            tellRows();
        };
        auto last = std::chrono::steady_clock::now();
        while (connection.Step(stmt)) {
            if (s.stopped)
                throw ESqlError(std::string(Interrupted));
            const std::size_t before = batch.size();
            for (int c = 0; c < columns; ++c)
                packColumn(batch, stmt, c, kinds[std::size_t(c)]);
            lengths.push_back(std::uint32_t(batch.size() - before));
            const bool first = !opened && lengths.size() >= FirstBatch;
            if (first || (lengths.size() % 256 == 0 && std::chrono::steady_clock::now() - last >= BatchTime)) {
                handOver();
                last = std::chrono::steady_clock::now();
            }
        }
        handOver();
        s.post([shared] {
            if (shared->events.finished)
                shared->events.finished();
        });
    } catch (const std::exception& error) {
        const std::string text = s.stopped ? formatMessage(StatusError, {ESqlError::ClassName, Interrupted})
                                           : MessageText(error);
        s.post([shared, text] {
            if (shared->events.failed)
                shared->events.failed(text);
        });
    }
}

} // namespace korbal::query
