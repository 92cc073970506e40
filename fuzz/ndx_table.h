// The table the index fuzz target opens its inputs against. The target and
// the program writing its seed indexes both make it from here, so that a
// seed is a valid index of the very records the target has.
//
// The first records are the awkward ones (equal keys, blank fields, a
// deleted record, prefixes of other keys, bytes above 0x7F, the widest
// values); the rest are ordinary subscribers, enough for indexes three
// levels deep on 15-byte and on numeric keys (more than 21 * 21 and 25 * 25
// keys), and few enough that a rebuild stays fast.

#pragma once

#include "storage/codepage.h"
#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korbal::fuzz {

inline constexpr std::string_view NdxTableFields = "NOM:C:15,NOABO:N:9,NE:D";
inline constexpr std::int32_t NdxTableRecords = 700;
//! Records 1 to this one are the awkward ones; the small seed indexes hold
//! only them.
inline constexpr std::int32_t NdxAwkwardRecords = 40;

struct NdxRow {
    const char* nom; // UTF-8
    const char* noabo; // as typed; nullptr: a blank field
    const char* ne; // YYYYMMDD, "" for no date
    bool deleted;
};

inline constexpr std::array<NdxRow, NdxAwkwardRecords> NdxAwkwardRows = {{
    {"DUPONT", "101", "20240131", false},
    {"MARTIN", "102", "20240229", false},
    {"DUPONT", "103", "19991231", false},
    {"", nullptr, "", false},
    {"DURAND", "105", "20000101", false},
    {"DUPONT", "106", "20240131", true},
    {"NOËL", "107", "19700101", false},
    {"du pont", "108", "20240131", false},
    {"DUPONTEL", "109", "20250615", false},
    {"ZZZZZZZZZZZZZZZ", "999999999", "99991231", false},
    {"A", "-5", "00010101", false},
    {" LEADING", "0", "20240131", false},
    {"MARTIN", "-12345678", "", false},
    {"DUPONT", "101", "20240131", false},
    {"ÉLISE", "115", "20240301", false},
    {"MARTINEZ", "116", "20240302", false},
    {"MART", "117", "20240229", false},
    {"0123", "0123", "20240131", false},
    {"~~~", "119", "19000101", false},
    {"A B", "120", "20240131", false},
    {"MARTIN", "102", "20240229", false},
    {"", "0", "20240131", false},
    {"ÇA", "123", "", false},
    {"DUPONT", "124", "20240131", false},
    {"D", "125", "19991231", false},
    {"DUPONT  X", "126", "20000229", false},
    {"ZZZ", "127", "20240131", false},
    {"MARTIN", "-0", "20240229", false},
    {"B", "129", "20240131", false},
    {"DURAND", "105", "20000101", false},
    {"AA", "131", "20240131", false},
    {"DUPONT", "132", "", false},
    {"ÿ", "133", "20240131", false},
    {"MARTIN", "134", "20240229", false},
    {"C", "135", "20240131", false},
    {"DUPON", "136", "20240131", false},
    {"MARTIN", "137", "20240229", false},
    {"E", "138", "20240131", false},
    {"DUPONT", "139", "20240131", false},
    {"Z", "140", "20240131", false},
}};

//! Creates the table at `path` (replacing any file there).
inline void writeNdxTable(const std::string& path)
{
    DbfTableFile::Create(path, DbfTableFile::ParseFieldList(NdxTableFields));
    const CodePage& page = CodePage::get();
    DbfHandler t(path, true, false);
    for (const NdxRow& row : NdxAwkwardRows) {
        t.Blank();
        t.StringPut("NOM", page.fromUtf8(row.nom));
        if (row.noabo)
            t.StringPut("NOABO", row.noabo);
        else
            t.FieldPut("NOABO", "");
        t.StringPut("NE", row.ne);
        t.AppendRec();
        if (row.deleted)
            t.DeleteRec();
    }
    static constexpr std::array<std::string_view, 12> surnames = {
        "BERNARD", "THOMAS", "PETIT", "ROBERT", "RICHARD", "DURAND",
        "DUBOIS",  "MOREAU", "LAURENT", "SIMON", "MICHEL", "LEFEBVRE"};
    const std::int32_t firstDay = dbfdate::toJulian(1990, 1, 1);
    for (std::int32_t n = NdxAwkwardRecords + 1; n <= NdxTableRecords; ++n) {
        t.Blank();
        std::string nom = n % 50 == 0 ? std::string("DUPONT")
                                      : std::string(surnames[std::size_t(n) % surnames.size()]) + " " + std::to_string(n);
        t.StringPut("NOM", nom);
        t.StringPut("NOABO", std::to_string(n % 300));
        if (n % 97 != 0)
            t.StringPut("NE", dbfdate::formatYmd(firstDay + (n * 37) % 12000).value_or(""));
        t.AppendRec();
    }
}

} // namespace korbal::fuzz
