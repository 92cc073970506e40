#pragma once

#include "sql/sql_text.h"
#include "storage/dbf_table_file.h"
#include "storage/table_index_files.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korbal {

namespace sql {

//! What the connection knows of a table file it offers to SQLite.
struct TableInfo {
    std::string path;                     //!< the DBF file's real path
    std::vector<std::string> indexFiles;  //!< real paths of the caller's index files
    std::vector<FieldDescriptor> fields;
    TableShape shape;
    std::int32_t recordCount = 0;         //!< when last looked at, for the planner
    bool registered = false;              //!< SQLite has the virtual table
    bool stale = false;                   //!< the file changed shape: register again
};

//! How the equalities of joins were answered since the connection opened:
//! index searches (a descent of the tree each) and key-hash builds (a pass
//! over the table each).
struct SearchCounts {
    std::int64_t indexSearches = 0;
    std::int64_t hashBuilds = 0;
};

//! A prepared statement, finalized on destruction.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept : m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

//! One in-memory SQLite connection whose tables are the DBF files of one
//! folder, reached through a virtual-table module over the table engine:
//! every statement reads the files as they are and its writes land in them.
//!
//! A statement reaches the dossier's tables and nothing else: ATTACH,
//! DETACH, VACUUM, PRAGMA and extension loading are refused with a French
//! message, so that no statement creates or opens a file of its own.
//!
//! Threads: a connection, its statements and the table handles it opens
//! belong to one thread at a time; a worker thread opens a connection of
//! its own (several may run at once, each on its own thread).
class SqlConnection : private TableResolver {
public:
    SqlConnection();
    ~SqlConnection() override;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    //! The folder whose tables the statements name.
    void SetFolder(std::string_view folder);
    const std::string& Folder() const { return m_folder; }
    //! Index files per table (names in the folder unless they hold one).
    void SetIndexFiles(std::vector<TableIndexFiles> indexes);
    const std::vector<TableIndexFiles>& IndexFiles() const { return m_indexes; }
    void SetCodePage(int number);
    int CodePageNumber() const { return m_codePage; }

    //! Prepares one statement of the program's dialect. ESqlError when
    //! SQLite refuses it.
    Statement Prepare(std::string_view statement);
    //! Runs one statement without reading a result (ALTER TABLE included);
    //! the number of rows it changed.
    int Execute(std::string_view statement);
    //! Steps a statement: true on a row, false at its end; ESqlError on
    //! failure.
    bool Step(sqlite3_stmt* stmt);

    sqlite3* handle() const { return m_db; }
    //! The searches of the statements run so far (the module counts them).
    SearchCounts& Searches() { return m_searches; }
    //! The table the module serves under that SQL name.
    TableInfo* Table(std::string_view sqlName);
    //! The real path of a table file named as the program names it, empty
    //! when there is no such file.
    std::string TablePath(std::string_view nameAsWritten) const;
    //! The caller's index files of a table file, as real paths.
    std::vector<std::string> IndexFilesOf(const std::string& tablePath) const;

private:
    const TableShape* resolveTable(std::string_view nameAsWritten) override;
    void registerTables(const std::vector<std::string>& tables);
    void dropAll();
    void exec(const std::string& sql);
    [[noreturn]] void fail();
    int alterTable(const AlterStatement& alter);
    static int authorize(void* self, int action, const char* first, const char* second, const char* database,
                         const char* trigger);

    sqlite3* m_db = nullptr;
    std::string m_folder = ".";
    std::vector<TableIndexFiles> m_indexes;
    int m_codePage = 850;
    std::map<std::string, TableInfo> m_tables; //!< by SQL name
    std::string m_refusal; //!< why the authorizer refused the statement being prepared
    SearchCounts m_searches;
};

} // namespace sql
} // namespace korbal
