#pragma once

#include "storage/dbf_table_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The SQL text as the program and its operators write it, turned into text
// SQLite runs: table files named as files, the older operator forms of a few
// functions, unqualified columns that two joined tables share, and the
// dBase view of empty character fields as null.
namespace korbal::sql {

struct Token {
    enum class Kind { Space, Word, Quoted, Text, Number, Symbol };
    Kind kind = Kind::Space;
    std::string text;
};

//! Splits SQL text into tokens; concatenating their texts gives it back.
//! Comments count as space; "..." `...` [...] are Quoted, '...' is Text.
std::vector<Token> tokenize(std::string_view sql);

//! The content of a Quoted or Text token without its quotes.
std::string unquoted(const Token& token);

//! An identifier in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

//! A text literal in single quotes, inner quotes doubled: whatever the
//! operator typed stays inside the literal.
std::string quoteText(std::string_view text);

//! The statements of a text, split at the semicolons outside quotes, blank
//! ones left out.
std::vector<std::string> splitStatements(std::string_view sql);

//! Result column names as the exports expect them: a name met again (case
//! ignored) takes "_1", then "_2"... (NOABO, NOABO_1).
std::vector<std::string> uniqueColumnNames(const std::vector<std::string>& names);

//! The first word of a statement, upper case ("SELECT", "UPDATE"...).
std::string firstKeyword(std::string_view statement);

//! SUBSTRING(x FROM n [FOR m]), TRIM([BOTH|LEADING|TRAILING] [c] FROM x)
//! and EXTRACT(YEAR|MONTH|DAY|HOUR|MINUTE|SECOND FROM d) in SQLite's words;
//! everything else unchanged.
std::string rewriteOperatorForms(std::string_view statement);

//! What a statement may name as a table.
struct TableShape {
    std::string sqlName;              //!< the name SQLite knows it by
    std::vector<std::string> columns; //!< field names, upper case
    std::vector<char> types;          //!< dBase field types, by column
    //! Index of a column (case ignored), -1 when the table has none.
    int column(std::string_view name) const;
};

//! Finds table files for table references as written ("Entete.Dbf",
//! "descpt", "ABONNES.DBF"); nullptr when no such file exists.
class TableResolver {
public:
    virtual ~TableResolver() = default;
    virtual const TableShape* resolveTable(std::string_view nameAsWritten) = 0;
};

struct RewrittenStatement {
    std::string text;
    std::vector<std::string> tables; //!< sqlName of every table file named
};

//! Replaces table references by the names the resolver gives, qualifies
//! unqualified columns that several tables of a FROM list share with the
//! first of them, turns double-quoted texts that name no column into text
//! literals, and reads "c IS [NOT] NULL" on a character column as "c is
//! empty" ([not] null or '').
RewrittenStatement rewriteTables(std::string_view statement, TableResolver& resolver);

//! ALTER TABLE name ADD [COLUMN] field type [, ADD field type ...].
struct AlterStatement {
    std::string table; //!< as written, quotes removed
    std::vector<FieldSpec> fields;
};

//! The parts of an ALTER TABLE ... ADD statement; nullopt for any other
//! statement; ESqlError when it is an ALTER TABLE this layer cannot run.
std::optional<AlterStatement> parseAlter(std::string_view statement);

} // namespace korbal::sql
