#pragma once

#include "query/result_rows.h"
#include "sql/sql_connection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace korbal::query {

//! What a query thread runs: the statement and the dossier it names.
struct QuerySetup {
    std::string folder;                   //!< the dossier's folder
    std::vector<TableIndexFiles> indexes; //!< the dossier's index files
    int codePage = 850;
    std::string sql;
};

//! What the thread tells its window, each call made on the interface
//! thread by the `post` function given to the thread.
struct QueryEvents {
    //! The statement is open; the rows follow.
    std::function<void()> opened;
    //! More rows are in the result.
    std::function<void()> rowsAdded;
    //! Every row is in the result.
    std::function<void()> finished;
    //! The query failed or was stopped; the text for the status line.
    std::function<void(const std::string& message)> failed;
};

//! The thread that opens one query for its result window. It works on a
//! connection of its own (a connection belongs to one thread) and hands
//! its rows over through ResultRows: the window shows the first rows while
//! the others come. Stop() interrupts the statement wherever it is; the
//! destructor stops the thread and waits for it, so that a window closed
//! during the opening goes away cleanly.
class TQueryThread {
public:
    using Post = std::function<void(std::function<void()>)>;

    TQueryThread(QuerySetup setup, std::shared_ptr<ResultRows> rows, QueryEvents events, Post post);
    ~TQueryThread();
    TQueryThread(const TQueryThread&) = delete;
    TQueryThread& operator=(const TQueryThread&) = delete;

    void Start();
    //! Interrupts the statement; the thread then reports an interruption.
    void Stop();
    //! Waits for the end of the thread.
    void Wait();

    //! The text for the status line when opening fails: "%s: %s." with the
    //! error's class name and message.
    static std::string MessageText(const std::exception& error);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace korbal::query
