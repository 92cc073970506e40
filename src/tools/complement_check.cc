#include "tools/complement_check.h"

#include "tools/number_set.h"

#include "model/catalogue.h"
#include "model/temporary_index.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/errors.h"
#include "storage/paths.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace korbal::tools {
namespace {

//! Elements between two showings of the counters.
constexpr std::int64_t ShowEvery = 4096;

std::int64_t numberAt(DbfTableFile& table, int field)
{
    return std::llround(table.NumberGetN(field));
}

int fieldNumber(DbfTableFile& table, std::string_view name)
{
    const int n = table.FieldNumber(name);
    if (n <= 0)
        throw EDbfError(formatMessage(msg::NoFieldName, {std::string(name)}));
    return n;
}

//! The NOABO of every record of a table that is not deleted, read in one
//! pass in file order.
template <typename Tick>
NumberSet numbersOf(DbfHandler& table, Tick&& tick)
{
    NumberSet out;
    const int noabo = fieldNumber(table, "NOABO");
    table.SetReadCache(true);
    for (std::int32_t n = 1; n <= table.NumRecs(); ++n) {
        table.GetRec(n);
        if (!table.IsDeletedFlag())
            out.add(numberAt(table, noabo));
        tick(n);
    }
    table.SetReadCache(false);
    return out;
}

} // namespace

void ComplementCheck::show()
{
    if (OnProgress)
        OnProgress(m_counters);
}

// The subscribers and complements are read in file order, one pass each,
// into sets of subscriber numbers: the subscribers without complement are
// then handled in NOABO order, and the complements are marked in file
// order, without one index search per record. ABONCPL is held exclusively
// while it is completed and marked, and its index file is rebuilt once at
// the end rather than kept current append by append.
void ComplementCheck::Run()
{
    m_counters = ComplementCounters{};
    show();

    DbfHandler subscribers(m_folder + "/ABONNES.DBF", false, true);
    std::unique_ptr<DbfHandler> held;
    try {
        held = std::make_unique<DbfHandler>(m_folder + "/ABONCPL.DBF", true, false);
    } catch (const EDbfError& e) {
        const std::string_view denied = msg::AccessDenied.substr(0, msg::AccessDenied.find("%s"));
        if (std::string_view(e.what()).substr(0, denied.size()) == denied)
            throw KorbalError(ComplementsHeld);
        throw;
    }
    DbfHandler& complements = *held;

    // 1. The archive in NOABO order through a temporary index, erased
    //    however the check ends.
    struct EraseOnExit {
        std::string file;
        ~EraseOnExit()
        {
            std::error_code ec;
            std::filesystem::remove(paths::resolve(file), ec);
        }
    } erase{m_folder + "/TEMPARC.NDX"};
    TDbfTable archive;
    archive.SetDatabaseName(m_folder);
    archive.SetTableName("ACPLARC");
    model::TemporaryIndex archiveOrder(archive, "TEMPARC.NDX", "TempArc");
    archiveOrder.SortBy("NOABO");
    const int complementNoabo = fieldNumber(complements, "NOABO");
    auto tick = [this](std::int64_t n) {
        if (n % ShowEvery == 0)
            show();
    };
    const NumberSet subscribed = numbersOf(subscribers, tick);
    subscribers.Close();
    const NumberSet completed = numbersOf(complements, tick);

    // 2.-3. Every subscriber, in NOABO order, has a complement: the
    //       archived one when there is one, else a new one with NOABO only.
    DbfTableFile& archived = *archive.DBFHandle();
    const bool sameLayout = archived.RecLen() == complements.RecLen();
    std::int64_t handled = 0;
    subscribed.forEach([&](std::int64_t noabo) {
        m_counters.current = noabo;
        if (!completed.contains(noabo)) {
            ++m_counters.notFound;
            complements.Blank();
            if (sameLayout && archive.Find(std::to_string(noabo), true, false)) {
                ++m_counters.restored;
                std::memcpy(complements.CurRecord(), archived.CurRecord(), std::size_t(complements.RecLen()));
                complements.CurRecord()[0] = DbfTableFile::ActiveFlag;
            } else {
                ++m_counters.created;
                complements.NumberPutN(complementNoabo, double(noabo));
            }
            complements.AppendRec();
        }
        tick(++handled);
    });
    show();
    archive.Close();

    // 4. Every complement, in file order, whose subscriber is missing is
    //    marked; nothing is deleted.
    const int nomlong = fieldNumber(complements, "NOMLONG");
    complements.SetReadCache(true);
    for (std::int32_t n = 1; n <= complements.NumRecs(); ++n) {
        complements.GetRec(n);
        if (complements.IsDeletedFlag())
            continue;
        const std::int64_t noabo = numberAt(complements, complementNoabo);
        m_counters.current = noabo;
        if (!subscribed.contains(noabo)) {
            ++m_counters.orphans;
            complements.StringPutN(nomlong, OrphanMark);
            complements.PutRec(n);
        }
        tick(n);
    }
    show();
    complements.HdrWrite(true);
    complements.Flush();
    complements.Close();
    model::buildIndexes(model::tableDef("ABONCPL.DBF"), m_folder);

    // 5. The temporary index goes (EraseOnExit).
    archive.SetIndexFiles({});
}

} // namespace korbal::tools
