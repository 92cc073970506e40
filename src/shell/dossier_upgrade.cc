#include "shell/dossier_upgrade.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <filesystem>
#include <set>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TransferMessage = "Transfert de la base Tiers Vers Tiers2";
constexpr std::string_view RebuildStep = "Reconstruction des index";
//! The journal's deleted records are carried across a layout change with
//! this number in NUMTD.
constexpr std::int64_t DeletedJournalMark = 999999;

fs::path dossierFile(const std::string& folder, std::string_view file)
{
    return paths::resolve(folder + "/" + std::string(file));
}

} // namespace

// The fields added when missing, in the order they are checked.
const DossierUpgrade::FieldCheck DossierUpgrade::Checks[12] = {
    {"ABONNES.DBF", "EMAIL", "ALTER TABLE \"ABONNES.DBF\" ADD EMAIL CHAR(50)", "Modification de la base ABONNES"},
    {"ABONARC.DBF", "EMAIL", "ALTER TABLE \"ABONARC.DBF\" ADD EMAIL CHAR(50)", "Modification de la base ABONARC"},
    {"MAJ.DBF", "EMAIL", "ALTER TABLE \"MAJ.DBF\" ADD EMAIL CHAR(50)", "Modification de la base MAJ"},
    {"DESCPT.DBF", "POIDS", "ALTER TABLE \"DESCPT.DBF\" ADD POIDS NUMERIC(4,0)", "Modification de la base DESCPT"},
    {"DESCPT.DBF", "RELANCE", "ALTER TABLE \"DESCPT.DBF\" ADD RELANCE NUMERIC(1,0)",
     "Modification de la base DESCPT"},
    {"DESCPT.DBF", "RANG", "ALTER TABLE \"DESCPT.DBF\" ADD RANG NUMERIC(1,0)", "Modification de la base DESCPT"},
    {"DESCPT.DBF", "NOFINMOI", "ALTER TABLE \"DESCPT.DBF\" ADD NOFINMOI NUMERIC(5,0)",
     "Modification de la base DESCPT"},
    {"PRODUITS.DBF", "STATE", "ALTER TABLE \"PRODUITS.DBF\" ADD STATE CHAR(1)", "Modification de la base PRODUITS"},
    {"PRIX.DBF", "HS", "ALTER TABLE \"PRIX.DBF\" ADD HS NUMERIC(2,0)", "Modification de la base PRIX"},
    {"ABONNES.DBF", "HS", "ALTER TABLE \"ABONNES.DBF\" ADD HS NUMERIC(2,0)", "Modification de la base ABONNES"},
    {"ABONARC.DBF", "HS", "ALTER TABLE \"ABONARC.DBF\" ADD HS NUMERIC(2,0)", "Modification de la base ABONARC"},
    {"MAJ.DBF", "HS", "ALTER TABLE \"MAJ.DBF\" ADD HS NUMERIC(2,0)", "Modification de la base MAJ"},
};

const std::vector<std::string>& DossierUpgrade::ObsoleteFiles()
{
    static const std::vector<std::string> files{
        "DESCPT.NTX",  "NOM.NTX",       "NOMCP.NTX",   "NUMERO.NTX",   "CNUMCDE.NTX",  "ENUMCDE.NTX", "ENUMERO.NTX",
        "REFERE.NTX",  "TIERS.NTX",     "ABONCPL.NTX", "ABOPRELE.NTX", "REPORT.NTX",   "TABPRIX.NTX", "TEMPCHQ.NTX",
        "TEMPPRIX.NTX", "TEMPPROD.NTX", "TEMPTIERS.NTX", "TIERS2.NTX", "TIERS.DBF",    "TIERS.NTX",   "MAJTIE.DBF",
        "MAJCPL.DBF",  "DIVERS.DBF",    "DIVERS.DBT",  "DIVERS.NDX",   "ACPLARC.NTX"};
    return files;
}

DossierUpgrade::DossierUpgrade(model::TBaseDeDonnes& data, TQuery& query, DossierMessages& messages)
    : m_data(data), m_query(query), m_messages(messages)
{
    FicMod.Name = "FicMod";
    m_windowIndexTable.Name = "DbfTable1";
}

// ---------------------------------------------------------------------------
// Layout

void DossierUpgrade::UpgradeLayout(const std::string& folder)
{
    FicMod.Close();
    FicMod.SetDatabaseName(folder);
    FicMod.SetIndexFiles({});
    FicMod.SetIndexName("");
    FicMod.SetUseDeleted(false);

    // 1. The dossier must not be in use elsewhere: ABONNES.DBF opens
    //    exclusively. The checks up to the journal's stay exclusive.
    FicMod.Exclusive = true;
    FicMod.SetTableName("ABONNES.DBF");
    FicMod.Open();
    FicMod.Close();

    // 2. and 3. E-mail addresses of subscribers, archives and journal.
    checkField(folder, Checks[0]);
    checkField(folder, Checks[1]);
    checkJournalField(folder, Checks[2]);
    FicMod.Exclusive = false;
    FicMod.SetUseDeleted(false);

    // 4. The accounts' index, before the account fields are checked.
    rebuildAccountsIndex(folder);

    // 5. Account and product fields; NOFINMOI is looked for twice, the
    //    second look finding it.
    for (int i = 3; i <= 6; ++i)
        checkField(folder, Checks[i]);
    checkField(folder, Checks[6]);
    checkField(folder, Checks[7]);

    // 6. The payers of older versions move to TIERS2.DBF once.
    if (fs::exists(dossierFile(folder, "TIERS.DBF")))
        transferOldPayers(folder);

    // 7. Special-issue counts.
    for (int i = 8; i <= 10; ++i)
        checkField(folder, Checks[i]);
    checkJournalField(folder, Checks[11]);
    FicMod.Exclusive = false;
    FicMod.SetUseDeleted(false);
}

bool DossierUpgrade::hasField(const std::string& folder, std::string_view table, std::string_view field)
{
    FicMod.Close();
    FicMod.SetDatabaseName(folder);
    FicMod.SetTableName(table);
    FicMod.Open();
    bool found = false;
    for (const auto& f : FicMod.Fields())
        if (f->FieldName() == field)
            found = true;
    FicMod.Close();
    return found;
}

void DossierUpgrade::execute(const std::string& folder, std::string_view statement)
{
    m_query.Close();
    m_query.SQL.Clear();
    m_query.SetDatabaseName(folder);
    m_query.SQL.Add(statement);
    m_query.ExecSQL();
    m_query.Close();
}

void DossierUpgrade::checkField(const std::string& folder, const FieldCheck& check)
{
    if (hasField(folder, check.table, check.field))
        return;
    m_messages.Inform(check.message);
    execute(folder, check.statement);
}

// The journal's deleted marks mean something (renewals) and a layout change
// copies only records not deleted: the deleted records are recalled with
// NUMTD = 999999 across the change, then marked deleted again. They are
// found again by their record numbers, which the change keeps since it then
// copies every record; a record that was not deleted stays so even if its
// NUMTD happened to be 999999.
void DossierUpgrade::checkJournalField(const std::string& folder, const FieldCheck& check)
{
    // 1. Exclusive, deleted records visible.
    FicMod.Close();
    FicMod.Exclusive = true;
    FicMod.SetUseDeleted(true);
    FicMod.SetDatabaseName(folder);
    FicMod.SetTableName(check.table);
    FicMod.Open();
    for (const auto& f : FicMod.Fields())
        if (f->FieldName() == check.field) {
            FicMod.Close();
            return;
        }

    // 2. Recall every deleted record with the mark.
    std::vector<DataSet::Bookmark> deleted;
    for (FicMod.First(); !FicMod.Eof(); FicMod.Next()) {
        if (!FicMod.IsDeleted())
            continue;
        deleted.push_back(FicMod.GetBookmark());
        FicMod.Edit();
        FicMod.FieldByName("NUMTD").SetAsInteger(DeletedJournalMark);
        FicMod.Post();
        FicMod.Recall();
    }
    FicMod.Close();

    auto markAgain = [&](bool exclusive) {
        FicMod.Exclusive = exclusive;
        FicMod.Open();
        for (DataSet::Bookmark record : deleted) {
            FicMod.GotoBookmark(record);
            if (!FicMod.IsDeleted() && FicMod.FieldByName("NUMTD").AsInteger() == DeletedJournalMark)
                FicMod.Delete();
        }
        FicMod.Close();
    };

    // 3. The change itself. Should it fail (another program took the
    //    table meanwhile), the marks go back, in shared use with record
    //    locks, before the error goes on: no renewal is lost.
    m_messages.Inform(check.message);
    try {
        execute(folder, check.statement);
    } catch (...) {
        markAgain(false);
        throw;
    }

    // 4. and 5. Mark them deleted again.
    markAgain(true);
}

void DossierUpgrade::rebuildAccountsIndex(const std::string& folder)
{
    TDbfTable& table = m_data.Table5;
    table.Close();
    table.SetDatabaseName(folder);
    const model::ComponentDef& def = model::componentDef("Table5");
    const model::IndexDef* index = model::tableDef(def.file).indexByTag(def.workingTag);
    rebuildIndex(table, folder, index->file, index->expression);
    table.SetIndexFiles(def.indexFiles);
    table.SetIndexName(def.workingTag);
}

// ---------------------------------------------------------------------------
// Old payer table

std::string DossierUpgrade::RenumberStatement(const std::map<std::int64_t, std::int64_t>& oldToNew)
{
    if (oldToNew.empty())
        return {};
    std::string cases;
    std::string olds;
    for (auto [from, to] : oldToNew) {
        cases += " When " + std::to_string(from) + " Then " + std::to_string(to);
        if (!olds.empty())
            olds += ",";
        olds += std::to_string(from);
    }
    return "Update Aboncpl Set TiersPaye=Case TiersPaye" + cases + " Else TiersPaye End Where TiersPaye In (" +
           olds + ")";
}

// Every payer of TIERS.DBF becomes a TIERS2.DBF record with the next
// number. The complements are renumbered once at the end, with the whole
// mapping in one statement: renumbering payer by payer would move the
// complements of an early payer again when its new number is the old
// number of a later one, and two payers would merge.
void DossierUpgrade::transferOldPayers(const std::string& folder)
{
    const model::ComponentDef& def = model::componentDef("Table8");
    const model::IndexDef* index = model::tableDef(def.file).indexByTag(def.workingTag);

    // 1. TIERS2.DBF with its number index freshly built.
    TDbfTable& payers = m_data.Table8;
    payers.Close();
    payers.SetDatabaseName(folder);
    rebuildIndex(payers, folder, index->file, index->expression);
    payers.SetIndexFiles(def.indexFiles);
    payers.SetIndexName(def.workingTag);

    // 2.
    m_messages.Inform(TransferMessage);

    // 3. Each old payer in file order.
    FicMod.Close();
    FicMod.Exclusive = false;
    FicMod.SetUseDeleted(false);
    FicMod.SetDatabaseName(folder);
    FicMod.SetTableName("TIERS.DBF");
    FicMod.Open();
    payers.Open();
    std::map<std::int64_t, std::int64_t> oldToNew;
    for (FicMod.First(); !FicMod.Eof(); FicMod.Next()) {
        payers.Last();
        const std::int64_t number = payers.IsEmpty() ? 1 : payers.FieldByName("TNUMERO").AsInteger() + 1;
        const std::int64_t old = FicMod.FieldByName("TIERSPAYE").AsInteger();
        payers.Append();
        payers.FieldByName("TNUMERO").SetAsInteger(number);
        payers.FieldByName("TADR1").SetAsString(std::string(names::trimmed(FicMod.FieldByName("NOM").AsString())) +
                                                " " + FicMod.FieldByName("PRENOM").AsString());
        payers.FieldByName("TADR2").SetAsString(FicMod.FieldByName("COMPLEMENT").AsString());
        payers.FieldByName("TADR3").SetAsString(FicMod.FieldByName("VOIE").AsString());
        payers.FieldByName("TADR4").SetAsString(FicMod.FieldByName("COMMUNE").AsString());
        payers.FieldByName("TADR5").SetAsString(FicMod.FieldByName("CPOSTAL").AsString());
        payers.FieldByName("TADR6").SetAsString(FicMod.FieldByName("VILLE").AsString());
        payers.Post();
        // An old number listed twice keeps its first payer's new number, as
        // its complements then already moved.
        oldToNew.emplace(old, number);
    }

    // 4.
    FicMod.Close();
    payers.Close();
    if (const std::string statement = RenumberStatement(oldToNew); !statement.empty())
        execute(folder, statement);
}

// ---------------------------------------------------------------------------
// Index files

void DossierUpgrade::rebuildIndex(TDbfTable& table, const std::string&, std::string_view indexFile,
                                  std::string_view expression)
{
    table.Close();
    table.SetIndexFiles({});
    table.SetIndexName("");
    table.Open();
    table.IndexOn(indexFile, {}, expression);
    table.Close();
}

void DossierUpgrade::RebuildIndexes(const std::string& folder)
{
    const std::vector<model::IndexBuild>& builds = model::dossierIndexBuilds();
    // The order lines' filter would leave lines out of their index.
    m_data.Table3.Close();
    m_data.Table3.SetFilter("");
    // Table1's working index is left as the operator last chose it.
    const std::string subscriberTag = m_data.Table1.IndexName();

    for (std::size_t i = 0; i < builds.size(); ++i) {
        const model::IndexBuild& build = builds[i];
        if (build.index->windowIndex) {
            // The grids of other windows keep their own components on these
            // files; they take the list and tag from the catalogue.
            m_windowIndexTable.Close();
            m_windowIndexTable.SetDatabaseName(folder);
            m_windowIndexTable.SetTableName(build.table);
            rebuildIndex(m_windowIndexTable, folder, build.index->file, build.index->expression);
            m_windowIndexTable.SetIndexFiles({build.index->file});
            m_windowIndexTable.SetIndexName(build.index->tag);
        } else {
            const model::ComponentDef* def = nullptr;
            for (const model::ComponentDef& c : model::moduleComponents())
                if (names::sameName(c.file, build.table))
                    def = &c;
            TDbfTable& table = *m_data.Component(def->component);
            rebuildIndex(table, folder, build.index->file, build.index->expression);
            // A table with several files gets its list after the last one.
            const bool more = i + 1 < builds.size() && !builds[i + 1].index->windowIndex &&
                              names::sameName(builds[i + 1].table, build.table);
            if (!more) {
                table.SetIndexFiles(def->indexFiles);
                table.SetIndexName(&table == &m_data.Table1 ? subscriberTag : def->workingTag);
            }
        }
        if (OnProgress)
            OnProgress(RebuildStep, int(i + 1), int(builds.size()));
    }
}

void DossierUpgrade::Abandon()
{
    FicMod.Close();
    FicMod.Exclusive = false;
    FicMod.SetUseDeleted(false);
    m_windowIndexTable.Close();
}

void DossierUpgrade::DeleteObsoleteFiles(const std::string& folder)
{
    for (const std::string& file : ObsoleteFiles()) {
        const fs::path path = dossierFile(folder, file);
        if (fs::exists(path))
            fs::remove(path); // a refusal raises and ends the upgrade
    }
}

} // namespace korbal::shell
