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

DossierRegistry::DossierRegistry()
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
    Registry.SetIndexFiles({});
    Registry.SetIndexName("");
    Registry.Open();
    Registry.IndexOn(RegistryIndex, RegistryTag, expression);
    // The list and tag survive the closing: the grid's table opens on them.
    Registry.Index(RegistryIndex, RegistryTag);
    Registry.Close();
    Registry.Open();
}

bool DossierRegistry::IsSortedBy(std::string_view field) const
{
    return Registry.Active() && names::sameName(names::trimmed(Registry.IndexExpression(1)), names::trimmed(field));
}

DossierEntry DossierRegistry::Current() const
{
    if (!Registry.Active() || Registry.IsEmpty())
        return {};
    return {Registry.FieldByName("DOSSIER").AsString(), Registry.FieldByName("REPERTOIRE").AsString(),
            Registry.FieldByName("DISQUE").AsString()};
}

} // namespace korbal::shell
