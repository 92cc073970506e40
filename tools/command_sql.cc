/*
 * Runs one SQL statement against a folder of tables and writes the outcome to standard output. The
 * connection is first given the folder, the code page and the index files of each table. A
 * statement that parseAlter accepts goes straight to Execute, and its result is printed. A
 * prepared statement with no result columns is stepped to the end and prints sqlite3_changes.
 * Otherwise rows are written one per line as JSON objects or as CSV, pulled lazily through
 * OutputBuffer::writeLines until Step reports no more rows.
 */
#include "commands.h"
#include "json_writer.h"
#include "messages.h"
#include "output_buffer.h"
#include "tool_error.h"

#include "sql/query.h"
#include "sql/sql_connection.h"
#include "sql/sql_error.h"
#include "sql/sql_text.h"
#include "storage/name_text.h"

#include <sqlite3.h>

namespace korbal::dbftool {

namespace {

// "--index ABONNES=NOM.NDX,NUMERO.NDX,ENTETE=ENUMCDE.NDX": a file without
// "TABLE=" belongs to the table named before it.
std::vector<TableIndexFiles> tableIndexes(const std::vector<std::string>& options)
{
    // Tracing the example above gives {ABONNES, [NOM.NDX, NUMERO.NDX]} then {ENTETE,
    // [ENUMCDE.NDX]}.
    std::vector<TableIndexFiles> out;
    for (const std::string& option : options) {
        for (const std::string& item : names::splitList(option, ",")) {
            const auto equal = item.find('=');
            // The split is at the first '=', so a file name keeps any later '='.
            if (equal != std::string::npos) {
                const std::string table(names::trimmed(std::string_view(item).substr(0, equal)));
                const std::string file(names::trimmed(std::string_view(item).substr(equal + 1)));
                // "=NOM.NDX" or "ABONNES=" is refused, as is a table or file made only of spaces.
                if (table.empty() || file.empty())
                    throw UsageError(formatMessage(text::BadTableIndex, {option}));
                out.push_back({table, {file}});
            } else if (!out.empty()) {
                // out lives across the outer loop, so a bare file in a second --index option still
                // attaches to the last table of the previous one.
                out.back().files.push_back(item);
            } else {
                // A file with no table named before it has no owner.
                throw UsageError(formatMessage(text::BadTableIndex, {option}));
            }
        }
    }
    return out;
}

// JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped, everything else as it is.
void appendJsonText(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// CSV field: quoted when it holds a separator, a quote or a line break.
void appendCsvText(std::string& out, std::string_view text)
{
    // Spaces alone do not trigger quoting. A field such as a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Text is fetched before its byte count, so the length matches the converted text. Using the
// length rather than the terminator keeps embedded zero bytes. A null pointer yields an empty
// view.
std::string_view columnText(sqlite3_stmt* stmt, int c)
{
    const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    return raw ? std::string_view(raw, std::size_t(sqlite3_column_bytes(stmt, c))) : std::string_view();
}

// keys already carry the separator and the colon (for example ,"B":), so JSON cells only
// concatenate.
void appendRow(std::string& out, sqlite3_stmt* stmt, const std::vector<std::string>& keys, bool json)
{
    const int columns = int(keys.size());
    if (json)
        out += '{';
    for (int c = 0; c < columns; ++c) {
        if (json) {
            out += keys[std::size_t(c)];
        } else if (c > 0) {
            out += ',';
        }
        // Numbers use the JSON number writers in both formats. Any other type, blobs included,
        // goes through the text branch.
        switch (sqlite3_column_type(stmt, c)) {
        // In CSV a NULL leaves an empty field between the commas.
        case SQLITE_NULL:
            if (json)
                out += "null";
            break;
        case SQLITE_INTEGER: jsonout::appendInteger(out, sqlite3_column_int64(stmt, c)); break;
        case SQLITE_FLOAT: jsonout::appendDouble(out, sqlite3_column_double(stmt, c)); break;
        default:
            if (json)
                appendJsonText(out, columnText(stmt, c));
            else
                appendCsvText(out, columnText(stmt, c));
            break;
        }
    }
    out += json ? "}\n" : "\n";
}

} // namespace

// Rows as JSON lines ({"COLUMN":value,...}, columns named as the query
// component names them) or as CSV with a header line; a statement without
// result prints the number of rows it changed.
int runSql(const Options& options)
{
    sql::SqlConnection connection;
    connection.SetFolder(options.table);
    connection.SetCodePage(options.codePage);
    connection.SetIndexFiles(tableIndexes(options.indexes));
    // Exactly one statement is accepted. An empty one and several joined ones are both errors.
    const auto statements = sql::splitStatements(options.statement);
    if (statements.empty())
        throw ESqlError(std::string(sqlmsg::EmptyStatement));
    if (statements.size() > 1)
        throw ESqlError(std::string(sqlmsg::SeveralStatements));
    const std::string& statement = statements.front();
    OutputBuffer output(stdout);
    std::string& out = output.text();
    // This statement bypasses Prepare entirely.
    if (sql::parseAlter(statement)) {
        out += std::to_string(connection.Execute(statement)) + "\n";
        output.flush();
        return ExitOk;
    }
    sql::Statement prepared = connection.Prepare(statement);
    sqlite3_stmt* stmt = prepared.get();
    // Zero columns covers INSERT, UPDATE, DELETE and similar statements.
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0) {
        while (connection.Step(stmt)) {
        }
        // sqlite3_changes counts the rows of the most recent INSERT, UPDATE or DELETE on this
        // handle.
        out += std::to_string(sqlite3_changes(connection.handle())) + "\n";
        output.flush();
        return ExitOk;
    }
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c)
        names.emplace_back(sqlite3_column_name(stmt, c));
    // Renaming duplicates keeps JSON keys distinct within one object.
    names = sql::uniqueColumnNames(names);
    // Any format other than "json" gives CSV.
    const bool json = options.format == "json";
    std::vector<std::string> keys;
    for (std::size_t c = 0; c < names.size(); ++c) {
        // For names A and B the keys are "A": and ,"B":.
        std::string key = c == 0 ? "" : ",";
        appendJsonText(key, names[c]);
        keys.push_back(key + ":");
    }
    if (!json) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (c > 0)
                out += ',';
            appendCsvText(out, names[c]);
        }
        out += '\n';
    }
    // The callback appends one row per call and returns false once Step finds no more rows, which
    // ends the output.
    output.writeLines([&](std::string& text) {
        if (!connection.Step(stmt))
            return false;
        appendRow(text, stmt, keys, json);
        return true;
    });
    return ExitOk;
}

} // namespace korbal::dbftool
