#include "dossier_fixture.h"

#include "storage/dbf_handler.h"

#include <filesystem>

namespace korbal::test {

void buildIndex(const std::string& table, const std::string& file, const std::string& expression)
{
    DbfHandler handler(table, true, false);
    handler.IndexTo(file, expression);
    handler.Close();
}

std::vector<TableIndexFiles> dossierIndexes()
{
    return {
        {"ABONNES", {"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}},
        {"ABONCPL", {"ABONCPL.NDX"}},
        {"ENTETE", {"ENUMCDE.NDX", "ENUMERO.NDX"}},
        {"COMMANDE", {"CNUMCDE.NDX"}},
        {"PRODUITS", {"REFERE.NDX"}},
        {"TIERS2", {"TIERS2.NDX"}},
        {"PRIX", {"TABPRIX.NDX"}},
        {"DESCPT", {"DESCPT.NDX"}},
    };
}

void buildDossierIndexes(const std::string& folder)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> builds = {
        {"ABONNES.DBF", "NOM.NDX", "ADR02"},       {"ABONNES.DBF", "NUMERO.NDX", "NOABO"},
        {"ABONNES.DBF", "NOMCP.NDX", "ADR07 + Left(ADR02,5)"},
        {"ABONCPL.DBF", "ABONCPL.NDX", "NOABO"},   {"ENTETE.DBF", "ENUMCDE.NDX", "NO_CDE"},
        {"ENTETE.DBF", "ENUMERO.NDX", "NO_CLI"},   {"COMMANDE.DBF", "CNUMCDE.NDX", "NO_CDE"},
        {"PRODUITS.DBF", "REFERE.NDX", "REFERE"},  {"TIERS2.DBF", "TIERS2.NDX", "TNUMERO"},
        {"PRIX.DBF", "TABPRIX.NDX", "TABPRIX"},    {"DESCPT.DBF", "DESCPT.NDX", "NOCOMPTE"},
    };
    for (const auto& [table, file, expression] : builds)
        if (std::filesystem::exists(folder + "/" + table))
            buildIndex(folder + "/" + table, folder + "/" + file, expression);
}

std::vector<std::string> rowsOf(DataSet& data, const std::vector<std::string>& fields)
{
    std::vector<std::string> out;
    for (data.First(); !data.Eof(); data.Next()) {
        std::string row;
        for (const std::string& f : fields) {
            if (!row.empty())
                row += "|";
            row += f + "=" + data.FieldByName(f).AsString();
        }
        out.push_back(row);
    }
    return out;
}

} // namespace korbal::test
