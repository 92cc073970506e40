#include "dossier_builder.h"

#include "model/catalogue.h"
#include "storage/dbf_handler.h"

#include <stdexcept>

namespace korbal::test {

DossierBuilder::DossierBuilder() : m_folder(m_dir.path().string())
{
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, m_folder);
    buildIndexes();
}

void DossierBuilder::add(const std::string& table, const Values& values, bool deleted)
{
    DbfHandler t(file(table), true, false);
    t.Blank();
    for (const auto& [field, value] : values) {
        const int n = t.FieldNumber(field);
        if (n <= 0)
            throw std::runtime_error("no field " + field + " in " + table);
        if (t.FieldType(n) == 'N')
            t.NumberPutN(n, std::stod(value));
        else
            t.StringPutN(n, value);
    }
    t.AppendRec();
    if (deleted)
        t.DeleteRec();
    t.HdrWrite(true);
}

void DossierBuilder::buildIndexes()
{
    for (const model::TableDef* table : model::dossierTables())
        model::buildIndexes(*table, m_folder);
}

std::vector<std::string> DossierBuilder::rows(const std::string& table, const std::vector<std::string>& fields) const
{
    DbfHandler t(file(table), false, true);
    t.SetUseDeletedRec(true);
    std::vector<std::string> out;
    for (std::int32_t n = 1; n <= t.NumRecs(); ++n) {
        t.GetRec(n);
        std::string row = t.IsDeletedFlag() ? "*" : "";
        for (const std::string& field : fields) {
            if (&field != &fields.front())
                row += "|";
            std::string value = t.FieldGet(field);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(' ') + 1);
            row += field + "=" + value;
        }
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> DossierBuilder::snapshot() const
{
    std::vector<std::string> out;
    for (const char* table : {"ABONNES.DBF", "ABONARC.DBF", "ABONCPL.DBF", "ACPLARC.DBF", "MAJ.DBF", "PRIX.DBF",
                              "DESCPT.DBF"}) {
        DbfHandler t(file(table), false, true);
        out.push_back(std::string(table) + " " + std::to_string(t.NumRecs()));
        for (std::int32_t n = 1; n <= t.NumRecs(); ++n)
            out.push_back(storedRecord(file(table), n));
    }
    return out;
}

void fillIssueCloseDossier(DossierBuilder& d)
{
    // Subscribers: 2 and 4 deleted by the operator; 4521 the highest.
    d.add("ABONNES.DBF", {{"NOABO", "1"}, {"ADR02", "DUPONT"}, {"TABPRIX", "20"}, {"ORIGINE", "PUB"}});
    d.add("ABONNES.DBF", {{"NOABO", "2"}, {"ADR02", "MARTIN"}, {"TABPRIX", "30"}, {"ORIGINE", "PUB"}}, true);
    d.add("ABONNES.DBF", {{"NOABO", "3"}, {"ADR02", "DURAND"}, {"TABPRIX", "21"}, {"TABPRIX2", "55"}});
    d.add("ABONNES.DBF", {{"NOABO", "4"}, {"ADR02", "BERNARD"}, {"TABPRIX", "30"}, {"ORIGINE", "ANN"}}, true);
    d.add("ABONNES.DBF", {{"NOABO", "4521"}, {"ADR02", "PETIT"}, {"TABPRIX", "20"}, {"TABPRIX1", "21"}});
    // Archives already holding a record each.
    d.add("ABONARC.DBF", {{"NOABO", "70"}, {"ADR02", "ANCIEN"}, {"ORIGINE", "CTL"}});
    d.add("ACPLARC.DBF", {{"NOABO", "50"}, {"NOMLONG", "ANCIEN COMPLEMENT"}});
    // Complements: 2 loses its subscriber, 99 never had one, 3 deleted.
    d.add("ABONCPL.DBF", {{"NOABO", "1"}, {"NOMLONG", "DUPONT JEAN"}});
    d.add("ABONCPL.DBF", {{"NOABO", "2"}, {"NOMLONG", "MARTIN PAUL"}});
    d.add("ABONCPL.DBF", {{"NOABO", "99"}, {"NOMLONG", "SANS ABONNE"}});
    d.add("ABONCPL.DBF", {{"NOABO", "3"}, {"NOMLONG", "DURAND ANNE"}}, true);
    d.add("ABONCPL.DBF", {{"NOABO", "4521"}, {"NOMLONG", "PETIT LEA"}});
    // Price codes: 90 (first, unused), 20, 55 (only TABPRIX2), 91 (unused),
    // 30 (used by deleted subscribers only), 21 (only TABPRIX1 of 4521 and
    // TABPRIX of 3).
    for (const char* code : {"90", "20", "55", "91", "30", "21"})
        d.add("PRIX.DBF", {{"TABPRIX", code}, {"NBNUMERO", "10"}});
    d.add("MAJ.DBF", {{"NOABO", "1"}});
    d.add("MAJ.DBF", {{"NOABO", "4521"}});
    d.add("DESCPT.DBF", {{"SOCIETEE", "SECOND"}, {"NOCOMPTE", "2"}, {"NOREV", "999"}, {"NOFINMOI", "7"}});
    d.add("DESCPT.DBF", {{"SOCIETEE", "PREMIER"}, {"NOCOMPTE", "1"}, {"NOREV", "120"}, {"NOFINMOI", "7"}});
    d.buildIndexes();
}

} // namespace korbal::test
