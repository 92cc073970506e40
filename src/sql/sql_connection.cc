#include "sql/sql_connection.h"

#include "sql/alter_table.h"
#include "sql/dbf_module.h"
#include "sql/dialect_functions.h"
#include "sql/sql_error.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <sqlite3.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace korbal::sql {

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

SqlConnection::SqlConnection()
{
    // No global memory statistics: they take a mutex on every allocation,
    // and rows are values allocated one by one. Only possible before the
    // library is first used; later calls are refused and change nothing.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "sqlite3_open_v2";
        sqlite3_close(m_db);
        throw ESqlError(message);
    }
    // Double-quoted texts are sorted out by the statement rewriting: SQLite
    // must not guess.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Nothing outside the dossier's tables: no extension, no change to the
    // connection's own schema, and the statements that would open or create
    // other database files refused by the authorizer.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(m_db, &SqlConnection::authorize, this);
    registerDialect(m_db);
    registerDbfModule(m_db, *this);
}

SqlConnection::~SqlConnection() { sqlite3_close_v2(m_db); }

void SqlConnection::SetFolder(std::string_view folder)
{
    if (folder == m_folder)
        return;
    dropAll();
    m_folder = std::string(folder);
}

void SqlConnection::SetIndexFiles(std::vector<TableIndexFiles> indexes)
{
    dropAll();
    m_indexes = std::move(indexes);
}

void SqlConnection::SetCodePage(int number)
{
    if (number == m_codePage)
        return;
    dropAll();
    m_codePage = number;
}

void SqlConnection::exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        throw ESqlError(message);
    }
}

void SqlConnection::fail() { throw ESqlError(sqlite3_errmsg(m_db)); }

void SqlConnection::dropAll()
{
    for (auto& [name, info] : m_tables)
        if (info.registered)
            exec("DROP TABLE " + quoteIdentifier(name));
    m_tables.clear();
}

std::string SqlConnection::TablePath(std::string_view nameAsWritten) const
{
    const std::string file = names::withDefaultExtension(names::trimmed(nameAsWritten), ".DBF");
    if (file.empty())
        return {};
    const bool hasFolder = file.find_first_of("/\\") != std::string::npos || file.find(':') != std::string::npos;
    const fs::path path = paths::resolve(hasFolder && (file.front() == '/' || file.find(':') != std::string::npos)
                                             ? file
                                             : m_folder + "/" + file);
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? path.string() : std::string();
}

std::vector<std::string> SqlConnection::IndexFilesOf(const std::string& tablePath) const
{
    std::vector<std::string> out;
    const std::string stem = names::upperCase(fs::path(tablePath).stem().string());
    for (const TableIndexFiles& entry : m_indexes) {
        const std::string name = names::upperCase(fs::path(std::string(names::trimmed(entry.table))).stem().string());
        if (name != stem)
            continue;
        for (const std::string& file : entry.files) {
            const std::string withExtension = names::withDefaultExtension(file, ".NDX");
            out.push_back(paths::resolve(withExtension.front() == '/' ? withExtension
                                                                      : fs::path(tablePath).parent_path().string() +
                                                                            "/" + withExtension)
                              .string());
        }
    }
    return out;
}

TableInfo* SqlConnection::Table(std::string_view sqlName)
{
    const auto it = m_tables.find(names::upperCase(sqlName));
    return it == m_tables.end() ? nullptr : &it->second;
}

// A table reference of a statement: the file's fields are read again at
// every statement, so that a table another component changed (a field
// added) is never read with an old layout.
const TableShape* SqlConnection::resolveTable(std::string_view nameAsWritten)
{
    const std::string path = TablePath(nameAsWritten);
    if (path.empty())
        return nullptr;
    const std::string sqlName = names::upperCase(fs::path(path).stem().string());
    DbfTableFile file(path, false, true);
    TableInfo& info = m_tables[sqlName];
    bool same = info.path == path && info.fields.size() == file.Fields().size();
    for (std::size_t i = 0; same && i < info.fields.size(); ++i)
        same = info.fields[i].raw == file.Fields()[i].raw && info.fields[i].offset == file.Fields()[i].offset;
    info.recordCount = file.NumRecs();
    if (same)
        return &info.shape;
    info.stale = info.registered;
    info.path = path;
    info.fields = file.Fields();
    info.indexFiles = IndexFilesOf(path);
    info.shape = TableShape{sqlName, {}, {}};
    for (const FieldDescriptor& f : info.fields) {
        info.shape.columns.push_back(f.name);
        info.shape.types.push_back(f.type);
    }
    return &info.shape;
}

void SqlConnection::registerTables(const std::vector<std::string>& tables)
{
    for (const std::string& name : tables) {
        TableInfo* info = Table(name);
        if (!info)
            continue;
        if (info->stale) {
            exec("DROP TABLE " + quoteIdentifier(name));
            info->registered = false;
            info->stale = false;
        }
        if (!info->registered) {
            exec("CREATE VIRTUAL TABLE " + quoteIdentifier(name) + " USING " + std::string(ModuleName));
            info->registered = true;
        }
    }
}

// Refuses what would reach beyond the dossier's tables; everything else a
// statement may do stays with SQLite's own checks.
int SqlConnection::authorize(void* self, int action, const char*, const char* second, const char*, const char*)
{
    auto& connection = *static_cast<SqlConnection*>(self);
    std::string_view refused;
    switch (action) {
    case SQLITE_ATTACH: refused = "ATTACH"; break;
    case SQLITE_DETACH: refused = "DETACH"; break;
    case SQLITE_PRAGMA: refused = "PRAGMA"; break;
    case SQLITE_FUNCTION:
        if (second && names::sameName(second, "load_extension")) {
            connection.m_refusal = formatMessage(sqlmsg::FunctionRefused, {std::string(second)});
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    default: return SQLITE_OK;
    }
    connection.m_refusal = formatMessage(sqlmsg::StatementRefused, {std::string(refused)});
    return SQLITE_DENY;
}

Statement SqlConnection::Prepare(std::string_view statement)
{
    // VACUUM has no authorizer action of its own, and VACUUM INTO writes a
    // file wherever it is told.
    if (firstKeyword(statement) == "VACUUM")
        throw ESqlError(formatMessage(sqlmsg::StatementRefused, {std::string("VACUUM")}));
    const RewrittenStatement rewritten = rewriteTables(rewriteOperatorForms(statement), *this);
    registerTables(rewritten.tables);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    m_refusal.clear();
    if (sqlite3_prepare_v2(m_db, rewritten.text.c_str(), int(rewritten.text.size()), &stmt, &tail) != SQLITE_OK) {
        if (!m_refusal.empty())
            throw ESqlError(m_refusal);
        fail();
    }
    Statement out(stmt);
    if (!stmt)
        throw ESqlError(std::string(sqlmsg::EmptyStatement));
    return out;
}

bool SqlConnection::Step(sqlite3_stmt* stmt)
{
    m_refusal.clear();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // A refusal met while running: a table-valued pragma asks only then.
    const std::string message = m_refusal.empty() ? sqlite3_errmsg(m_db) : m_refusal;
    sqlite3_reset(stmt);
    throw ESqlError(message);
}

int SqlConnection::Execute(std::string_view statement)
{
    if (auto alter = parseAlter(statement))
        return alterTable(*alter);
    Statement stmt = Prepare(statement);
    // The rows this statement wrote: sqlite3_changes() would still give a
    // previous statement's count after a SELECT.
    const std::int64_t before = sqlite3_total_changes64(m_db);
    while (Step(stmt.get())) {
    }
    return int(sqlite3_total_changes64(m_db) - before);
}

int SqlConnection::alterTable(const AlterStatement& alter)
{
    const std::string path = TablePath(alter.table);
    if (path.empty())
        throw ESqlError(formatMessage(msg::FileNotFound, {paths::fullFileName(m_folder + "/" +
                                                                              names::withDefaultExtension(alter.table, ".DBF"))}));
    // The module must let go of the table and see its new layout next time.
    const std::string sqlName = names::upperCase(fs::path(path).stem().string());
    if (TableInfo* info = Table(sqlName); info && info->registered) {
        exec("DROP TABLE " + quoteIdentifier(sqlName));
        m_tables.erase(sqlName);
    }
    // The table engine's refusals (the table in use elsewhere, a full disk)
    // come back as errors of this layer, like those met inside statements.
    try {
        addFields(path, alter.fields, IndexFilesOf(path));
    } catch (const ESqlError&) {
        throw;
    } catch (const KorbalError& e) {
        throw ESqlError(e.what());
    }
    return 0;
}

} // namespace korbal::sql
