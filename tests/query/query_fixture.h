#pragma once

#include "model/catalogue.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "storage/test_support.h"
#include "ui/ui_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korbal::test {

//! An installation of the test's own (export folder, ROUTAGE template,
//! saved queries file) and a small dossier in it whose subscribers, their
//! complements and a payer are given by the test.
class QueryInstallation {
public:
    using Record = std::map<std::string, std::string>;

    QueryInstallation()
    {
        paths::setInstallationRoot(m_dir.path() / "KORBAL");
        std::filesystem::create_directories(root() / "EXPORT");
        std::filesystem::create_directories(root() / "FICBASE");
        std::filesystem::create_directories(dossier());
        model::createTable(model::tableDef("ROUTAGE.DBF"), (root() / "FICBASE").string());
        for (const char* table : {"ABONNES.DBF", "ABONCPL.DBF", "TIERS2.DBF", "DESCPT.DBF"})
            model::createTable(model::tableDef(table), dossier().string());
        buildIndexes();
    }
    ~QueryInstallation() { paths::setInstallationRoot(paths::defaultInstallationRoot()); }

    std::filesystem::path root() const { return m_dir.path() / "KORBAL"; }
    std::filesystem::path dossier() const { return m_dir.path() / "ABO" / "REVUE"; }
    std::filesystem::path exportFile(const std::string& name) const { return root() / "EXPORT" / name; }

    //! Appends records to a dossier table, fields set from text.
    void add(const char* table, const std::vector<Record>& records)
    {
        test::appendRecords(dossier(), table, records);
        buildIndexes();
    }

private:
    void buildIndexes()
    {
        for (const char* table : {"ABONNES.DBF", "ABONCPL.DBF", "TIERS2.DBF", "DESCPT.DBF"})
            model::buildIndexes(model::tableDef(table), dossier().string());
    }

    TempDir m_dir;
};

//! Runs the event loop until `done` or about 20 seconds have passed.
inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace korbal::test
