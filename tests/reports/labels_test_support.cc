/*
 * Seeds a demo dossier with accounts, products, subscribers, one complement, order headers and
 * order lines for label tests, and reads back each order's dispatch date. A file-local helper
 * opens one dossier table with its index files attached, appends each row field by field, posts
 * it, and closes the table. labelDossier calls that helper table by table and returns the dossier
 * path. dispatchDates opens ENTETE.DBF with no index files set and maps each NO_CDE to its
 * DATE_EXP text.
 */
#include "labels_test_support.h"

#include "entry/entry_fixture.h"
#include "model/catalogue.h"
#include "storage/dbf_date.h"
#include "storage/dbf_table.h"

#include <utility>
#include <vector>

namespace korbal::test {

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::pair<const char*, std::string>>;

// Appends through a component that keeps the dossier's index files.
void append(const fs::path& dossier, const char* file, const std::vector<Row>& rows)
{
    const model::TableDef& def = model::tableDef(file);
    TDbfTable t;
    t.SetDatabaseName(dossier.string());
    t.SetTableName(def.file);
    std::vector<std::string> indexes;
    // Index definitions flagged windowIndex are left out. Only the remaining index files are
    // handed to the table, so those are the ones kept up to date by the appends.
    for (const model::IndexDef& index : def.indexes)
        if (!index.windowIndex)
            indexes.push_back(index.file);
    t.SetIndexFiles(indexes);
    t.Open();
    for (const Row& row : rows) {
        t.Append();
        for (const auto& [field, value] : row) {
            // The name prefix picks the setter, so DATE_DEP "20261201" and DATE_EXP are parsed as
            // YYYYMMDD dates. Every other field, prices included, is stored through SetAsString.
            if (std::string_view(field).starts_with("DATE"))
                t.FieldByName(field).SetAsDate(*dbfdate::parseYmd(value));
            else
                t.FieldByName(field).SetAsString(value);
        }
        // Each row is posted before the next Append starts a new record. Fields a row does not
        // name are left as Append created them.
        t.Post();
    }
    t.Close();
}

} // namespace

fs::path labelDossier()
{
    const fs::path dossier = DemoInstallation::get().newDossier(true);
    append(dossier, "DESCPT.DBF",
           {{{"NOCOMPTE", "1"}, {"NODEPOT", "5"}, {"SOCIETEE", "LA REVUE DU JARDIN"}},
            {{"NOCOMPTE", "2"}, {"NODEPOT", "5"}, {"SOCIETEE", "AU NUMERO"}}});
    append(dossier, "PRODUITS.DBF",
           {{{"REFERE", "00010001"}, {"DESCRI", "REVUE DES JARDINS"}, {"ETQ", "O"}, {"PRIX", "30"}},
            {{"REFERE", "00010002"}, {"DESCRI", "FRAIS DE PORT"}, {"ETQ", "N"}, {"PRIX", "5"}},
            {{"REFERE", "00010003"}, {"DESCRI", "HORS SERIE POTAGER"}, {"ETQ", "O"}, {"PRIX", "12"}}});
    append(dossier, "ABONNES.DBF",
           {{{"NOABO", "1"}, {"ADR01", "MME"}, {"ADR02", "DURAND"}, {"ADR03", "ANNE"}, {"ADR04", "BAT C"},
             {"ADR05", "3 RUE DES LILAS"}, {"ADR07", "75001"}, {"ADR08", "PARIS"}},
            {{"NOABO", "2"}, {"ADR01", "M"}, {"ADR02", "MARTIN"}, {"ADR03", "PAUL"}, {"ADR05", "8 AVENUE FOCH"},
             {"ADR07", "13002"}, {"ADR08", "MARSEILLE"}},
            {{"NOABO", "3"}, {"ADR01", "MLLE"}, {"ADR02", "PETIT"}, {"ADR07", "69001"}, {"ADR08", "LYON"}},
            {{"NOABO", "4"}, {"ADR01", "M"}, {"ADR02", "BERNARD"}, {"ADR07", "33000"}, {"ADR08", "BORDEAUX"}}});
    append(dossier, "ABONCPL.DBF", {{{"NOABO", "1"}, {"NOMLONG", "JARDINS DE FRANCE SARL"}}});
    auto order = [](const char* number, const char* client, const char* compte, const char* depot,
                    const char* amount, const char* deposited) {
        return Row{{"NO_CDE", number},   {"NO_CLI", client},     {"NOCOMPTE", compte}, {"NODEPOT", depot},
                   {"MONTANT", amount}, {"DATE_DEP", deposited}, {"HORSPLAC", "N"},    {"NUM_CHQ", "1234567"}};
    };
    std::vector<Row> orders = {order("1", "1", "1", "5", "45.5", "20261201"), order("2", "2", "1", "5", "12", "20261115"),
                               order("3", "1", "1", "5", "30", "20261120"), order("4", "3", "1", "4", "99", "20261101"),
                               order("5", "4", "2", "5", "5", "20261130")};
    // orders[2] is order 3, so it alone gets a DATE_EXP. The other orders carry no dispatch date.
    orders[2].push_back({"DATE_EXP", "20260102"});
    append(dossier, "ENTETE.DBF", orders);
    auto line = [](const char* number, const char* refere, const char* issue, const char* compte, const char* depot) {
        // Every line repeats its order's account and deposit. Order 4's line is on deposit 4 and
        // order 5's on account 2, matching their headers.
        return Row{{"NO_CDE", number}, {"REFERE", refere}, {"NUMERO", issue}, {"NOCOMPTE", compte}, {"NODEPOT", depot}};
    };
    append(dossier, "COMMANDE.DBF",
           {line("1", "00010001", "12", "1", "5"), line("1", "00010002", "1", "1", "5"),
            line("2", "00010001", "12", "1", "5"), line("2", "00010003", "HS1", "1", "5"),
            line("3", "00010001", "11", "1", "5"), line("4", "00010001", "12", "1", "4"),
            line("5", "00010001", "12", "2", "5")});
    return dossier;
}

std::map<std::string, std::string> dispatchDates(const fs::path& dossier)
{
    TDbfTable t;
    t.SetDatabaseName(dossier.string());
    t.SetTableName("ENTETE.DBF");
    t.Open();
    std::map<std::string, std::string> dates;
    // Map keys are sorted as text, so the result's order does not depend on the table's record
    // order. A repeated NO_CDE would keep only its last row.
    for (t.First(); !t.Eof(); t.Next())
        dates[t.FieldByName("NO_CDE").AsString()] = dbfdate::formatYmd(t.FieldByName("DATE_EXP").AsDate()).value_or("");
    t.Close();
    return dates;
}

} // namespace korbal::test
