#include "tools/complement_check.h"

#include "model/temporary_index.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"

#include <filesystem>

namespace korbal::tools {
namespace {

//! Elements between two showings of the counters.
constexpr std::int64_t ShowEvery = 512;

void openOn(TDbfTable& table, const std::string& folder, const char* name, const char* indexFile,
            const char* tag)
{
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    table.SetIndexFiles(indexFile ? std::vector<std::string>{indexFile} : std::vector<std::string>{});
    table.SetIndexName(tag ? tag : "");
    table.Open();
}

} // namespace

void ComplementCheck::show()
{
    if (OnProgress)
        OnProgress(m_counters);
}

void ComplementCheck::Run()
{
    m_counters = ComplementCounters{};
    show();

    // 1. The archive in NOABO order through a temporary index.
    TDbfTable archive;
    archive.SetDatabaseName(m_folder);
    archive.SetTableName("ACPLARC");
    model::TemporaryIndex archiveOrder(archive, "TEMPARC.NDX", "TempArc");
    archiveOrder.SortBy("NOABO");

    TDbfTable subscribers;
    openOn(subscribers, m_folder, "ABONNES", "NUMERO.NDX", "NUMERO");
    TDbfTable complements;
    openOn(complements, m_folder, "ABONCPL", "ABONCPL.NDX", "ABONCPL");

    // 2.-3. Every subscriber in NOABO order has a complement, from the
    //       archive when it holds one.
    std::int64_t handled = 0;
    for (subscribers.First(); !subscribers.Eof(); subscribers.Next()) {
        const Field& noabo = subscribers.FieldByName("NOABO");
        const std::string key = noabo.AsString();
        m_counters.current = noabo.AsInteger();
        if (!complements.Find(key, true, false)) {
            ++m_counters.notFound;
            if (archive.Find(key, true, false)) {
                ++m_counters.restored;
                archive.CopyRecordTo(complements);
            } else {
                ++m_counters.created;
                complements.Append();
                complements.FieldByName("NOABO").SetAsInteger(m_counters.current);
                complements.Post();
            }
        }
        if (++handled % ShowEvery == 0)
            show();
    }
    show();
    archive.Close();

    // 4. Every complement, in file order, whose subscriber is missing is
    //    marked.
    complements.Close();
    openOn(complements, m_folder, "ABONCPL", "ABONCPL.NDX", nullptr);
    handled = 0;
    for (complements.First(); !complements.Eof(); complements.Next()) {
        const Field& noabo = complements.FieldByName("NOABO");
        m_counters.current = noabo.AsInteger();
        if (!subscribers.Find(noabo.AsString(), true, false)) {
            ++m_counters.orphans;
            complements.Edit();
            complements.FieldByName("NOMLONG").SetAsString(OrphanMark);
            complements.Post();
        }
        if (++handled % ShowEvery == 0)
            show();
    }
    show();
    complements.Close();
    subscribers.Close();

    // 5. The temporary index goes.
    archive.SetIndexFiles({});
    std::error_code ec;
    std::filesystem::remove(paths::resolve(m_folder + "/TEMPARC.NDX"), ec);
}

} // namespace korbal::tools
