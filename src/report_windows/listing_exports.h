#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korbal {
class TDbfTable;
}

namespace korbal::report_windows {

//! What the listing's file outputs read: the subscriber component, open on
//! its filter and order, and the detail components of its price code row,
//! complement and paying third party (their tables). The subscribers are
//! read one at a time from the first on; each one's details are found by
//! their keys (TABPRIX, NOABO, then the complement's TIERSPAYE) in an index
//! of those keys made once per output, the first record of a key as the
//! detail's index gives it. A detail without record gives empty values, and
//! a subscriber without complement has no payer. Memory: the key index
//! (16 bytes a detail record), the price rows and payers, one subscriber.
struct ListingSources {
    TDbfTable& subscribers;
    TDbfTable& prices;
    TDbfTable& complements;
    TDbfTable& payers;
};

//! The column names of the full outputs ("Fichier Texte", "Fichier
//! Excel"), in order: 23 of the subscriber, 8 of his price code row, 12 of
//! his complement, 7 of its paying third party.
const std::vector<std::string>& listingColumns();
//! The column names of the reminder outputs ("Fichier Relance Doc",
//! "Fichier Relance Excel"), in order.
const std::vector<std::string>& reminderColumns();

//! The text outputs: a header line of the column names, then one line per
//! subscriber, values separated by ";", lines ended by CR LF, in
//! Windows-1252. Values are the fields' texts as stored (character fields
//! without trailing blanks, numbers and dates without blanks). Each
//! returns how many characters Windows-1252 could not hold (written "?").
//! `file` is created or emptied and flushed to the disk; on failure it is
//! removed and the error goes on.
std::size_t writeListingText(ListingSources& sources, const std::filesystem::path& file);
std::size_t writeReminderText(ListingSources& sources, const std::filesystem::path& file);

//! The table outputs: `file` becomes a copy of `templateFile` (an empty
//! dBase table with one field per column name) with one record per
//! subscriber, every value written as text. A column the template lacks
//! stops the output before any record (KorbalError naming it); on any
//! failure `file` is removed.
void writeListingTable(ListingSources& sources, const std::filesystem::path& templateFile,
                       const std::filesystem::path& file);
void writeReminderTable(ListingSources& sources, const std::filesystem::path& templateFile,
                        const std::filesystem::path& file);

namespace listingexporttext {
inline constexpr std::string_view MissingSourceField = "La table %s n'a pas de champ %s : l'export n'est pas fait";
inline constexpr std::string_view MissingColumn =
    "Le modèle %s n'a pas de champ %s : l'export n'est pas fait";
inline constexpr std::string_view CannotCopy = "Impossible de copier le modèle %s vers %s : %s";
} // namespace listingexporttext

} // namespace korbal::report_windows
