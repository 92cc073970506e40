#include "shell/dossier_upgrade.h"

#include "storage/disk_file.h"
#include "model/catalogue.h"
#include "model/data_module.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "storage/index_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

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

// Writes a small file that is either whole or absent after a crash or a
// power cut: written beside under another name, flushed, then renamed.
void writeWhole(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.parent_path() / ("~" + path.filename().string());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EDbfError(formatMessage(msg::CouldNotCreate, {temporary.string()}));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    const bool whole = written == text.size() && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!whole) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw EDbfError(formatMessage(msg::WriteError, {0, temporary.string(), 0}));
    }
    fs::rename(temporary, path);
    if (syncFolder(path.parent_path()) != 0)
        throw EDbfError(formatMessage(msg::FlushError, {path.parent_path().string()}));
}

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EDbfError(formatMessage(msg::FileNotFound, {path.string()}));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void removeDurably(const fs::path& path)
{
    fs::remove(path);
    if (syncFolder(path.parent_path()) != 0)
        throw EDbfError(formatMessage(msg::FlushError, {path.parent_path().string()}));
}

// The numbers of one line of a file written by writeWhole; a line that is
// not what the upgrade wrote stops it (the file is left for a look).
std::vector<std::int64_t> numbersOf(const std::string& line, std::size_t count, const fs::path& file)
{
    std::vector<std::int64_t> numbers;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        if (p == end)
            break;
        std::int64_t value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc())
            break;
        numbers.push_back(value);
        p = next;
    }
    if (numbers.size() != count)
        throw EDbfError(formatMessage(msg::HeaderInvalid, {file.string()}));
    return numbers;
}


// The index files of the dossier built table by table on worker threads:
// one read of each table gives the keys of all its files, and the tables
// are spread over the processor's cores. Each worker opens its own handle on
// the table it builds (a handle serves one thread). The largest tables are
// started first so that the last to finish is not a large one begun late.
// A table whose build failed is left to the caller, which builds it again
// on its component in the fixed order and so meets the failure where a
// build one file at a time would.
class TableBuilds {
public:
    struct Job {
        std::string table;
        std::vector<std::size_t> builds; // positions in the rebuild order
    };

    TableBuilds(const std::string& folder, const std::vector<model::IndexBuild>& builds) : m_folder(folder)
    {
        for (std::size_t i = 0; i < builds.size(); ++i) {
            auto same = [&](const Job& j) { return names::sameName(j.table, builds[i].table); };
            auto it = std::find_if(m_jobs.begin(), m_jobs.end(), same);
            if (it == m_jobs.end())
                it = m_jobs.insert(m_jobs.end(), Job{builds[i].table, {}});
            it->builds.push_back(i);
        }
        m_state.assign(m_jobs.size(), State::Waiting);
        std::vector<std::uintmax_t> sizes;
        for (const Job& job : m_jobs) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(dossierFile(folder, job.table), ec);
            sizes.push_back(ec ? 0 : size);
        }
        for (std::size_t j = 0; j < m_jobs.size(); ++j)
            m_start.push_back(j);
        std::stable_sort(m_start.begin(), m_start.end(),
                         [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
        m_builds = &builds;
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        const std::size_t workers = std::min<std::size_t>(cores, m_jobs.size());
        try {
            for (std::size_t w = 0; w < workers; ++w)
                m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than cores do the same work; with none at all
            // every table is left to the caller's build one file at a time.
            if (m_workers.empty())
                std::fill(m_state.begin(), m_state.end(), State::Failed);
        }
    }

    ~TableBuilds() { stop(); }

    TableBuilds(const TableBuilds&) = delete;
    TableBuilds& operator=(const TableBuilds&) = delete;

    //! The job that builds the file at `position` of the rebuild order.
    std::size_t JobOf(std::size_t position) const
    {
        for (std::size_t j = 0; j < m_jobs.size(); ++j)
            if (std::find(m_jobs[j].builds.begin(), m_jobs[j].builds.end(), position) != m_jobs[j].builds.end())
                return j;
        return 0;
    }

    //! Waits for a table's files; true when they were all built.
    bool Wait(std::size_t job)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_state[job] == State::Built || m_state[job] == State::Failed; });
        return m_state[job] == State::Built;
    }

private:
    enum class State { Waiting, Building, Built, Failed };

    // Jobs not begun are left; those begun are finished.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        for (std::thread& t : m_workers)
            t.join();
        m_workers.clear();
    }

    void work()
    {
        for (;;) {
            std::size_t job = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping || m_next == m_start.size())
                    return;
                job = m_start[m_next++];
                m_state[job] = State::Building;
            }
            bool built = false;
            try {
                build(m_jobs[job]);
                built = true;
            } catch (...) {
                // The caller builds this table again in order and reports.
            }
            {
                std::lock_guard lock(m_mutex);
                m_state[job] = built ? State::Built : State::Failed;
            }
            m_changed.notify_all();
        }
    }

    void build(const Job& job) const
    {
        const model::TableDef& def = model::tableDef(job.table);
        const fs::path path = dossierFile(m_folder, job.table);
        DbfHandler table(path.string(), true, true, def.password);
        // The key length comes from the first record shown, as when the
        // table is opened on its component.
        table.SetUseDeletedRec(false);
        table.GetRec(recno::Top);
        std::vector<IndexSpec> specs;
        for (std::size_t position : job.builds) {
            const model::IndexDef& index = *(*m_builds)[position].index;
            specs.push_back({(path.parent_path() / index.file).string(), index.expression, false, {}});
        }
        table.IndexToSeveral(std::move(specs));
    }

    std::string m_folder;
    const std::vector<model::IndexBuild>* m_builds = nullptr;
    std::vector<Job> m_jobs;
    std::vector<std::size_t> m_start; // the order the workers take the jobs in
    std::vector<State> m_state;
    std::size_t m_next = 0;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
};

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

    // The journal's deleted marks an earlier opening left recalled (it died
    // during a layout change) go back first, in shared use if need be, so
    // that a dossier in use elsewhere still gets its renewals back.
    restoreJournalMarks(folder);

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

    // 6. The payers of older versions move to TIERS2.DBF once; a transfer
    //    an earlier opening left half done is finished.
    if (fs::exists(dossierFile(folder, "TIERS.DBF")) || fs::exists(dossierFile(folder, PayerTransferFile)))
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
//
// Invariant: while any of them stands recalled, their numbers are on disk
// in JournalMarksFile, so that a program that dies at any point (or an
// opening that fails) leaves them to be marked again by the next opening.
void DossierUpgrade::checkJournalField(const std::string& folder, const FieldCheck& check)
{
    // Marks a failed or interrupted change left to restore come first.
    restoreJournalMarks(folder);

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

    // The message waits for the operator before anything changes, with
    // the journal left free: nothing stands recalled while the program
    // waits. Taken exclusively again afterwards, it may have been opened
    // elsewhere meanwhile: the upgrade then ends with nothing changed.
    FicMod.Close();
    m_messages.Inform(check.message);
    FicMod.Open();

    // 2. Recall every deleted record with the mark, their numbers written
    //    down first.
    std::vector<std::int32_t> deleted;
    for (FicMod.First(); !FicMod.Eof(); FicMod.Next())
        if (FicMod.IsDeleted())
            deleted.push_back(FicMod.GetBookmark());
    if (!deleted.empty()) {
        std::string text;
        for (std::int32_t record : deleted)
            text += std::to_string(record) + "\n";
        writeWhole(dossierFile(folder, JournalMarksFile), text);
    }
    for (std::int32_t record : deleted) {
        FicMod.GotoBookmark(record);
        FicMod.Edit();
        FicMod.FieldByName("NUMTD").SetAsInteger(DeletedJournalMark);
        FicMod.Post();
        FicMod.Recall();
    }
    FicMod.FlushDBF();
    FicMod.Close();
    reach(UpgradePoint::JournalRecalled);

    // 3. The change itself. Should it fail (another program took the
    //    table meanwhile), the marks go back before the error goes on.
    try {
        execute(folder, check.statement);
    } catch (...) {
        markJournalAgain(folder, deleted);
        throw;
    }
    reach(UpgradePoint::JournalChanged);

    // 4. and 5. Mark them deleted again.
    markJournalAgain(folder, deleted);
}

// Marks the journal's recalled records deleted again: exclusively when the
// journal can be had so, else in shared use with record locks (another
// program opened it meanwhile). The list of them goes once they are marked.
void DossierUpgrade::markJournalAgain(const std::string& folder, const std::vector<std::int32_t>& records)
{
    const bool exclusive = FicMod.Exclusive;
    FicMod.Close();
    FicMod.SetUseDeleted(true);
    FicMod.SetDatabaseName(folder);
    FicMod.SetTableName("MAJ.DBF");
    try {
        FicMod.Exclusive = true;
        FicMod.Open();
    } catch (const EDbfError&) {
        FicMod.Exclusive = false;
        FicMod.Open();
    }
    for (std::int32_t record : records) {
        FicMod.GotoBookmark(record);
        if (!FicMod.IsDeleted() && FicMod.FieldByName("NUMTD").AsInteger() == DeletedJournalMark)
            FicMod.Delete();
    }
    FicMod.FlushDBF();
    FicMod.Close();
    FicMod.Exclusive = exclusive;
    const fs::path marks = dossierFile(folder, JournalMarksFile);
    if (fs::exists(marks))
        removeDurably(marks);
}

void DossierUpgrade::restoreJournalMarks(const std::string& folder)
{
    const fs::path marks = dossierFile(folder, JournalMarksFile);
    if (!fs::exists(marks))
        return;
    std::vector<std::int32_t> records;
    std::istringstream lines(readWhole(marks));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            records.push_back(std::int32_t(numbersOf(line, 1, marks)[0]));
    markJournalAgain(folder, records);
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

void DossierUpgrade::reach(UpgradePoint point)
{
    if (AtPoint)
        AtPoint(point);
}

// Every payer of TIERS.DBF becomes a TIERS2.DBF record with the next
// number, and every complement that held a payer's old number gets its new
// one. The whole transfer is written down first (PayerTransferFile): which
// TIERS.DBF record gets which number, and which complement record goes from
// which number to which. Each change is then made from that list so that
// making it twice changes nothing: a payer number already in TIERS2.DBF is
// not appended again, a complement already holding its new number is left.
// Removing TIERS.DBF ends the transfer; an opening that finds the list with
// TIERS.DBF still there finishes the same transfer, never starts another.
//
// Complements are renumbered record by record from the list, not by
// number: renumbering number by number would move the complements of an
// early payer again when its new number is the old number of a later one.
void DossierUpgrade::transferOldPayers(const std::string& folder)
{
    const fs::path oldPayers = dossierFile(folder, "TIERS.DBF");
    const fs::path plan = dossierFile(folder, PayerTransferFile);
    if (!fs::exists(oldPayers)) {
        // Died after the transfer's end and before the list went.
        removeDurably(plan);
        return;
    }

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

    // 3. and 4. TIERS.DBF is held exclusively from the plan to its removal:
    //    an opening of the same dossier elsewhere meanwhile ends its
    //    upgrade there rather than making the transfer a second time.
    TDbfTable oldTable;
    oldTable.Name = "TIERS";
    oldTable.Exclusive = true;
    oldTable.SetUseDeleted(true);
    oldTable.SetDatabaseName(folder);
    oldTable.SetTableName("TIERS.DBF");
    oldTable.Open();
    if (!fs::exists(plan))
        planPayerTransfer(folder, oldTable);
    applyPayerTransfer(folder, oldTable);

    // The end of the transfer, in one step; then the list.
    removeDurably(oldPayers);
    oldTable.Close();
    removeDurably(plan);
}

// Numbers the old payers in file order after the highest of TIERS2.DBF and
// finds the complements to renumber, then writes it all down. Nothing else
// is changed here.
void DossierUpgrade::planPayerTransfer(const std::string& folder, TDbfTable& oldPayers)
{
    TDbfTable& payers = m_data.Table8;
    payers.Open();
    payers.Last();
    std::int64_t next = payers.IsEmpty() ? 1 : payers.FieldByName("TNUMERO").AsInteger() + 1;
    payers.Close();

    std::string text;
    std::map<std::int64_t, std::int64_t> oldToNew;
    for (oldPayers.First(); !oldPayers.Eof(); oldPayers.Next()) {
        if (oldPayers.IsDeleted())
            continue;
        const std::int64_t number = next++;
        text += "P " + std::to_string(oldPayers.GetBookmark()) + " " + std::to_string(number) + "\n";
        // An old number listed twice keeps its first payer's new number.
        oldToNew.emplace(oldPayers.FieldByName("TIERSPAYE").AsInteger(), number);
    }

    FicMod.Close();
    FicMod.Exclusive = false;
    FicMod.SetUseDeleted(false);
    FicMod.SetDatabaseName(folder);
    FicMod.SetIndexFiles({});
    FicMod.SetIndexName("");
    FicMod.SetTableName("ABONCPL.DBF");
    FicMod.Open();
    for (FicMod.First(); !FicMod.Eof(); FicMod.Next()) {
        const Field& field = FicMod.FieldByName("TIERSPAYE");
        if (field.IsNull())
            continue;
        const auto it = oldToNew.find(field.AsInteger());
        if (it != oldToNew.end())
            text += "C " + std::to_string(FicMod.GetBookmark()) + " " + std::to_string(it->first) + " " +
                    std::to_string(it->second) + "\n";
    }
    FicMod.Close();

    writeWhole(dossierFile(folder, PayerTransferFile), text);
    reach(UpgradePoint::PayersPlanned);
}

// Makes the changes of the written-down transfer that are not made yet.
void DossierUpgrade::applyPayerTransfer(const std::string& folder, TDbfTable& oldPayers)
{
    const fs::path plan = dossierFile(folder, PayerTransferFile);
    std::vector<std::array<std::int64_t, 2>> newPayers;        // TIERS.DBF record, number
    std::vector<std::array<std::int64_t, 3>> renumbered;       // ABONCPL.DBF record, old, new
    std::istringstream lines(readWhole(plan));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("P ")) {
            const auto n = numbersOf(line.substr(2), 2, plan);
            newPayers.push_back({n[0], n[1]});
        } else if (line.starts_with("C ")) {
            const auto n = numbersOf(line.substr(2), 3, plan);
            renumbered.push_back({n[0], n[1], n[2]});
        } else if (!line.empty()) {
            throw EDbfError(formatMessage(msg::HeaderInvalid, {plan.string()}));
        }
    }

    // The payers not in TIERS2.DBF yet.
    TDbfTable& payers = m_data.Table8;
    payers.Open();
    std::set<std::int64_t> present;
    for (payers.First(); !payers.Eof(); payers.Next())
        present.insert(payers.FieldByName("TNUMERO").AsInteger());
    for (const auto& [record, number] : newPayers) {
        if (present.count(number))
            continue;
        oldPayers.GotoBookmark(DataSet::Bookmark(record));
        payers.Append();
        payers.FieldByName("TNUMERO").SetAsInteger(number);
        payers.FieldByName("TADR1").SetAsString(std::string(names::trimmed(oldPayers.FieldByName("NOM").AsString())) +
                                                " " + oldPayers.FieldByName("PRENOM").AsString());
        payers.FieldByName("TADR2").SetAsString(oldPayers.FieldByName("COMPLEMENT").AsString());
        payers.FieldByName("TADR3").SetAsString(oldPayers.FieldByName("VOIE").AsString());
        payers.FieldByName("TADR4").SetAsString(oldPayers.FieldByName("COMMUNE").AsString());
        payers.FieldByName("TADR5").SetAsString(oldPayers.FieldByName("CPOSTAL").AsString());
        payers.FieldByName("TADR6").SetAsString(oldPayers.FieldByName("VILLE").AsString());
        payers.Post();
    }
    payers.FlushDBF();
    payers.Close();
    reach(UpgradePoint::PayersWritten);

    // The complements still holding the old number; one holding the new
    // number has been renumbered already, one holding neither was changed
    // by the operator since and stays as it is.
    TDbfTable complements;
    complements.Exclusive = false;
    complements.SetUseDeleted(true);
    complements.SetDatabaseName(folder);
    complements.SetTableName("ABONCPL.DBF");
    std::vector<std::string> indexFiles;
    for (const model::IndexDef& i : model::tableDef("ABONCPL.DBF").indexes)
        if (fs::exists(dossierFile(folder, i.file)))
            indexFiles.push_back(i.file);
    complements.SetIndexFiles(indexFiles);
    complements.Open();
    for (const auto& [record, from, to] : renumbered) {
        complements.GotoBookmark(DataSet::Bookmark(record));
        Field& field = complements.FieldByName("TIERSPAYE");
        if (field.IsNull() || field.AsInteger() != from)
            continue;
        complements.Edit();
        field.SetAsInteger(to);
        complements.Post();
    }
    complements.FlushDBF();
    complements.Close();
    reach(UpgradePoint::PayersRenumbered);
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

    // Every component on these tables is closed before their files are
    // rewritten underneath.
    for (const model::IndexBuild& build : builds) {
        if (build.index->windowIndex) {
            if (model::TemporaryIndex* list = m_data.WindowIndex(build.index->tag))
                list->Table().Close();
        } else {
            for (const model::ComponentDef& c : model::moduleComponents())
                if (names::sameName(c.file, build.table))
                    m_data.Component(c.component)->Close();
        }
    }
    TableBuilds tables(folder, builds);

    for (std::size_t i = 0; i < builds.size(); ++i) {
        const model::IndexBuild& build = builds[i];
        const bool built = tables.Wait(tables.JobOf(i));
        if (build.index->windowIndex) {
            // The lists of other windows keep their own components on these
            // files, pointed at the dossier already. A file whose window is
            // not there (a tool, a test) is built all the same, through a
            // component of the moment: the dossier keeps every index file.
            if (model::TemporaryIndex* list = m_data.WindowIndex(build.index->tag)) {
                if (built)
                    list->Settle();
                else
                    list->Build(build.index->expression);
            } else if (!built) {
                TDbfTable table;
                table.SetDatabaseName(folder);
                table.SetTableName(build.table);
                rebuildIndex(table, folder, build.index->file, build.index->expression);
            }
        } else {
            const model::ComponentDef* def = nullptr;
            for (const model::ComponentDef& c : model::moduleComponents())
                if (names::sameName(c.file, build.table))
                    def = &c;
            TDbfTable& table = *m_data.Component(def->component);
            if (built) {
                table.Close();
                table.SetIndexFiles({});
                table.SetIndexName("");
            } else {
                rebuildIndex(table, folder, build.index->file, build.index->expression);
            }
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
