#pragma once

#include "shell/dossier_messages.h"
#include "storage/dbf_table.h"
#include "storage/test_support.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace korbal::test {

//! Records every message the dossier services show.
class RecordedMessages : public shell::DossierMessages {
public:
    void Inform(std::string_view text) override
    {
        informed.emplace_back(text);
        if (whileShown)
            whileShown(informed.back());
    }
    void ShowError(std::string_view text) override { errors.emplace_back(text); }
    std::vector<std::string> informed;
    std::vector<std::string> errors;
    //! Runs while a message is up, as another program could meanwhile.
    std::function<void(const std::string&)> whileShown;
};

//! An installation folder KORBAL in a fresh temporary folder (which is
//! drive C): FICBASE with the empty template of every dossier file, an
//! empty registry, a folder ABO for dossiers, and DRIVES.INI mapping D to
//! an existing folder and E to a missing one. Made the installation of the
//! process.
class TestInstallation {
public:
    TestInstallation();
    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path driveC() const { return m_dir.path(); }
    std::filesystem::path driveD() const { return m_dir.path() / "disqueD"; }
    //! The real folder of C:\ABO\<name>.
    std::filesystem::path dossier(const std::string& name) const { return m_dir.path() / "ABO" / name; }

private:
    TempDir m_dir;
    std::filesystem::path m_root;
};

//! A dossier table made with the catalogue's layout minus `missing` fields,
//! as older versions made it.
void makeOldTable(const std::filesystem::path& folder, const std::string& file,
                  std::initializer_list<const char*> missing);

//! A table of a folder opened with deleted records visible, no index.
void openPlain(TDbfTable& table, const std::filesystem::path& folder, const std::string& file);

} // namespace korbal::test
