#pragma once

// A dossier made of every table of the catalogue, empty, in a scratch
// folder; records are added field by field and read back as text, so that
// a test states its dossier and its expectations in a few lines.

#include "storage/test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace korbal::test {

using Values = std::vector<std::pair<std::string, std::string>>;

class DossierBuilder {
public:
    DossierBuilder();
    const std::string& folder() const { return m_folder; }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }

    //! Appends a record to `table` ("ABONNES.DBF"), deleted when asked.
    void add(const std::string& table, const Values& values, bool deleted = false);
    //! Rebuilds every index file of the dossier from the records.
    void buildIndexes();

    //! The records of `table` in file order as "F1=v1|F2=v2" over `fields`,
    //! "*" in front of a deleted one.
    std::vector<std::string> rows(const std::string& table, const std::vector<std::string>& fields) const;
    //! Every stored byte of every record of the tables the issue close
    //! touches, for comparing two dossiers.
    std::vector<std::string> snapshot() const;

private:
    TempDir m_dir;
    std::string m_folder;
};

//! A small dossier with something for every step of the issue close:
//! deleted subscribers, orphan and deleted complements, price codes used
//! or not (the first one unused, one used only as TABPRIX2), changes, and
//! two accounts whose first (lowest NOCOMPTE) stands second in the file.
void fillIssueCloseDossier(DossierBuilder& dossier);

} // namespace korbal::test
