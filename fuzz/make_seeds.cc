// Writes the seed tables of the table-opening fuzzer into the folder given
// as the only argument: small valid tables of each kind the engine reads.

#include "storage/codepage.h"
#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korbal;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file into bytes; a file that cannot be opened gives an empty vector.
Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stores the low 16 bits of v little-endian, low byte first: 0x0228 becomes 0x28 at `at`, then
// 0x02.
void putU16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Stores v as four little-endian bytes, lowest first.
void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Rows given as text per field, in the program's UTF-8.
void fill(const fs::path& path, const std::vector<std::vector<std::string>>& rows, const std::vector<int>& deleted = {})
{
    const CodePage& page = CodePage::get();
    DbfHandler table(path.string(), true, false);
    // Each row starts blank and its strings go into fields 1, 2, … in order, converted from UTF-8
    // to the table's code page; fields past the row's last string stay blank.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        table.Blank();
        for (std::size_t f = 0; f < rows[r].size(); ++f)
            table.StringPutN(int(f + 1), page.fromUtf8(rows[r][f]));
        table.AppendRec();
        // `deleted` holds 0-based row indexes, and DeleteRec marks the record just appended: {3}
        // deletes the fourth row.
        for (int d : deleted)
            if (d == int(r))
                table.DeleteRec();
    }
}

fs::path table(const fs::path& dir, const std::string& name, const std::string& fields,
               const std::vector<std::vector<std::string>>& rows, const std::vector<int>& deleted = {})
{
    const fs::path path = dir / name;
    // The field list is parsed into descriptors and the empty table is created before `fill` opens
    // it.
    DbfTableFile::Create(path.string(), DbfTableFile::ParseFieldList(fields));
    fill(path, rows, deleted);
    return path;
}

// A version 0x30 table (binary integer, currency, double and date-time
// fields, the 263-byte backlink after the terminator), built byte by byte
// since the engine creates none.
void visualTable(const fs::path& path)
{
    struct F {
        const char* name;
        char type;
        std::uint8_t width, decimals;
    };
    const std::vector<F> fields = {{"ID", 'I', 4, 0},   {"PRICE", 'Y', 8, 4}, {"RATIO", 'B', 8, 2}, {"NAME", 'C', 12, 0},
                                   {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},    {"STAMP", 'T', 8, 0}, {"QTY", 'N', 6, 1}};
    // Starts at 1 for the deletion flag byte; the widths add 55, so each record is 56 bytes.
    int recLen = 1;
    for (const F& f : fields)
        recLen += f.width;
    // 32-byte header, one 32-byte descriptor per field, the 0x0D, then 263 zero bytes: 32 + 256 +
    // 1 + 263 = 552.
    const int headLen = 32 + 32 * int(fields.size()) + 1 + 263;
    const std::uint32_t records = 3;

    Bytes b(std::size_t(headLen), 0);
    b[0] = 0x30;
    // Bytes 1 to 3 are the header's last-update date fields.
    b[1] = 124;
    b[2] = 5;
    b[3] = 17;
    // Record count at 4, header length at 8 and record length at 10, all little-endian as the dBF
    // header lays them out.
    putU32(b, 4, records);
    putU16(b, 8, std::uint32_t(headLen));
    putU16(b, 10, std::uint32_t(recLen));
    b[29] = 0x03;
    // Each descriptor is 32 bytes at 32 + 32·i: name from byte 0, type at 11, field offset at 12,
    // width at 16, decimals at 17; PRICE's descriptor starts at 64 with offset 5.
    int offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t d = 32 + 32 * i;
        for (std::size_t k = 0; fields[i].name[k]; ++k)
            b[d + k] = std::uint8_t(fields[i].name[k]);
        b[d + 11] = std::uint8_t(fields[i].type);
        putU32(b, d + 12, std::uint32_t(offset));
        b[d + 16] = fields[i].width;
        b[d + 17] = fields[i].decimals;
        offset += fields[i].width;
    }
    // The terminator sits at 288; the 263 bytes after it stay zero.
    b[32 + 32 * fields.size()] = 0x0D;

    for (std::uint32_t r = 0; r < records; ++r) {
        Bytes rec(std::size_t(recLen), ' ');
        // Record 1 carries the '*' deletion flag.
        rec[0] = r == 1 ? '*' : ' ';
        std::size_t at = 1;
        Bytes tmp(8, 0);
        // Gives 7, -993 and -1993, stored as two's complement.
        putU32(tmp, 0, std::uint32_t(-int(r) * 1000 + 7)); // ID
        std::copy(tmp.begin(), tmp.begin() + 4, rec.begin() + long(at));
        at += 4;
        // An 8-byte integer scaled by 10^4: record 0 stores 123456789, read as 12345.6789.
        const std::int64_t cents = 123456789 * std::int64_t(r + 1); // PRICE, 4 implied decimals
        for (std::size_t i = 0; i < 8; ++i)
            rec[at + i] = std::uint8_t(std::uint64_t(cents) >> (8 * i));
        at += 8;
        // Gives -1.5, -1.25 and -1.0, copied in the machine's byte order.
        const double ratio = 0.25 * double(r) - 1.5; // RATIO
        std::memcpy(rec.data() + at, &ratio, 8);
        at += 8;
        // Record 2 puts a non-ASCII name through the code page; every name is left-aligned in the
        // 12 space-filled bytes.
        const std::string name = r == 2 ? "Gaël" : "Item " + std::to_string(r);
        const std::string oem = CodePage::get().fromUtf8(name);
        std::copy(oem.begin(), oem.end(), rec.begin() + long(at));
        at += 12;
        // Record 1 holds an all-blank date.
        const std::string born = r == 0 ? "19991231" : r == 1 ? "        " : "20240229";
        std::copy(born.begin(), born.end(), rec.begin() + long(at));
        at += 8;
        // One valid logical in each case plus the '?' value.
        rec[at++] = r == 0 ? 'T' : r == 1 ? '?' : 'f';
        putU32(tmp, 0, std::uint32_t(dbfdate::toJulian(2024, 5, 17))); // STAMP: day, then milliseconds
        // The second half is milliseconds since midnight: 43200000 = 12 × 3600 × 1000, midday.
        putU32(tmp, 4, 43200000);
        std::copy(tmp.begin(), tmp.end(), rec.begin() + long(at));
        at += 8;
        // Right-aligned in the 6-byte field with one decimal.
        const std::string qty = r == 2 ? "  -3.5" : "  12.0";
        std::copy(qty.begin(), qty.end(), rec.begin() + long(at));
        b.insert(b.end(), rec.begin(), rec.end());
    }
    // The 0x1A end-of-file mark follows the last record.
    b.push_back(0x1A);
    writeBytes(path, b);
}

// The same table without the 0x0D after the descriptors: the header length
// ends with the last descriptor.
void withoutTerminator(const fs::path& from, const fs::path& to)
{
    Bytes b = readBytes(from);
    // The byte removed is the last one before the first record, at header length − 1; the records
    // move down one byte and the stored header length shrinks by one to match.
    const std::size_t headLen = std::size_t(b[8] | (b[9] << 8));
    b.erase(b.begin() + long(headLen - 1));
    putU16(b, 8, std::uint32_t(headLen - 1));
    writeBytes(to, b);
}

// Only the version byte changes; the fields and records stay as written.
void withVersion(const fs::path& from, const fs::path& to, std::uint8_t version)
{
    Bytes b = readBytes(from);
    b[0] = version;
    writeBytes(to, b);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        fs::create_directories(dir);
        // Accented names, an empty date, a date in another layout, 'Y' and 'N' logicals, an amount
        // filling its whole width and a deleted fourth row.
        const fs::path subscribers = table(
            dir, "subscribers.dbf",
            "NOABO:N:7,NOM:C:32,PRENOM:C:20,ADR02:C:32,CP:C:5,VILLE:C:26,TABPRIX:N:2,DATEMAJ:D,ACTIF:L,MONTANT:N:10:2",
            {
                {"1", "LEFÈVRE", "Hélène", "12 rue des Écoles", "25000", "BESANÇON", "3", "20240131", "T", "45.50"},
                {"2", "MARTIN", "Paul", "3 avenue Foch", "75016", "PARIS", "12", "", "F", "-12.25"},
                {"3", "NOËL", "Loïc", "", "45000", "ORLÉANS", "0", "29/02/2000", "Y", "0"},
                {"4", "ÇELIK", "Anaïs", "Bâtiment C", "30000", "NÎMES", "7", "19991231", "N", "9999999.99"},
                {"5", "DUBOIS", "Zoé", "place du Marché", "69001", "LYON", "1", "20000101", "T", "1.05"},
            },
            {3});
        withVersion(subscribers, dir / "version04.dbf", 0x04);

        // Character fields wider than 255 bytes, one of them holding a 294-character value.
        table(dir, "wide_text.dbf", "NOTE:C:300,CODE:C:1,QTY:N:5,LONGER:C:700",
              {
                  {std::string(290, 'x') + " fin", "A", "42", "début " + std::string(600, '-') + " fin"},
                  {"", "B", "-1", ""},
              });

        const fs::path memo = table(dir, "memo.dbf", "NAME:C:10,NOTES:M,SEEN:D",
                                    {{"Jérôme", "         1", "20230615"}, {"Inès", "", ""}});
        withVersion(memo, dir / "version8b.dbf", 0x8B);
        withVersion(memo, dir / "versionf5.dbf", 0xF5);

        // Its second row is deleted; the handler's scope ends before the next table is made.
        const fs::path scrambled = table(dir, "scrambled.dbf", "NOM:C:20,MONTANT:N:8:2,DATEMAJ:D,ACTIF:L",
                                         {{"FABRE", "12.50", "20240101", "T"}, {"MÉNARD", "-3", "", "F"}},
                                         {1});
        {
            DbfHandler t(scrambled.string(), true, false);
            t.SetPassword("", "tovka");
        }

        // A table with fields but no records.
        DbfTableFile::Create((dir / "empty.dbf").string(), DbfTableFile::ParseFieldList("NOM:C:20,NOABO:N:7"));

        visualTable(dir / "visual.dbf");
        withoutTerminator(dir / "empty.dbf", dir / "noterminator_empty.dbf");
        withoutTerminator(subscribers, dir / "noterminator.dbf");

        // Memo files are not inputs.
        for (const auto& entry : fs::directory_iterator(dir)) {
            // Both letter cases are matched, so each table with a memo field is left without its
            // memo file.
            const std::string ext = entry.path().extension().string();
            if (ext == ".DBT" || ext == ".dbt" || ext == ".FPT" || ext == ".fpt")
                fs::remove(entry.path());
        }
    } catch (const std::exception& e) {
        // Any error while building reports and exits with 1; a wrong argument count exits with 2.
        std::fprintf(stderr, "seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
