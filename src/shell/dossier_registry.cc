#include "shell/dossier_registry.h"

#include "model/catalogue.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <filesystem>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view RegistryIndex = "VELMOR.NDX";
constexpr std::string_view RegistryTag = "VELMOR";
constexpr std::string_view DefaultKey = "DOSSIER";

fs::path installationFile(std::string_view name)
{
    return paths::matchCase(paths::installationRoot() / std::string(name));
}

} // namespace

DossierRegistry::DossierRegistry() : m_order(Registry, std::string(RegistryIndex), std::string(RegistryTag))
{
    Registry.Name = "VELMOR";
    Registry.SetTableName(model::registryTable().file);
    Registry.SetEncryptionKey(model::registryTable().password);
}

bool DossierRegistry::Show()
{
    Registry.Close();
    if (const fs::path ntx = installationFile("VELMOR.NTX"); fs::exists(ntx))
        fs::remove(ntx);
    if (!fs::exists(installationFile(model::registryTable().file)))
        return false;
    indexOn(DefaultKey);
    return true;
}

void DossierRegistry::SortBy(std::string_view field)
{
    indexOn(field);
}

void DossierRegistry::indexOn(std::string_view expression)
{
    // The installation folder may have been chosen after construction.
    Registry.Close();
    Registry.SetDatabaseName(paths::installationRoot().string());
    m_order.SortBy(expression);
}

bool DossierRegistry::IsSortedBy(std::string_view field) const
{
    return m_order.IsSortedBy(field);
}

DossierEntry DossierRegistry::Current() const
{
    if (!Registry.Active() || Registry.IsEmpty())
        return {};
    return {Registry.FieldByName("DOSSIER").AsString(), Registry.FieldByName("REPERTOIRE").AsString(),
            Registry.FieldByName("DISQUE").AsString()};
}

} // namespace korbal::shell
