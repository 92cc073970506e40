#include "shell/dossier_test_support.h"

#include "model/catalogue.h"
#include "storage/paths.h"

#include <algorithm>
#include <fstream>

namespace korbal::test {

namespace fs = std::filesystem;

TestInstallation::TestInstallation() : m_root(m_dir.path() / "KORBAL")
{
    fs::create_directories(m_root / "FICBASE");
    fs::create_directories(m_dir.path() / "ABO");
    fs::create_directories(driveD());
    for (const model::TableDef* table : model::dossierTables())
        model::createTable(*table, (m_root / "FICBASE").string());
    std::ofstream(m_root / "FICBASE" / "Planing.txt") << "Planning\r\n";
    std::ofstream(m_root / "FICBASE" / "Report.ndx") << std::string(512, '\0');
    model::createTable(model::registryTable(), m_root.string());
    std::ofstream(m_root / "DRIVES.INI") << "[Drives]\nD=" << driveD().string() << "\nE="
                                         << (m_dir.path() / "absent").string() << "\n";
    paths::setInstallationRoot(m_root);
}

void makeOldTable(const fs::path& folder, const std::string& file, std::initializer_list<const char*> missing)
{
    std::vector<FieldSpec> specs;
    for (const model::FieldDef& f : model::tableDef(file).fields)
        if (std::none_of(missing.begin(), missing.end(), [&](const char* m) { return f.name == m; }))
            specs.push_back(f.spec());
    DbfTableFile::Create((folder / file).string(), specs);
}

void openPlain(TDbfTable& table, const fs::path& folder, const std::string& file)
{
    table.Close();
    table.SetDatabaseName(folder.string());
    table.SetTableName(file);
    table.SetIndexFiles({});
    table.SetIndexName("");
    table.SetUseDeleted(true);
    table.Open();
}

} // namespace korbal::test
