/*
 * Builds, once per size, a folder of DBF tables with fixed generated contents for SQL
 * measurements, and a native SQLite copy of the same rows. ensureSqlDossier names the folder after
 * the layout version and sizes, and runs generate only when no COMPLETE marker exists. generate
 * writes each table through RawTableWriter with values taken from mix of the row number, then
 * builds the index files through the engine. Keys line up across tables: order headers point at
 * subscribers 1..subscribers, order lines at PRODUITS references, and payer, price-table and
 * account numbers at rows of TIERS2, PRIX and DESCPT. ensureNativeCopy reads every table back
 * through the SQL layer and copies it row by row into a SQLite file.
 */
#include "sql_dossier.h"

#include "subscriber_table.h"

#include "sql/sql_error.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table_file.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korbal::bench {
namespace {

// Raised whenever the generated values or layouts change.
constexpr int DossierVersion = 1;

// Writes a new table record by record in large blocks, without the engine's
// per-record header upkeep; the header's count is set at the end.
class RawTableWriter {
public:
    // The engine creates the file with its header and field descriptors; a short-lived engine
    // handle then reads the header length, field layout and record length, and is closed at the
    // end of the inner block before the raw stdio handle reopens the file for update.
    RawTableWriter(const std::string& path, const char* fields) : m_path(path)
    {
        DbfTableFile::Create(path, DbfTableFile::ParseFieldList(fields));
        {
            DbfTableFile t(path, false, true);
            m_headLen = t.HeadLen();
            for (const FieldDescriptor& f : t.Fields())
                m_fields.push_back(f);
            // One record-sized buffer, reused for every record.
            m_record.assign(std::size_t(t.RecLen()), ' ');
        }
        m_file = std::fopen(path.c_str(), "r+b");
        if (!m_file)
            throw std::runtime_error("bench: cannot write " + path);
        // Records are appended from here in call order; end() never seeks.
        std::fseek(m_file, m_headLen, SEEK_SET);
    }
    ~RawTableWriter()
    {
        if (m_file)
            std::fclose(m_file);
    }

    // Must be called before each record: since the buffer is reused, resetting it to spaces is
    // what leaves every field that set() does not touch blank.
    void begin() { std::fill(m_record.begin(), m_record.end(), ' '); }

    //! Character and date fields left-aligned, numbers right-aligned.
    void set(int number, std::string_view text)
    {
        // number is the 1-based position in the field list given to the constructor. Text longer
        // than the field keeps only its first width characters, for numbers too. Example with
        // width 3: "12" lands as " 12" in a numeric field and as "12 " in a character field.
        const FieldDescriptor& f = m_fields[std::size_t(number - 1)];
        const std::size_t n = std::min(text.size(), std::size_t(f.width));
        char* at = m_record.data() + f.offset;
        if (f.type == 'N' || f.type == 'F')
            std::memcpy(at + f.width - n, text.data(), n);
        else
            std::memcpy(at, text.data(), n);
    }
    void set(int number, long long value) { set(number, std::to_string(value)); }
    // 1234 cents give "12.34" and 505 give "5.05": adding 100 before dropping the first digit
    // keeps the leading zero of the cents.
    void setAmount(int number, long long cents)
    {
        std::string t = std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
        set(number, t);
    }

    // Appends the buffer at the current file position and counts it for the header.
    void end()
    {
        std::fwrite(m_record.data(), 1, m_record.size(), m_file);
        ++m_count;
    }

    // Must be called once all records are written. It adds the 0x1A byte after the last record and
    // patches the record count at header offset 4 as four little-endian bytes. The destructor only
    // closes the file, so without close() the header keeps whatever count creation left.
    void close()
    {
        std::fputc(0x1A, m_file);
        std::fseek(m_file, 4, SEEK_SET);
        const std::uint8_t count[4] = {std::uint8_t(m_count), std::uint8_t(m_count >> 8), std::uint8_t(m_count >> 16),
                                       std::uint8_t(m_count >> 24)};
        std::fwrite(count, 1, 4, m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    int m_headLen = 0;
    std::vector<FieldDescriptor> m_fields;
    std::string m_record;
    std::uint32_t m_count = 0;
};

// Scrambles a 64-bit value so that consecutive row numbers give unrelated-looking bits. The same
// input always gives the same output, and generate takes different bit ranges of one result for
// different fields.
std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

const char* const Surnames[] = {"MARTIN", "BERNARD", "DUBOIS", "THOMAS", "ROBERT", "RICHARD", "PETIT", "DURAND",
                                "LEROY", "MOREAU", "SIMON", "LAURENT", "LEFEBVRE", "MICHEL", "GARCIA", "DAVID"};
const char* const FirstNames[] = {"JEAN", "MARIE", "PIERRE", "ANNE", "PAUL", "CLAIRE", "LOUIS", "JULIE"};
// Four of the ten entries are empty, so about four records in ten get a blank ORIGINE.
const char* const Origins[] = {"", "", "", "PUB", "RED", "DIR", "ANN", "SRL", "NEU", ""};

// Uses 30-day months and 360-day years: day 30 is the first day of the second month, and day 360
// the first day of the next year. The result is the eight-digit year, month, day text that a date
// field holds.
std::string dateText(int day) // days after 2020-01-01, roughly
{
    const int year = 2020 + day / 360, month = day % 360 / 30 + 1, d = day % 30 + 1;
    char b[32];
    std::snprintf(b, sizeof b, "%04d%02d%02d", year % 10000, month % 100, d % 100);
    return b;
}

// Account, then product, each zero-padded to four digits: account 2 and product 7 give "00020007".
// COMMANDE and PRODUITS both build references this way, which lets every order line find its
// product.
std::string referenceOf(int account, int product)
{
    char b[32];
    std::snprintf(b, sizeof b, "%04d%04d", account % 10000, product % 10000);
    return b;
}

// Writes the tables in turn, each writer closed before the next opens, then builds the index files
// over the finished tables.
void generate(const std::string& folder, const DossierSize& size)
{
    const std::string f = folder + "/";
    {
        RawTableWriter w(f + "ABONNES.DBF",
                         "ADR01:C:4,ADR02:C:15,ADR03:C:15,ADR04:C:32,ADR05:C:32,ADR06:C:32,ADR07:C:5,ADR08:C:27,"
                         "ROUTA:N:1,TABPRIX:N:3,PRENUSERVI:N:4,NBEXP:N:2,DATE:D,NOABO:N:6,RELANCE:N:1,ORIGINE:C:3,"
                         "DERNUSERVI:N:4,AC:N:3,TABPRIX1:N:3,TABPRIX2:N:3,NUMTD:N:6,EMAIL:C:50,HS:N:2");
        // Record i draws from mix(i + 1). Fields not set here (ADR04, ADR06, TABPRIX1, TABPRIX2)
        // stay blank.
        for (std::int32_t i = 0; i < size.subscribers; ++i) {
            const std::uint64_t r = mix(std::uint64_t(i) + 1);
            w.begin();
            w.set(1, r % 3 ? "MR" : "MME");
            w.set(2, std::string(Surnames[r % 16]) + std::to_string(r % 5000));
            w.set(3, FirstNames[(r >> 8) % 8]);
            w.set(5, std::to_string(r % 120 + 1) + " RUE DE LA PAIX");
            w.set(7, std::to_string(10000 + (r >> 12) % 85000));
            w.set(8, "VILLE " + std::to_string((r >> 20) % 900));
            // ROUTA is 0 for one digit value in ten, 2 for another, and 1 otherwise.
            w.set(9, (r >> 4) % 10 == 0 ? 0 : ((r >> 4) % 10 == 1 ? 2 : 1));
            // TABPRIX runs 0 to 99, the range PRIX holds rows for.
            w.set(10, (r >> 24) % 100);
            w.set(11, 100 + (r >> 30) % 20);
            w.set(12, 1);
            w.set(13, dateText(int((r >> 34) % 1500)));
            // NOABO runs 1..subscribers in record order, the range that ENTETE's NO_CLI is drawn
            // from.
            w.set(14, i + 1);
            w.set(15, 0);
            w.set(16, Origins[(r >> 40) % 10]);
            w.set(17, 100 + (r >> 44) % 30);
            w.set(18, (r >> 48) % 5);
            w.set(21, 0);
            w.set(22, "abonne" + std::to_string(i + 1) + "@exemple.fr");
            // HS is 99 for about a quarter of the records and 1 to 3 otherwise.
            w.set(23, (r >> 52) % 4 == 0 ? 99 : (r >> 52) % 4);
            w.end();
        }
        w.close();
    }
    {
        RawTableWriter w(f + "ABONCPL.DBF", "NOABO:N:6,TIERSPAYE:N:3,NOMLONG:C:32,NOMLONG2:C:32,ORG1:C:3,ORG2:C:3,"
                                            "ORG3:C:3,ORG4:C:3,ORG5:C:3,ORG6:C:3,ORG7:C:3,ORG8:C:3");
        for (std::int32_t i = 0; i < size.subscribers; ++i) {
            // A different offset from the ABONNES loop, so the two tables do not reuse the same
            // bits for one subscriber.
            const std::uint64_t r = mix(std::uint64_t(i) + 7777);
            w.begin();
            w.set(1, i + 1);
            // About one subscriber in twenty gets a paying third party numbered 1 to 50, matching
            // the TIERS2 rows; the others get 0.
            w.set(2, r % 20 == 0 ? long((r >> 8) % 50 + 1) : 0L);
            if (r % 10 == 0)
                w.set(3, "SOCIETE " + std::to_string(i + 1));
            if ((r >> 16) % 8 == 0)
                w.set(5, (r >> 20) % 2 ? "ABO" : "250");
            w.end();
        }
        w.close();
    }
    // Orders are cut into equal runs per deposit: with 300000 orders and 300 deposits, orders
    // 1..1000 fall in deposit 1 and order 1001 starts deposit 2. The floor of 1 keeps depositOf
    // from dividing by zero when there are fewer orders than deposits.
    const std::int32_t perDeposit = std::max(1, size.orders / size.deposits);
    auto depositOf = [&](std::int32_t order) { return (order - 1) / perDeposit + 1; };
    // Deposits cycle through accounts 1 to 3, the rows DESCPT holds; deposit 1 belongs to account
    // 2.
    auto accountOf = [](std::int32_t deposit) { return deposit % 3 + 1; };
    {
        RawTableWriter w(f + "ENTETE.DBF", "NO_CLI:N:6,NO_CDE:N:6,NUM_CHQ:C:7,LIBELLE:C:15,DATE_CDE:D,DATE_DEP:D,"
                                           "DATE_EXP:D,TIERS:N:3,HORSPLAC:C:1,MONTANT:N:10:2,NODEPOT:N:3,NOCOMPTE:N:3");
        for (std::int32_t o = 1; o <= size.orders; ++o) {
            const std::uint64_t r = mix(std::uint64_t(o) + 99);
            const std::int32_t d = depositOf(o);
            w.begin();
            // NO_CLI is a subscriber number from 1 to subscribers, so every header joins to an
            // ABONNES row.
            w.set(1, long(r % std::uint64_t(size.subscribers)) + 1);
            w.set(2, o);
            // About one order in ten has no cheque number.
            if (r % 10 != 0)
                w.set(3, std::to_string(1000000 + (r >> 8) % 8999999));
            w.set(4, Surnames[(r >> 4) % 16]);
            // Dates follow the deposit: ordered on day 5d, deposited two days later and shipped
            // three days later.
            w.set(5, dateText(d * 5));
            // Deposits from deposits − 5 upward keep DATE_DEP and DATE_EXP blank; with 300
            // deposits those are 295 to 300.
            if (d < size.deposits - 5) {
                w.set(6, dateText(d * 5 + 2));
                w.set(7, dateText(d * 5 + 3));
            }
            w.set(8, r % 20 == 0 ? long((r >> 12) % 50 + 1) : 0L);
            w.set(9, (r >> 16) % 15 == 0 ? "O" : "N");
            // An amount between 5.00 and 104.99.
            w.setAmount(10, (long long)((r >> 20) % 10000) + 500);
            w.set(11, d);
            w.set(12, accountOf(d));
            w.end();
        }
        w.close();
    }
    {
        RawTableWriter w(f + "COMMANDE.DBF", "NO_CDE:N:6,REFERE:C:8,NUMERO:C:3,NODEPOT:N:3,NOCOMPTE:N:3");
        for (std::int32_t o = 1; o <= size.orders; ++o) {
            const std::int32_t d = depositOf(o);
            for (int line = 0; line < 2; ++line) {
                // Each order gets two lines with their own draws, seeded from 2o and 2o + 1.
                const std::uint64_t r = mix(std::uint64_t(o) * 2 + std::uint64_t(line));
                w.begin();
                w.set(1, o);
                // The deposit's account and a product 1..60, both inside the range PRODUITS
                // covers.
                w.set(2, referenceOf(accountOf(d), int(r % 60) + 1));
                w.set(3, std::to_string(100 + r % 30));
                w.set(4, d);
                w.set(5, accountOf(d));
                w.end();
            }
        }
        w.close();
    }
    {
        RawTableWriter w(f + "PRODUITS.DBF", "DESCRI:C:24,REFERE:C:8,PRIX:N:8:2,ETQ:C:1,TVA:N:5:2,STATE:C:1");
        // 180 products, each account with products 1..60, so each reference COMMANDE can build
        // exists exactly once. Product p costs 5.00 + p: product 3 costs 8.00.
        for (int account = 1; account <= 3; ++account)
            for (int p = 1; p <= 60; ++p) {
                w.begin();
                w.set(1, "PRODUIT " + std::to_string(p));
                w.set(2, referenceOf(account, p));
                w.setAmount(3, 500 + p * 100);
                w.set(4, p % 3 == 0 ? "O" : "N");
                w.set(5, p % 2 ? "2.10" : "5.50");
                w.set(6, "O");
                w.end();
            }
        w.close();
    }
    {
        RawTableWriter w(f + "DESCPT.DBF",
                         "SOCIETEE:C:32,NOCOMPTE:N:3,DESTINAT:C:32,NODEPOT:N:3,NOREV:N:5,RELANCE:N:1,RANG:N:1");
        for (int account = 1; account <= 3; ++account) {
            w.begin();
            w.set(1, "REVUE " + std::to_string(account));
            w.set(2, account);
            w.set(3, "EDITIONS DU BENCH");
            w.set(4, size.deposits);
            w.set(5, 120);
            w.end();
        }
        w.close();
    }
    {
        RawTableWriter w(f + "TIERS2.DBF", "TADR1:C:32,TADR2:C:32,TADR3:C:32,TADR4:C:32,TADR5:C:5,TADR6:C:26,"
                                           "TNUMERO:N:3");
        // Payers 1..50, the range of TIERSPAYE and TIERS.
        for (int t = 1; t <= 50; ++t) {
            w.begin();
            w.set(1, "PAYEUR " + std::to_string(t));
            w.set(7, t);
            w.end();
        }
        w.close();
    }
    {
        RawTableWriter w(f + "PRIX.DBF", "TABPRIX:N:3,PRIX:N:7:2,NBNUMERO:N:2,PORG:C:3,COMMENTAIR:C:25,"
                                         "PRIXREVUE:N:7:2,TVA:N:5:2,HS:N:2");
        // Price tables 0..99, one for each TABPRIX value ABONNES can hold; table t costs 10.00 + t
        // × 0.50.
        for (int t = 0; t < 100; ++t) {
            w.begin();
            w.set(1, t);
            w.setAmount(2, 1000 + t * 50);
            w.set(3, 10);
            w.set(4, "PUB");
            w.end();
        }
        w.close();
    }
    // Each entry gives a table, an index file and a key expression. NOMCP's key is the postcode
    // followed by the first five characters of ADR02.
    const std::vector<std::tuple<const char*, const char*, const char*>> indexes = {
        {"ABONNES.DBF", "NOM.NDX", "ADR02"},      {"ABONNES.DBF", "NOMCP.NDX", "ADR07 + Left(ADR02,5)"},
        {"ABONNES.DBF", "NUMERO.NDX", "NOABO"},   {"ABONCPL.DBF", "ABONCPL.NDX", "NOABO"},
        {"ENTETE.DBF", "ENUMCDE.NDX", "NO_CDE"},  {"ENTETE.DBF", "ENUMERO.NDX", "NO_CLI"},
        {"COMMANDE.DBF", "CNUMCDE.NDX", "NO_CDE"}, {"PRODUITS.DBF", "REFERE.NDX", "REFERE"},
        {"TIERS2.DBF", "TIERS2.NDX", "TNUMERO"},  {"PRIX.DBF", "TABPRIX.NDX", "TABPRIX"},
        {"DESCPT.DBF", "DESCPT.NDX", "NOCOMPTE"},
    };
    // Each table is opened again through the engine only to build one index, and closed before the
    // next.
    for (const auto& [table, file, expression] : indexes) {
        DbfHandler h(f + table, true, false);
        h.IndexTo(f + file, expression);
        h.Close();
    }
}

} // namespace

std::vector<TableIndexFiles> sqlDossierIndexes()
{
    return {
        {"ABONNES", {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}},
        {"ABONCPL", {"ABONCPL.NDX"}},
        {"ENTETE", {"ENUMCDE.NDX", "ENUMERO.NDX"}},
        {"COMMANDE", {"CNUMCDE.NDX"}},
        {"PRODUITS", {"Refere.NDX"}},
        {"TIERS2", {"TIERS2.NDX"}},
        {"PRIX", {"TabPrix.NDX"}},
        {"DESCPT", {"Descpt.NDX"}},
    };
}

std::string ensureSqlDossier(const DossierSize& size)
{
    // The folder name carries the layout version, the subscriber count and the order count.
    const std::string folder = (fs::path(benchFolder()) / ("SQL_DOSSIER_V" + std::to_string(DossierVersion) + "_" +
                                                           std::to_string(size.subscribers) + "_" +
                                                           std::to_string(size.orders)))
                                   .string();
    // The marker is written only after generate returns. A folder left by an interrupted or failed
    // run therefore has none, and is wiped and rebuilt below.
    if (fs::exists(folder + "/COMPLETE"))
        return folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    generate(folder, size);
    // If the marker cannot be created, the folder is still returned, but the next call rebuilds
    // it.
    std::FILE* mark = std::fopen((folder + "/COMPLETE").c_str(), "w");
    if (mark)
        std::fclose(mark);
    return folder;
}

std::string ensureNativeCopy(const std::string& dossier)
{
    const std::string path = dossier + "/native.sqlite";
    if (fs::exists(path))
        return path;
    // The copy is built under a .part name and renamed at the end, so native.sqlite exists only
    // once complete. A .part left by an earlier failure is removed first.
    const std::string building = path + ".part";
    fs::remove(building);
    // Rows are read through the SQL layer over the dossier folder, so the copy holds values as
    // that layer presents them.
    sql::SqlConnection connection;
    connection.SetFolder(dossier);
    sqlite3* native = nullptr;
    if (sqlite3_open(building.c_str(), &native) != SQLITE_OK)
        throw std::runtime_error("bench: cannot create " + building);
    auto exec = [&](const std::string& statement) {
        char* error = nullptr;
        if (sqlite3_exec(native, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("bench: " + message);
        }
    };
    // No journal, no syncing and a single transaction keep the bulk load from flushing per row. A
    // crash leaves only the .part file, which the next call discards.
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    // Each table with the declared types the SQL layer gives its fields, so
    // that comparisons follow the same affinities; rows copied as read.
    for (const char* table : {"ABONNES", "ABONCPL", "ENTETE", "COMMANDE", "PRODUITS", "DESCPT", "TIERS2", "PRIX"}) {
        sql::Statement rows = connection.Prepare(std::string("SELECT * FROM ") + table);
        sqlite3_stmt* from = rows.get();
        const int columns = sqlite3_column_count(from);
        // Column names and declared types come from the source statement, so CREATE TABLE mirrors
        // them and INSERT gets one placeholder per column.
        std::string create = std::string("CREATE TABLE ") + table + "(";
        std::string insert = std::string("INSERT INTO ") + table + " VALUES(";
        for (int c = 0; c < columns; ++c) {
            create += std::string(c ? ", " : "") + sqlite3_column_name(from, c) + " " + sqlite3_column_decltype(from, c);
            insert += c ? ", ?" : "?";
        }
        exec(create + ")");
        sqlite3_stmt* to = nullptr;
        if (sqlite3_prepare_v2(native, (insert + ")").c_str(), -1, &to, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("bench: ") + sqlite3_errmsg(native));
        while (connection.Step(from)) {
            for (int c = 0; c < columns; ++c)
                sqlite3_bind_value(to, c + 1, sqlite3_column_value(from, c));
            sqlite3_step(to);
            sqlite3_reset(to);
        }
        sqlite3_finalize(to);
    }
    // Indexes are created after the rows are loaded, one for each dossier index key. NOMCP covers
    // all of ADR02, where the index file keys on its first five characters.
    for (const char* index : {"NOM ON ABONNES(ADR02)", "NOMCP ON ABONNES(ADR07, ADR02)", "NUMERO ON ABONNES(NOABO)",
                              "ABONCPL ON ABONCPL(NOABO)", "ENUMCDE ON ENTETE(NO_CDE)", "ENUMERO ON ENTETE(NO_CLI)",
                              "CNUMCDE ON COMMANDE(NO_CDE)", "REFERE ON PRODUITS(REFERE)", "TIERS2 ON TIERS2(TNUMERO)",
                              "TABPRIX ON PRIX(TABPRIX)", "DESCPT ON DESCPT(NOCOMPTE)"})
        exec(std::string("CREATE INDEX I_") + index);
    exec("COMMIT");
    sqlite3_close(native);
    // The database is closed before the rename, so the final name only ever appears on a finished
    // file.
    fs::rename(building, path);
    return path;
}

} // namespace korbal::bench
