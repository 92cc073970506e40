#include "sql/dbf_module.h"

#include "sql/dbf_values.h"
#include "sql/dialect_functions.h"
#include "sql/sql_connection.h"
#include "sql/sql_error.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/index_file.h"
#include "storage/name_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

namespace korbal::sql {

namespace {

// An index file of the caller's list whose key is exactly one field.
struct FieldIndex {
    int column;       //!< 0-based
    std::string path; //!< the NDX file
};

// The writes of one statement on one table, so that a statement is all or
// nothing: every record it writes stays locked, in both places, until the
// statement ends, and its before-image goes to a scratch file (records
// appended by the statement are noted as such). When the statement fails,
// the before-images go back in reverse order, keys included, while the
// records are still held, so nobody has seen or changed them meanwhile.
// Past HeldRecordsBeforeFileLock records, the statement holds the table's
// whole file-lock range instead of more single records.
//
// A process that dies in the middle leaves the records written so far,
// each whole; the scratch file goes with the process.
class StatementJournal {
public:
    static constexpr std::size_t HeldRecordsBeforeFileLock = 1000;

    explicit StatementJournal(int recLen) : m_recLen(std::size_t(recLen)), m_file(std::tmpfile())
    {
        if (!m_file)
            throw ESqlError("Impossible de créer le fichier de reprise de l'instruction");
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    }
    ~StatementJournal()
    {
        if (m_file)
            std::fclose(m_file);
    }
    StatementJournal(const StatementJournal&) = delete;
    StatementJournal& operator=(const StatementJournal&) = delete;

    //! Holds `record` for the rest of the statement; false when another
    //! user holds it.
    bool hold(DbfHandler& table, std::int32_t record)
    {
        if (m_fileRangeHeld || m_held.count(record))
            return true;
        if (m_held.size() >= HeldRecordsBeforeFileLock && table.HoldFileRange()) {
            m_fileRangeHeld = true;
            return true;
        }
        if (!table.HoldRecord(record))
            return false;
        m_held.insert(record);
        return true;
    }
    //! Takes every hold again on another handle of the same table.
    bool holdAgain(DbfHandler& table)
    {
        if (m_fileRangeHeld)
            return table.HoldFileRange();
        for (std::int32_t record : m_held)
            if (!table.HoldRecord(record))
                return false;
        return true;
    }

    //! The record as it is before the statement's write (`bytes` null: the
    //! statement appends the record).
    void note(std::int32_t record, const std::uint8_t* bytes)
    {
        std::vector<std::uint8_t> entry(sizeof(std::int32_t) + 1 + m_recLen, 0);
        std::memcpy(entry.data(), &record, sizeof record);
        entry[sizeof record] = bytes ? 0 : 1;
        if (bytes)
            std::memcpy(entry.data() + sizeof record + 1, bytes, m_recLen);
        // The stream stays at the end of the entries between notes: a seek
        // would flush its buffer at every record.
        if (m_rewind && std::fseek(m_file, 0, SEEK_SET) != 0)
            throw ESqlError("Impossible d'écrire le fichier de reprise de l'instruction");
        m_rewind = false;
        if (std::fwrite(entry.data(), entry.size(), 1, m_file) != 1)
            throw ESqlError("Impossible d'écrire le fichier de reprise de l'instruction");
        ++m_entries;
    }

    //! Puts every noted record back as it was, the last written first.
    void rollBack(DbfHandler& table)
    {
        m_rewind = true;
        std::vector<std::uint8_t> entry(sizeof(std::int32_t) + 1 + m_recLen);
        for (std::size_t i = m_entries; i-- > 0;) {
            if (std::fseek(m_file, long(i * entry.size()), SEEK_SET) != 0
                || std::fread(entry.data(), entry.size(), 1, m_file) != 1)
                throw ESqlError("Impossible de lire le fichier de reprise de l'instruction");
            std::int32_t record = 0;
            std::memcpy(&record, entry.data(), sizeof record);
            table.GetRec(record);
            if (entry[sizeof record] != 0) {
                table.DeleteRec(); // appended by the statement
                continue;
            }
            std::memcpy(table.CurRecord(), entry.data() + sizeof record + 1, m_recLen);
            for (int f = 1; f <= table.NumFields(); ++f)
                table.FieldPutN(f, std::string(table.FieldBytesN(f))); // every field changed, for the keys
            table.PutRec(record);
        }
        m_entries = 0;
    }

private:
    std::size_t m_recLen;
    std::FILE* m_file;
    std::size_t m_entries = 0;
    bool m_rewind = false; //!< the next note starts the file again
    std::set<std::int32_t> m_held;
    bool m_fileRangeHeld = false;
};

struct DbfCursor;

// What the tables of one connection share: the cursors reading a table
// from end to end at this moment. A join's inner table learns from them how
// many searches are still to come (see projectedSearches).
struct ModuleState {
    SqlConnection* connection = nullptr;
    std::vector<DbfCursor*> scans;
};

// One table file offered to SQLite. It holds no open file between
// statements: cursors open the table for reading, and the writer (a table
// data set with the caller's index files) lives from the first write of a
// statement to its end.
struct DbfVtab : sqlite3_vtab {
    DbfVtab() : sqlite3_vtab{} {}
    SqlConnection* connection = nullptr;
    ModuleState* state = nullptr;
    std::string path;
    std::vector<FieldDescriptor> fields;
    std::vector<std::string> indexFiles;
    //! For each index file, whether its key uses each field (by column).
    std::vector<std::vector<bool>> keyFields;
    std::vector<FieldIndex> fieldIndexes;
    std::string sqlName;
    const CodePage* codePage = nullptr;
    std::unique_ptr<TDbfTable> writer;
    std::vector<bool> writerIndexes; //!< the index files the writer keeps current
    std::unique_ptr<StatementJournal> journal; //!< the writes of the statement running
};

// An equality the cursor checks on the stored bytes before SQLite sees the
// row; SQLite checks it again, so it only needs to let every match through.
struct StoredCheck {
    int field = 0; //!< 1-based
    char type = 'C';
    std::string oem;
    double number = 0;
};

struct DbfCursor : sqlite3_vtab_cursor {
    DbfCursor() : sqlite3_vtab_cursor{} {}
    std::unique_ptr<DbfHandler> table;
    const std::uint8_t* record = nullptr;
    std::int32_t recno = 0;
    bool eof = true;
    enum class Mode { Scan, Index, Hash };
    Mode mode = Mode::Scan;
    // Scan in file order through a block of records.
    std::vector<std::uint8_t> block;
    std::int32_t blockFirst = 0; //!< record number of the block's first record
    std::int32_t blockCount = 0;
    std::int32_t numRecs = 0;
    // Search through an index.
    SearchKey key;
    std::vector<std::string> openIndexes;
    std::vector<StoredCheck> checks;
    // Search through the key hashes of one field, built at the first search.
    int hashColumn = -1;
    std::vector<std::pair<std::uint64_t, std::int32_t>> hashEntries; //!< sorted
    std::size_t hashPos = 0;
    std::size_t hashEnd = 0;
    std::int64_t indexLookups = 0; //!< index searches of a join equality so far
    bool headerRead = false;       //!< the record count read at this statement
    std::int64_t scanRows = 0;     //!< rows a scan gave since its start
    std::vector<int> planColumns;  //!< the columns of the arguments, in order
    bool planRead = false;
    bool shownAsScan = false;      //!< among the scans of the connection
    //! Of a scan with checks: records spread over the file after the row
    //! where it was taken, in order, and whether each passes the checks.
    std::vector<std::pair<std::int32_t, bool>> sample;
    bool sampled = false;
    ModuleState* state = nullptr;  //!< where the cursor shows itself while it scans
};

DbfVtab& vtabOf(sqlite3_vtab* v) { return *static_cast<DbfVtab*>(v); }
DbfCursor& cursorOf(sqlite3_vtab_cursor* c) { return *static_cast<DbfCursor*>(c); }

int reportError(sqlite3_vtab* vtab, const char* message)
{
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message);
    return SQLITE_ERROR;
}

// Runs `work`, turning an exception into an SQLite error on the table.
template <typename F>
int guarded(sqlite3_vtab* vtab, F&& work)
{
    try {
        return work();
    } catch (const std::exception& e) {
        return reportError(vtab, e.what());
    }
}

std::string trimmedUpper(std::string_view s) { return names::upperCase(names::trimmed(s)); }

// The stored bytes a character field holds when it equals an SQL value: the
// value in the code page without its trailing blanks, which count for
// nothing in a comparison (the field's collation ignores them too).
std::string storedTextOf(const DbfVtab& vtab, sqlite3_value* value)
{
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
    std::string_view text = raw ? std::string_view(raw, std::size_t(sqlite3_value_bytes(value))) : std::string_view();
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return vtab.codePage->fromUtf8(text);
}

// Whether an equality compares as the module's searches do: character
// columns with their own collation (or plain bytes, of which the search
// finds a superset that SQLite checks again); any collation otherwise.
bool searchable(const DbfVtab& vtab, sqlite3_index_info* info, int constraint)
{
    const auto& c = info->aConstraint[constraint];
    if (vtab.fields[std::size_t(c.iColumn)].type != 'C')
        return true;
    const char* collation = sqlite3_vtab_collation(info, constraint);
    return !collation || names::sameName(collation, TextCollation) || names::sameName(collation, "BINARY");
}

int connectTable(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error)
{
    auto& state = *static_cast<ModuleState*>(aux);
    SqlConnection& connection = *state.connection;
    if (argc < 3) {
        *error = sqlite3_mprintf("%s", "table name missing");
        return SQLITE_ERROR;
    }
    TableInfo* info = connection.Table(argv[2]);
    if (!info) {
        *error = sqlite3_mprintf("no such table: %s", argv[2]);
        return SQLITE_ERROR;
    }
    auto vtab = std::make_unique<DbfVtab>();
    vtab->connection = &connection;
    vtab->state = &state;
    vtab->path = info->path;
    vtab->fields = info->fields;
    vtab->indexFiles = info->indexFiles;
    vtab->sqlName = argv[2];
    try {
        vtab->codePage = &CodePage::get(connection.CodePageNumber());
        // The caller's index files: the fields their keys use, and those
        // whose key is one field, for searches.
        std::vector<std::string> existing;
        for (const std::string& file : vtab->indexFiles)
            if (std::filesystem::exists(file))
                existing.push_back(file);
        vtab->indexFiles = existing;
        if (!vtab->indexFiles.empty()) {
            DbfTableFile table(vtab->path, false, true);
            for (const std::string& file : vtab->indexFiles) {
                IndexFile index(table, file, "");
                const std::string key = trimmedUpper(index.Tag().StoredExpression());
                std::vector<bool> uses(vtab->fields.size(), false);
                for (const Token& t : tokenize(key))
                    if (t.kind == Token::Kind::Word)
                        for (std::size_t c = 0; c < vtab->fields.size(); ++c)
                            if (names::sameName(t.text, vtab->fields[c].name))
                                uses[c] = true;
                vtab->keyFields.push_back(uses);
                for (std::size_t c = 0; c < vtab->fields.size(); ++c)
                    if (vtab->fields[c].name == key)
                        vtab->fieldIndexes.push_back({int(c), file});
            }
        }
    } catch (const std::exception& e) {
        *error = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
    std::string schema = "CREATE TABLE x(";
    for (std::size_t c = 0; c < vtab->fields.size(); ++c) {
        if (c > 0)
            schema += ", ";
        schema += quoteIdentifier(vtab->fields[c].name) + " " + declaredType(vtab->fields[c]);
        // Comparisons take the column's collation: character fields without
        // their trailing blanks, date fields as dates.
        if (vtab->fields[c].type == 'C')
            schema += " COLLATE " + std::string(TextCollation);
        else if (vtab->fields[c].type == 'D')
            schema += " COLLATE " + std::string(DateCollation);
    }
    schema += ")";
    if (const int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) {
        *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
        return rc;
    }
    *out = vtab.release();
    return SQLITE_OK;
}

int disconnectTable(sqlite3_vtab* v)
{
    delete &vtabOf(v);
    return SQLITE_OK;
}

// idxNum of a plan: 0 a scan, -(column + 1) a search through key hashes,
// index slot + 1 an index search, with MayHashFlag when the search may turn
// into a hash search.
constexpr int MayHashFlag = 1 << 24;

// Index searches of one join equality after which the cursor hashes the
// field's keys instead. A hash costs one pass over the file (block reads)
// and each later search a probe in memory; a descent costs a walk down the
// index pages and a record read, as much as hashing some twenty records.
// A join over a whole table, the operators' usual one, must not pay for the
// index list: the change comes early, after a sixty-fourth of the records,
// which costs a join of that many rows at most a few times what index
// searches alone would have cost (a few milliseconds at 20,000 records).
// When the scan driving the join shows that the searches will pass this
// point, the change comes after the first few (see projectedSearches).
std::int64_t hashAfterLookups(std::int32_t records) { return std::max<std::int64_t>(16, records / 64); }

// Chooses how to find the rows: an equality on a field some index file has
// as its key makes an index search; the other equalities on character and
// numeric fields are checked on the stored bytes during the walk.
int bestIndex(sqlite3_vtab* v, sqlite3_index_info* info)
{
    DbfVtab& vtab = vtabOf(v);
    int indexConstraint = -1;
    int indexSlot = -1;
    for (int i = 0; i < info->nConstraint && indexConstraint < 0; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 || !searchable(vtab, info, i))
            continue;
        for (std::size_t k = 0; k < vtab.fieldIndexes.size(); ++k)
            if (vtab.fieldIndexes[k].column == c.iColumn) {
                indexConstraint = i;
                indexSlot = int(k);
                break;
            }
    }
    // Without an index file, an equality whose value comes from another
    // table (a join) is answered from hashes of the field's stored keys;
    // an equality with a constant is checked during the scan instead.
    int hashConstraint = -1;
    for (int i = 0; i < info->nConstraint && indexConstraint < 0 && hashConstraint < 0; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 || !searchable(vtab, info, i))
            continue;
        const char type = vtab.fields[std::size_t(c.iColumn)].type;
        sqlite3_value* constant = nullptr;
        if ((type == 'C' || type == 'N' || type == 'F') && sqlite3_vtab_rhs_value(info, i, &constant) != SQLITE_OK)
            hashConstraint = i;
    }
    std::string plan; // one column number per argument, in argument order
    int argument = 0;
    auto use = [&](int i) {
        info->aConstraintUsage[i].argvIndex = ++argument;
        info->aConstraintUsage[i].omit = 0;
        plan += std::to_string(info->aConstraint[i].iColumn) + ",";
    };
    if (indexConstraint >= 0)
        use(indexConstraint);
    if (hashConstraint >= 0)
        use(hashConstraint);
    int checked = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (i == indexConstraint || i == hashConstraint || !c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ ||
            c.iColumn < 0 || !searchable(vtab, info, i))
            continue;
        const char type = vtab.fields[std::size_t(c.iColumn)].type;
        if (type != 'C' && type != 'N' && type != 'F')
            continue;
        use(i);
        ++checked;
    }
    // The record count as the connection last read it, at this statement.
    const TableInfo* table = vtab.connection->Table(vtab.sqlName);
    const double records = std::max<double>(table ? table->recordCount : 0, 1);
    info->idxNum = hashConstraint >= 0 ? -(info->aConstraint[hashConstraint].iColumn + 1) : indexSlot + 1;
    // An index equality whose value comes from another table is searched
    // once per row of that table: past a point, one hash of the field's
    // keys costs less than the descents still to come, and the search
    // changes over (see hashAfterLookups).
    if (indexConstraint >= 0) {
        const char type = vtab.fields[std::size_t(info->aConstraint[indexConstraint].iColumn)].type;
        sqlite3_value* constant = nullptr;
        if ((type == 'C' || type == 'N' || type == 'F') &&
            sqlite3_vtab_rhs_value(info, indexConstraint, &constant) != SQLITE_OK)
            info->idxNum |= MayHashFlag;
    }
    // An index search costs a descent of the tree, a scan every record:
    // with an equality at hand the index wins even on the smallest table,
    // so that joins never turn into nested scans. An index search of a join
    // is priced as the key-hash search it turns into when the join is large:
    // the planner then orders the tables as it does without the index list,
    // rather than putting the smaller one outside and hashing the larger.
    if (indexSlot >= 0 && (info->idxNum & MayHashFlag) == 0) {
        info->estimatedCost = 1 + std::log2(records + 1);
        info->estimatedRows = 2;
    } else if (hashConstraint >= 0 || indexSlot >= 0) {
        // Nothing tells how many records share a key: a key of a hundredth
        // of the table keeps a scan with its checks ahead of lookups of a
        // field with few distinct values.
        const double rows = std::max(1.0, records / 100);
        info->estimatedCost = 1.5 + std::log2(records + 1) + rows;
        info->estimatedRows = sqlite3_int64(rows);
    } else {
        info->estimatedCost = 2 + records;
        info->estimatedRows = std::max<sqlite3_int64>(1, sqlite3_int64(records / std::pow(10.0, checked)));
    }
    if (!plan.empty()) {
        info->idxStr = sqlite3_mprintf("%s", plan.c_str());
        info->needToFreeIdxStr = 1;
    }
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab* v, sqlite3_vtab_cursor** out)
{
    DbfVtab& vtab = vtabOf(v);
    return guarded(v, [&] {
        auto cursor = std::make_unique<DbfCursor>();
        cursor->table = std::make_unique<DbfHandler>(vtab.path, false, true);
        cursor->table->SetUseDeletedRec(false);
        cursor->state = vtab.state;
        *out = cursor.release();
        return SQLITE_OK;
    });
}

// Shows the cursor among the scans of its connection, or takes it away.
void showScan(DbfCursor& cursor, bool scanning)
{
    if (cursor.shownAsScan == scanning)
        return;
    cursor.shownAsScan = scanning;
    auto& scans = cursor.state->scans;
    const auto at = std::find(scans.begin(), scans.end(), &cursor);
    if (scanning && at == scans.end())
        scans.push_back(&cursor);
    else if (!scanning && at != scans.end())
        scans.erase(at);
}

int closeCursor(sqlite3_vtab_cursor* c)
{
    DbfCursor& cursor = cursorOf(c);
    showScan(cursor, false);
    delete &cursor;
    return SQLITE_OK;
}

bool passesChecks(const std::vector<StoredCheck>& checks, const DbfVtab& vtab, const std::uint8_t* record)
{
    for (const StoredCheck& check : checks) {
        const FieldDescriptor& f = vtab.fields[std::size_t(check.field - 1)];
        std::string_view stored(reinterpret_cast<const char*>(record + f.offset), std::size_t(f.width));
        if (check.type == 'C') {
            while (!stored.empty() && static_cast<unsigned char>(stored.back()) < 0x21)
                stored.remove_suffix(1);
            if (stored != check.oem)
                return false;
        } else {
            const auto n = storedNumber(stored);
            if (!n || *n != check.number)
                return false;
        }
    }
    return true;
}

bool passesChecks(const DbfCursor& cursor, const DbfVtab& vtab)
{
    return passesChecks(cursor.checks, vtab, cursor.record);
}

// The share of the records of `scan` after its current one that pass its
// checks, from records spread evenly over the rest of the file: rows that
// pass lying together (the orders of one deposit, at the start of the
// file) must not pass for the whole file. The sample is read beside the
// scan's own block once per pass of the scan; as the scan moves on, only
// the sampled records still ahead of it count.
double sampledShare(DbfCursor& scan)
{
    constexpr std::int64_t Samples = 256;
    if (!scan.sampled) {
        scan.sampled = true;
        const DbfVtab& vtab = vtabOf(scan.pVtab);
        DbfHandler& t = *scan.table;
        const std::int64_t first = scan.recno + 1, count = std::int64_t(scan.numRecs) - scan.recno;
        const std::int64_t samples = std::min(Samples, count);
        std::vector<std::uint8_t> record(std::size_t(t.RecLen()));
        for (std::int64_t i = 0; i < samples; ++i) {
            const std::int64_t n = first + i * count / samples;
            if (t.DiskFile::Read(record.data(), std::int64_t(record.size()), t.HeadLen() + (n - 1) * t.RecLen()) !=
                std::int64_t(record.size()))
                break;
            scan.sample.emplace_back(
                std::int32_t(n),
                record[0] == DbfTableFile::ActiveFlag && passesChecks(scan.checks, vtab, record.data()));
        }
    }
    const auto ahead = std::upper_bound(scan.sample.begin(), scan.sample.end(), scan.recno,
                                        [](std::int32_t recno, const auto& entry) { return recno < entry.first; });
    const auto total = scan.sample.end() - ahead;
    if (total == 0)
        return 0;
    return double(std::count_if(ahead, scan.sample.end(), [](const auto& entry) { return entry.second; })) /
           double(total);
}

// Searches of a join equality a cursor will still be asked for, judged from
// the scan that drives the join: `done` searches came for the rows the scan
// gave so far, and the rows still to come from the rest of its records
// will bring as many each. The share of the records that give a row is
// what the scan saw so far when it has no checks of its own; with checks,
// that of a sample of the rest of the file, and then only half the
// projection counts, so that a few lucky samples do not change a selective
// join over. 0 when nothing tells.
std::int64_t projectedSearches(const DbfCursor& cursor, std::int64_t done)
{
    constexpr std::int64_t Sample = 16;
    if (done < Sample)
        return 0;
    double most = 0;
    for (DbfCursor* scan : cursor.state->scans) {
        if (scan == &cursor || scan->eof || scan->recno <= 0 || scan->scanRows <= 0)
            continue;
        const double remaining = std::max<double>(0, double(scan->numRecs) - scan->recno);
        const double perRow = double(done) / double(scan->scanRows);
        const double projected = scan->checks.empty()
                                     ? remaining * double(scan->scanRows) / double(scan->recno) * perRow
                                     : sampledShare(*scan) * remaining * perRow / 2;
        most = std::max(most, projected);
    }
    return std::int64_t(most);
}

// Record n through the block of records that holds it (read when needed);
// nullptr past the end.
const std::uint8_t* blockRecord(DbfCursor& cursor, std::int32_t n)
{
    DbfHandler& t = *cursor.table;
    const int length = t.RecLen();
    if (n < cursor.blockFirst || n >= cursor.blockFirst + cursor.blockCount) {
        if (n > cursor.numRecs)
            return nullptr;
        const std::int32_t count = std::min<std::int32_t>(std::max(1, 65536 / length), cursor.numRecs - n + 1);
        cursor.block.resize(std::size_t(count) * std::size_t(length));
        const std::int64_t got = t.DiskFile::Read(cursor.block.data(), std::int64_t(cursor.block.size()),
                                                  t.HeadLen() + std::int64_t(n - 1) * length);
        cursor.blockFirst = n;
        cursor.blockCount = std::int32_t(got / length);
        if (cursor.blockCount == 0)
            return nullptr;
    }
    return cursor.block.data() + std::size_t(n - cursor.blockFirst) * std::size_t(length);
}

// Scan: the next active record from `from` on.
void scanFrom(DbfCursor& cursor, const DbfVtab& vtab, std::int32_t from)
{
    for (std::int32_t n = from; n <= cursor.numRecs; ++n) {
        cursor.record = blockRecord(cursor, n);
        if (!cursor.record)
            break;
        if (cursor.record[0] != DbfTableFile::ActiveFlag || !passesChecks(cursor, vtab))
            continue;
        cursor.recno = n;
        cursor.eof = false;
        ++cursor.scanRows;
        return;
    }
    cursor.eof = true;
}

// Key hashes: the trimmed stored bytes of a character field, the value of
// a numeric one. Equal SQL values give equal hashes; SQLite checks the
// equality itself on every row found, so a collision costs a row read.
std::uint64_t textHash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

std::uint64_t numberHash(double number)
{
    if (number == 0)
        number = 0; // -0 and 0 are equal
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return std::hash<std::uint64_t>{}(bits) ^ 0x9e3779b97f4a7c15ULL;
}

std::optional<std::uint64_t> storedHash(const FieldDescriptor& f, const std::uint8_t* record)
{
    std::string_view stored(reinterpret_cast<const char*>(record + f.offset), std::size_t(f.width));
    if (f.type == 'C') {
        while (!stored.empty() && static_cast<unsigned char>(stored.back()) < 0x21)
            stored.remove_suffix(1);
        return textHash(stored);
    }
    if (const auto n = storedNumber(stored))
        return numberHash(*n);
    return std::nullopt;
}

enum class Lookup { NoMatch, Key, Unknown };

// The hash an SQL value would have as a stored key. Unknown: a value whose
// comparison with the field SQLite decides by other rules (a number
// against a character field), which a full scan answers.
Lookup valueHash(const DbfVtab& vtab, const FieldDescriptor& f, sqlite3_value* value, std::uint64_t& hash)
{
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return Lookup::NoMatch;
    if (f.type == 'C') {
        if (type != SQLITE_TEXT)
            return Lookup::Unknown;
        hash = textHash(storedTextOf(vtab, value));
        return Lookup::Key;
    }
    const int numeric = sqlite3_value_numeric_type(value);
    if (numeric != SQLITE_INTEGER && numeric != SQLITE_FLOAT)
        return Lookup::NoMatch;
    hash = numberHash(sqlite3_value_double(value));
    return Lookup::Key;
}

void buildHash(DbfCursor& cursor, DbfVtab& vtab, int column)
{
    const FieldDescriptor& f = vtab.fields[std::size_t(column)];
    cursor.hashEntries.clear();
    cursor.blockCount = 0;
    for (std::int32_t n = 1; n <= cursor.numRecs; ++n) {
        const std::uint8_t* record = blockRecord(cursor, n);
        if (!record)
            break;
        if (record[0] != DbfTableFile::ActiveFlag)
            continue;
        if (const auto h = storedHash(f, record))
            cursor.hashEntries.emplace_back(*h, n);
    }
    std::sort(cursor.hashEntries.begin(), cursor.hashEntries.end());
    cursor.hashColumn = column;
    ++vtab.connection->Searches().hashBuilds;
}

// Hash search: the next record of the found entries still active and
// passing the checks. The entries of a key lie anywhere in the file: they
// are read through the handler's mapping of the file rather than one
// system call each.
void hashFrom(DbfCursor& cursor, const DbfVtab& vtab)
{
    DbfHandler& t = *cursor.table;
    for (; cursor.hashPos < cursor.hashEnd; ++cursor.hashPos) {
        const std::int32_t n = cursor.hashEntries[cursor.hashPos].second;
        t.GetRec(n);
        cursor.record = t.CurRecord();
        if (t.File_EOF() || cursor.record[0] != DbfTableFile::ActiveFlag || !passesChecks(cursor, vtab))
            continue;
        cursor.recno = n;
        cursor.eof = false;
        return;
    }
    cursor.eof = true;
}

// Index search: from the handler's current record on in index order, the
// first one whose key still equals the searched key and passes the checks.
void indexFrom(DbfCursor& cursor, const DbfVtab& vtab, bool found)
{
    DbfHandler& t = *cursor.table;
    while (found && !t.File_EOF() && t.IndexMaster()->KeyMatches(cursor.key, true)) {
        cursor.record = t.CurRecord();
        if (passesChecks(cursor, vtab)) {
            cursor.recno = t.RecNumber();
            cursor.eof = false;
            return;
        }
        t.GetRec(recno::Next);
    }
    cursor.eof = true;
}

// The search key of an index for an SQL value; false when no stored key
// can equal it.
bool searchKeyFor(const DbfVtab& vtab, IndexTag& tag, const FieldDescriptor& field, sqlite3_value* value,
                  SearchKey& key)
{
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return false;
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const std::string text = raw ? std::string(raw, std::size_t(sqlite3_value_bytes(value))) : std::string();
    switch (tag.keyType()) {
    case KeyType::Character:
        if (field.type != 'C')
            return false;
        key.bytes = storedTextOf(vtab, value);
        return true;
    case KeyType::Numeric: {
        if (field.type != 'N' && field.type != 'F')
            return false;
        const int numeric = sqlite3_value_numeric_type(value);
        if (numeric != SQLITE_INTEGER && numeric != SQLITE_FLOAT)
            return false;
        key.number = sqlite3_value_double(value);
        return true;
    }
    default: {
        if (field.type != 'D')
            return false;
        const auto ymd = ymdFromText(text);
        if (!ymd)
            return false;
        key = tag.toSearchKey(*ymd);
        return true;
    }
    }
}

int filterCursor(sqlite3_vtab_cursor* c, int idxNum, const char* idxStr, int argc, sqlite3_value** argv)
{
    DbfCursor& cursor = cursorOf(c);
    DbfVtab& vtab = vtabOf(c->pVtab);
    return guarded(c->pVtab, [&] {
        DbfHandler& t = *cursor.table;
        cursor.checks.clear();
        cursor.eof = true;
        // Columns of the arguments, in order.
        // A cursor serves one loop of one statement, whose plan stays: its
        // text is read at the first search only.
        if (!cursor.planRead) {
            for (const char* p = idxStr; p && *p;) {
                char* end = nullptr;
                cursor.planColumns.push_back(int(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
            }
            cursor.planRead = true;
        }
        const std::vector<int>& columns = cursor.planColumns;
        const int first = idxNum != 0 ? 1 : 0;
        for (int a = first; a < argc && a < int(columns.size()); ++a) {
            const FieldDescriptor& f = vtab.fields[std::size_t(columns[std::size_t(a)])];
            StoredCheck check{f.number, f.type, {}, 0};
            if (sqlite3_value_type(argv[a]) == SQLITE_NULL)
                return SQLITE_OK; // nothing equals null
            if (f.type == 'C') {
                check.oem = storedTextOf(vtab, argv[a]);
            } else {
                const int numeric = sqlite3_value_numeric_type(argv[a]);
                if (numeric != SQLITE_INTEGER && numeric != SQLITE_FLOAT)
                    continue; // let SQLite decide
                check.number = sqlite3_value_double(argv[a]);
            }
            cursor.checks.push_back(std::move(check));
        }
        // Records other users appended, once per statement: a join searches
        // once per row of the other table, and a read of the header each
        // time would cost as much as the search (a record beyond the count
        // read here makes the engine read the header again by itself).
        if (!cursor.headerRead) {
            t.HdrRead();
            cursor.headerRead = true;
        }
        cursor.numRecs = t.NumRecs();
        // An index search that has been repeated often enough turns into a
        // search through the hashes of the same field.
        int hashColumn = idxNum < 0 ? -idxNum - 1 : -1;
        if (idxNum > 0 && (idxNum & MayHashFlag) != 0) {
            idxNum &= ~MayHashFlag;
            if (cursor.hashColumn >= 0) {
                // Changed over already: the cursor's plan has one field.
                hashColumn = cursor.hashColumn;
            } else {
                // The change comes at once when the scan driving the join
                // promises more searches than the change-over point.
                ++cursor.indexLookups;
                const std::int64_t point = hashAfterLookups(cursor.numRecs);
                if (cursor.indexLookups > point ||
                    cursor.indexLookups + projectedSearches(cursor, cursor.indexLookups) > point)
                    hashColumn = vtab.fieldIndexes[std::size_t(idxNum - 1)].column;
            }
        }
        if (hashColumn >= 0) {
            const int column = hashColumn;
            std::uint64_t hash = 0;
            switch (valueHash(vtab, vtab.fields[std::size_t(column)], argv[0], hash)) {
            case Lookup::NoMatch: return SQLITE_OK;
            case Lookup::Unknown: break; // searched or scanned below
            case Lookup::Key:
                if (cursor.hashColumn != column)
                    buildHash(cursor, vtab, column);
                cursor.mode = DbfCursor::Mode::Hash;
                showScan(cursor, false);
                if (t.IndexMaster())
                    t.SetTagTo({}, false);
                if (!t.MappedReads())
                    t.SetMappedReads(true);
                const auto range = std::equal_range(
                    cursor.hashEntries.begin(), cursor.hashEntries.end(), hash,
                    [](const auto& a, const auto& b) {
                        using A = std::decay_t<decltype(a)>;
                        if constexpr (std::is_same_v<A, std::uint64_t>)
                            return a < b.first;
                        else
                            return a.first < b;
                    });
                cursor.hashPos = std::size_t(range.first - cursor.hashEntries.begin());
                cursor.hashEnd = std::size_t(range.second - cursor.hashEntries.begin());
                hashFrom(cursor, vtab);
                return SQLITE_OK;
            }
        }
        if (idxNum <= 0) {
            cursor.mode = DbfCursor::Mode::Scan;
            cursor.blockCount = 0;
            cursor.scanRows = 0;
            cursor.sample.clear();
            cursor.sampled = false;
            showScan(cursor, true);
            scanFrom(cursor, vtab, 1);
            return SQLITE_OK;
        }
        const FieldIndex& index = vtab.fieldIndexes[std::size_t(idxNum - 1)];
        if (std::find(cursor.openIndexes.begin(), cursor.openIndexes.end(), index.path) == cursor.openIndexes.end()) {
            t.OpenIndex(index.path);
            cursor.openIndexes.push_back(index.path);
        }
        IndexTag* tag = nullptr;
        for (int slot = 1; slot <= DbfHandler::MaxIndexFiles && !tag; ++slot)
            if (IndexFile* file = t.IndexSlot(slot); file && std::filesystem::path(file->fileName()) ==
                                                                 std::filesystem::path(index.path))
                tag = &file->Tag();
        if (!tag)
            return SQLITE_OK;
        t.SetTagTo(tag->TagName(), false);
        cursor.mode = DbfCursor::Mode::Index;
        showScan(cursor, false);
        cursor.key = SearchKey{};
        if (!searchKeyFor(vtab, *t.IndexMaster(), vtab.fields[std::size_t(index.column)], argv[0], cursor.key))
            return SQLITE_OK;
        ++vtab.connection->Searches().indexSearches;
        const bool found = t.FindKey(cursor.key, true, false);
        indexFrom(cursor, vtab, found);
        return SQLITE_OK;
    });
}

int nextRow(sqlite3_vtab_cursor* c)
{
    DbfCursor& cursor = cursorOf(c);
    DbfVtab& vtab = vtabOf(c->pVtab);
    return guarded(c->pVtab, [&] {
        switch (cursor.mode) {
        case DbfCursor::Mode::Index:
            cursor.table->GetRec(recno::Next);
            indexFrom(cursor, vtab, true);
            break;
        case DbfCursor::Mode::Hash:
            ++cursor.hashPos;
            hashFrom(cursor, vtab);
            break;
        case DbfCursor::Mode::Scan: scanFrom(cursor, vtab, cursor.recno + 1); break;
        }
        return SQLITE_OK;
    });
}

int atEof(sqlite3_vtab_cursor* c) { return cursorOf(c).eof ? 1 : 0; }

int column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int i)
{
    DbfCursor& cursor = cursorOf(c);
    DbfVtab& vtab = vtabOf(c->pVtab);
    // An UPDATE that leaves this column as it is does not need its value.
    if (sqlite3_vtab_nochange(ctx))
        return SQLITE_OK;
    const FieldDescriptor& f = vtab.fields[std::size_t(i)];
    resultFromStored(ctx, f,
                     std::string_view(reinterpret_cast<const char*>(cursor.record + f.offset), std::size_t(f.width)),
                     *vtab.codePage);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* c, sqlite3_int64* out)
{
    *out = cursorOf(c).recno;
    return SQLITE_OK;
}

void closeWriter(DbfVtab& vtab)
{
    if (!vtab.writer)
        return;
    auto writer = std::move(vtab.writer);
    writer->DBFHandle()->ReleaseHeld();
    writer->Close();
}

// The writer of the statement, keeping current at least the index files
// marked in `needed`. An index whose key uses no field a statement sets
// needs no upkeep, nor the locks that go with it: an UPDATE of RELANCE
// leaves the name and number indexes alone.
TDbfTable& writerOf(DbfVtab& vtab, const std::vector<bool>& needed)
{
    bool enough = vtab.writer != nullptr;
    for (std::size_t k = 0; enough && k < needed.size(); ++k)
        enough = !needed[k] || vtab.writerIndexes[k];
    if (enough)
        return *vtab.writer;
    std::vector<bool> indexes = needed;
    if (vtab.writer)
        for (std::size_t k = 0; k < indexes.size(); ++k)
            indexes[k] = indexes[k] || vtab.writerIndexes[k];
    std::vector<std::string> files;
    for (std::size_t k = 0; k < indexes.size(); ++k)
        if (indexes[k])
            files.push_back(vtab.indexFiles[k]);
    auto writer = std::make_unique<TDbfTable>();
    writer->SetTableName(vtab.path);
    writer->SetIndexFiles(files);
    writer->CodePageNumber = vtab.connection->CodePageNumber();
    writer->Open();
    // The records the statement holds stay held across the change of handle.
    if (vtab.journal && !vtab.journal->holdAgain(*writer->DBFHandle()))
        throw EDatabaseError(std::string(dbmsg::RecordLocked));
    closeWriter(vtab);
    vtab.writer = std::move(writer);
    vtab.writerIndexes = indexes;
    return *vtab.writer;
}

// UPDATE (and DELETE, INSERT) through the table's engine object with the
// caller's index files: each record is held locked to the end of the
// statement and re-read under that lock before it is written, and its
// before-image is noted so that a failing statement leaves the table as it
// found it. A row whose stored bytes would not change is not written at all.
int updateRow(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* newRowid)
{
    DbfVtab& vtab = vtabOf(v);
    return guarded(v, [&] {
        // The index files whose keys may change: all for an insert or a
        // delete, else those using a column the statement sets.
        const bool insert = argc > 1 && sqlite3_value_type(argv[0]) == SQLITE_NULL;
        std::vector<bool> needed(vtab.indexFiles.size(), argc == 1 || insert);
        for (std::size_t k = 0; argc > 1 && !insert && k < needed.size(); ++k)
            for (std::size_t i = 0; i < vtab.fields.size() && !needed[k]; ++i)
                needed[k] = vtab.keyFields[k][i] && !sqlite3_value_nochange(argv[2 + i]);
        DbfHandler& h = *writerOf(vtab, needed).DBFHandle();
        if (!vtab.journal)
            vtab.journal = std::make_unique<StatementJournal>(h.RecLen());
        StatementJournal& journal = *vtab.journal;

        if (insert) {
            h.Blank();
            for (std::size_t i = 0; i < vtab.fields.size(); ++i)
                h.FieldPutN(vtab.fields[i].number, storedFromValue(vtab.fields[i], argv[2 + i], *vtab.codePage));
            h.AppendRec();
            journal.note(h.RecNumber(), nullptr);
            journal.hold(h, h.RecNumber()); // nobody has it yet: a refusal changes nothing
            *newRowid = h.RecNumber();
            return SQLITE_OK;
        }
        const auto record = std::int32_t(sqlite3_value_int64(argv[0]));
        if (argc > 1 && sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
            throw ESqlError(std::string(sqlmsg::RowidChange));
        if (!journal.hold(h, record))
            throw EDatabaseError(std::string(dbmsg::RecordLocked));
        h.GetRec(record); // as it is now, under the lock
        if (argc == 1) {
            if (h.IsDeletedFlag())
                return SQLITE_OK;
            journal.note(record, h.CurRecord());
            h.DeleteRec();
            return SQLITE_OK;
        }
        std::vector<std::pair<int, std::string>> changes;
        for (std::size_t i = 0; i < vtab.fields.size(); ++i) {
            sqlite3_value* value = argv[2 + i];
            if (sqlite3_value_nochange(value))
                continue;
            const FieldDescriptor& f = vtab.fields[i];
            std::string stored = storedFromValue(f, value, *vtab.codePage);
            if (stored != h.FieldBytesN(f.number))
                changes.emplace_back(f.number, std::move(stored));
        }
        if (changes.empty())
            return SQLITE_OK;
        journal.note(record, h.CurRecord());
        h.ClearChanged();
        for (const auto& [number, bytes] : changes)
            h.FieldPutN(number, bytes);
        h.PutRec(record);
        return SQLITE_OK;
    });
}

int beginWrite(sqlite3_vtab*) { return SQLITE_OK; }

int syncWrite(sqlite3_vtab* v)
{
    DbfVtab& vtab = vtabOf(v);
    return guarded(v, [&] {
        if (vtab.writer)
            vtab.writer->FlushDBF();
        return SQLITE_OK;
    });
}

int commitWrite(sqlite3_vtab* v)
{
    DbfVtab& vtab = vtabOf(v);
    return guarded(v, [&] {
        vtab.journal.reset();
        closeWriter(vtab);
        return SQLITE_OK;
    });
}

// The statement failed: its records go back as they were before the
// locks that held them go.
int rollbackWrite(sqlite3_vtab* v)
{
    DbfVtab& vtab = vtabOf(v);
    return guarded(v, [&] {
        auto journal = std::move(vtab.journal);
        if (journal && vtab.writer) {
            try {
                journal->rollBack(*vtab.writer->DBFHandle());
            } catch (...) {
                closeWriter(vtab);
                throw;
            }
        }
        closeWriter(vtab);
        return SQLITE_OK;
    });
}

sqlite3_module makeModule()
{
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = connectTable;
    m.xConnect = connectTable;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnectTable;
    m.xDestroy = disconnectTable;
    m.xOpen = openCursor;
    m.xClose = closeCursor;
    m.xFilter = filterCursor;
    m.xNext = nextRow;
    m.xEof = atEof;
    m.xColumn = column;
    m.xRowid = rowid;
    m.xUpdate = updateRow;
    m.xBegin = beginWrite;
    m.xSync = syncWrite;
    m.xCommit = commitWrite;
    m.xRollback = rollbackWrite;
    return m;
}

const sqlite3_module DbfModule = makeModule();

} // namespace

void registerDbfModule(sqlite3* db, SqlConnection& connection)
{
    const std::string name(ModuleName);
    auto state = std::make_unique<ModuleState>();
    state->connection = &connection;
    // SQLite owns the state from here on, even when the registration fails.
    if (sqlite3_create_module_v2(db, name.c_str(), &DbfModule, state.release(),
                                 [](void* p) { delete static_cast<ModuleState*>(p); }) != SQLITE_OK)
        throw ESqlError(sqlite3_errmsg(db));
}

} // namespace korbal::sql
