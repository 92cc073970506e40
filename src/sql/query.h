#pragma once

#include "sql/sql_connection.h"
#include "storage/data_set.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korbal {

//! The query component: SQL text over the tables of a database folder.
//! Open() runs a statement that gives rows and reads them as a data set
//! (First/Next/Eof, RecordCount, FieldByName); ExecSQL() runs statements
//! without a result (UPDATE, ALTER TABLE ADD...).
//!
//! Rows stream from the statement: moving forward reads the next row;
//! moving back or to a bookmark runs the statement again up to that row
//! (First on the first row stays where it is; Refresh reads it again).
//!
//! A query owns its SQL connection: it belongs to one thread at a time, and
//! a worker thread runs a query of its own (docs/engine-threads.md).
class TQuery : public DataSet {
public:
    //! The statement text, built line by line.
    class SqlLines {
    public:
        void Clear() { m_lines.clear(); }
        void Add(std::string_view line) { m_lines.emplace_back(line); }
        //! Replaces the text (line breaks kept).
        void SetText(std::string_view text);
        //! The lines joined with line breaks.
        std::string Text() const;
        std::size_t Count() const { return m_lines.size(); }

    private:
        std::vector<std::string> m_lines;
    };

    TQuery();
    ~TQuery() override;

    //! The folder whose DBF files the statements name (set while closed).
    void SetDatabaseName(std::string_view folder);
    const std::string& DatabaseName() const { return m_connection->Folder(); }
    //! The dossier's index files per table: equality searches use them and
    //! updates keep them current.
    void SetIndexFiles(std::vector<TableIndexFiles> indexes);
    //! OEM code page of the tables' character fields.
    void SetCodePage(int number);

    SqlLines SQL;
    //! A text of several statements separated by ";" runs them in order
    //! (the update window); otherwise such a text is refused.
    bool MultiStatements = false;

    //! Runs the text as statements without a result.
    void ExecSQL();
    //! Rows changed by the last ExecSQL.
    int RowsAffected() const { return m_rowsAffected; }

    std::int32_t RecordCount() override;
    std::int32_t RecNo() const override { return m_row; }
    FieldValue Lookup(std::string_view keyFields, const std::vector<FieldValue>& keys,
                      std::string_view resultField) override;

    //! A text literal for a statement: single quotes, inner ones doubled.
    static std::string QuotedText(std::string_view text);

    sql::SqlConnection& Connection() { return *m_connection; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalLast() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    void InternalRefresh() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    Bookmark InternalBookmark() const override { return m_row; }
    void InternalGotoBookmark(Bookmark bookmark) override;
    FieldValue ReadDataField(const Field& field) const override;
    void WriteDataField(const Field& field, const FieldValue& value) override;

private:
    std::string singleStatement() const;
    //! Runs the statement again and stands on row `row` (from 1); false
    //! when it has fewer rows.
    bool moveTo(std::int32_t row);
    [[noreturn]] void readOnly() const;

    std::unique_ptr<sql::SqlConnection> m_connection;
    sql::Statement m_statement;
    std::string m_openText;
    std::int32_t m_row = 0;   //!< current row from 1; 0 when none
    bool m_loaded = false;    //!< the statement stands on m_row
    std::int32_t m_count = -1;
    int m_rowsAffected = 0;
};

} // namespace korbal
