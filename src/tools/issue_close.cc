#include "tools/issue_close.h"

#include "model/catalogue.h"
#include "storage/dbf_handler.h"
#include "storage/errors.h"
#include "tools/number_set.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace korbal::tools {
namespace {

constexpr const char* Subscribers = "ABONNES.DBF";
constexpr const char* SubscriberArchive = "ABONARC.DBF";
constexpr const char* Complements = "ABONCPL.DBF";
constexpr const char* ComplementArchive = "ACPLARC.DBF";
constexpr const char* Changes = "MAJ.DBF";
constexpr const char* Prices = "PRIX.DBF";
constexpr const char* Accounts = "DESCPT.DBF";

//! Records between two repaints of the window.
constexpr std::int32_t ProgressEvery = 8192;

//! Whether the engine refused a table because another program holds it.
bool heldByAnother(std::string_view message)
{
    const std::string_view denied = msg::AccessDenied.substr(0, msg::AccessDenied.find("%s"));
    return message.substr(0, denied.size()) == denied;
}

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

void requireSameLayout(const DbfTableFile& source, const DbfTableFile& archive, std::string_view sourceName,
                       std::string_view archiveName)
{
    bool same = source.RecLen() == archive.RecLen() && source.NumFields() == archive.NumFields();
    for (int i = 1; same && i <= source.NumFields(); ++i) {
        const FieldDescriptor& a = source.Field(i);
        const FieldDescriptor& b = archive.Field(i);
        same = a.name == b.name && a.type == b.type && a.width == b.width && a.decimals == b.decimals;
    }
    if (!same)
        throw EDbfError("La table " + std::string(archiveName) + " n'a pas la structure de " +
                        std::string(sourceName) + " : ses fiches ne peuvent pas y être archivées");
}

//! A table held by the close: the engine's progress notifications of the
//! long whole-file operations (pack, index builds) repaint the window.
class Table : public DbfHandler {
public:
    Table(const std::string& path, bool readWrite, bool shared, const std::function<void()>& progress)
        : DbfHandler(path, readWrite, shared), m_progress(progress)
    {
    }
    void StatusUpdate(int, std::int64_t, std::int64_t) override
    {
        if (m_progress)
            m_progress();
    }

private:
    const std::function<void()>& m_progress;
};

//! Writes a table's header and flushes its file to disk.
void flushToDisk(DbfTableFile& table)
{
    table.HdrWrite(true);
    table.Flush();
}

} // namespace

IssueCloseError::IssueCloseError(int step_, std::string table_, std::string cause_, bool held_)
    : std::runtime_error(cause_), step(step_), table(std::move(table_)), cause(std::move(cause_)), held(held_)
{
}

IssueClose::IssueClose(std::string folder, IssueCloseHooks hooks)
    : m_folder(std::move(folder)), m_hooks(std::move(hooks))
{
}

std::string IssueClose::path(std::string_view table) const
{
    return m_folder + "/" + std::string(table);
}

std::optional<CloseState> IssueClose::Pending() const
{
    return readCloseState(m_folder);
}

// Runs `work` as part of `step`: any failure becomes an IssueCloseError
// that says where the close stopped and on which table.
template <typename F>
void IssueClose::inStep(int step, F&& work)
{
    m_step = step;
    try {
        work();
    } catch (const IssueCloseError&) {
        throw;
    } catch (const std::exception& e) {
        throw IssueCloseError(m_step, m_table, e.what(), heldByAnother(e.what()));
    }
}

void IssueClose::started(int step)
{
    m_step = step;
    if (m_hooks.stepStarted)
        m_hooks.stepStarted(step);
    point(step, "start");
}

void IssueClose::ended(int step)
{
    if (m_hooks.stepEnded)
        m_hooks.stepEnded(step);
}

void IssueClose::point(int step, std::string_view name)
{
    if (m_hooks.checkpoint)
        m_hooks.checkpoint(step, name);
}

void IssueClose::record(int step)
{
    point(step, "record");
}

// Every index file of a table, rebuilt from its records after a pack.
void IssueClose::rebuildIndexes(const char* file)
{
    m_table = file;
    Table table(path(file), true, false, m_hooks.progress);
    for (const model::IndexDef& index : model::tableDef(file).indexes)
        table.IndexTo(path(index.file), index.expression);
}

void IssueClose::save(int nextStep)
{
    m_state.step = nextStep;
    writeCloseState(m_folder, m_state);
}

std::int64_t IssueClose::CurrentIssue()
{
    std::int64_t issue = 0;
    inStep(0, [&] {
        m_table = Accounts;
        Table accounts(path(Accounts), false, true, m_hooks.progress);
        const int nocompte = fieldNumber(accounts, "NOCOMPTE");
        const int norev = fieldNumber(accounts, "NOREV");
        std::int64_t lowest = 0;
        bool found = false;
        for (std::int32_t n = 1; n <= accounts.NumRecs(); ++n) {
            accounts.GetRec(n);
            if (accounts.IsDeletedFlag())
                continue;
            const std::int64_t number = numberAt(accounts, nocompte);
            if (!found || number < lowest) {
                found = true;
                lowest = number;
                issue = numberAt(accounts, norev);
            }
        }
        if (!found)
            throw EDbfError("Aucun compte dans DESCPT.DBF : il n'y a pas de numéro de parution à clôturer");
    });
    return issue;
}

void IssueClose::CheckTablesFree()
{
    inStep(0, [&] {
        for (const char* table : {Subscribers, SubscriberArchive, Complements, ComplementArchive, Changes, Prices,
                                  Accounts}) {
            m_table = table;
            Table probe(path(table), true, false, m_hooks.progress);
        }
    });
}

void IssueClose::Run()
{
    if (std::optional<CloseState> pending = Pending()) {
        m_state = *pending;
    } else {
        m_state = CloseState{};
        m_state.issue = CurrentIssue();
    }
    // A stopped close resumes at the start of the table it was working on:
    // the steps of one table are redone together under one exclusive hold.
    const int from = m_state.step <= 3 ? 1 : m_state.step <= 6 ? 4 : m_state.step;
    for (int step = 1; step < from; ++step) {
        started(step);
        ended(step);
    }
    if (from <= 1)
        subscribers();
    if (from <= 4)
        complements();
    if (from <= 7)
        changes();
    if (from <= 9)
        priceCodes();
    account();
    inStep(10, [&] { removeCloseState(m_folder); });
}

// Steps 1 to 3. The deleted subscribers, marked "CTL", are copied to
// ABONARC, the archive is flushed, then ABONNES is packed: all under one
// exclusive hold of ABONNES, so that the records packed away are exactly
// those archived.
// The records a stopped run archived already (those after `base`), counted
// by subscriber number.
std::map<std::int64_t, int> IssueClose::archivedSince(DbfTableFile& archive, std::int64_t base)
{
    const int noabo = fieldNumber(archive, "NOABO");
    std::map<std::int64_t, int> archived;
    for (std::int32_t n = std::int32_t(base) + 1; n <= archive.NumRecs(); ++n) {
        archive.GetRec(n);
        ++archived[numberAt(archive, noabo)];
    }
    return archived;
}

// Copies the current record of `table` to its archive, live, unless a
// stopped run archived it already (then it is counted off `archived`).
void IssueClose::archiveOnce(DbfTableFile& table, int noabo, DbfTableFile& archive,
                             std::map<std::int64_t, int>& archived, const char* archiveName)
{
    const auto done = archived.find(numberAt(table, noabo));
    if (done != archived.end() && done->second > 0) {
        --done->second;
        return;
    }
    archive.Blank();
    std::memcpy(archive.CurRecord(), table.CurRecord(), std::size_t(table.RecLen()));
    archive.CurRecord()[0] = DbfTableFile::ActiveFlag;
    m_table = archiveName;
    archive.AppendRec();
}

void IssueClose::subscribers()
{
    inStep(1, [&] {
        m_table = Subscribers;
        Table table(path(Subscribers), true, false, m_hooks.progress);
        m_table = SubscriberArchive;
        Table archive(path(SubscriberArchive), true, false, m_hooks.progress);
        requireSameLayout(table, archive, Subscribers, SubscriberArchive);
        if (m_state.subscriberArchiveBase < 0)
            m_state.subscriberArchiveBase = archive.NumRecs();
        save(1);
        started(1);

        const int noabo = fieldNumber(table, "NOABO");
        std::map<std::int64_t, int> archived = archivedSince(archive, m_state.subscriberArchiveBase);

        m_table = Subscribers;
        table.SetUseDeletedRec(true);
        table.SetReadCache(true);
        for (std::int32_t n = 1; n <= table.NumRecs(); ++n) {
            table.GetRec(n);
            if (n % ProgressEvery == 0 && m_hooks.progress)
                m_hooks.progress();
            if (!table.IsDeletedFlag())
                continue;
            table.StringPut("ORIGINE", "CTL");
            table.PutRec(n);
            archiveOnce(table, noabo, archive, archived, SubscriberArchive);
            m_table = Subscribers;
            record(1);
        }
        m_table = SubscriberArchive;
        flushToDisk(archive);
        m_table = Subscribers;
        flushToDisk(table);
        ended(1);

        m_step = 2;
        started(2);
        ended(2);

        m_step = 3;
        started(3);
        table.SetReadCache(false);
        table.Pack();
        point(3, "packed");
        table.Close();
        archive.Close();
        rebuildIndexes(Subscribers);
        save(4);
        ended(3);
    });
}

// Steps 4 to 6: complements whose subscriber is gone are deleted, every
// deleted complement is copied to ACPLARC, the archive flushed, and
// ABONCPL packed, under one exclusive hold of ABONCPL.
void IssueClose::complements()
{
    inStep(4, [&] {
        m_table = Subscribers;
        Table subscribers(path(Subscribers), true, false, m_hooks.progress);
        m_table = Complements;
        Table table(path(Complements), true, false, m_hooks.progress);
        m_table = ComplementArchive;
        Table archive(path(ComplementArchive), true, false, m_hooks.progress);
        requireSameLayout(table, archive, Complements, ComplementArchive);
        if (m_state.complementArchiveBase < 0)
            m_state.complementArchiveBase = archive.NumRecs();
        save(4);
        started(4);

        // The subscriber numbers, read once in file order (ABONNES stays
        // held: nobody adds a subscriber whose complement would go).
        m_table = Subscribers;
        NumberSet subscribed;
        const int subscriberNoabo = fieldNumber(subscribers, "NOABO");
        subscribers.SetReadCache(true);
        for (std::int32_t n = 1; n <= subscribers.NumRecs(); ++n) {
            subscribers.GetRec(n);
            if (n % ProgressEvery == 0 && m_hooks.progress)
                m_hooks.progress();
            if (!subscribers.IsDeletedFlag())
                subscribed.add(numberAt(subscribers, subscriberNoabo));
        }

        const int noabo = fieldNumber(table, "NOABO");
        m_table = Complements;
        table.SetReadCache(true);
        for (std::int32_t n = 1; n <= table.NumRecs(); ++n) {
            table.GetRec(n);
            if (n % ProgressEvery == 0 && m_hooks.progress)
                m_hooks.progress();
            if (table.IsDeletedFlag() || subscribed.contains(numberAt(table, noabo)))
                continue;
            table.DeleteRec();
            record(4);
        }
        flushToDisk(table);
        ended(4);

        m_step = 5;
        started(5);
        m_table = ComplementArchive;
        std::map<std::int64_t, int> archived = archivedSince(archive, m_state.complementArchiveBase);
        m_table = Complements;
        table.SetUseDeletedRec(true);
        for (std::int32_t n = 1; n <= table.NumRecs(); ++n) {
            table.GetRec(n);
            if (n % ProgressEvery == 0 && m_hooks.progress)
                m_hooks.progress();
            if (!table.IsDeletedFlag())
                continue;
            archiveOnce(table, noabo, archive, archived, ComplementArchive);
            m_table = Complements;
            record(5);
        }
        m_table = ComplementArchive;
        flushToDisk(archive);
        m_table = Complements;
        ended(5);

        m_step = 6;
        started(6);
        table.SetReadCache(false);
        table.Pack();
        point(6, "packed");
        table.Close();
        archive.Close();
        subscribers.Close();
        rebuildIndexes(Complements);
        save(7);
        ended(6);
    });
}

// Step 7: the changes of the period are dropped.
void IssueClose::changes()
{
    inStep(7, [&] {
        started(7);
        m_table = Changes;
        Table table(path(Changes), true, false, m_hooks.progress);
        table.Zap();
        table.Close();
        save(8);
        ended(7);
    });
}

// Steps 8 and 9: a price code that no subscriber uses as TABPRIX, TABPRIX1
// or TABPRIX2 is deleted, then PRIX is packed. The codes in use are read in
// one pass over the subscribers (a few distinct numbers), with ABONNES held
// so that no subscriber takes a code while its record is removed.
void IssueClose::priceCodes()
{
    inStep(8, [&] {
        started(8);
        m_table = Subscribers;
        Table subscribers(path(Subscribers), true, false, m_hooks.progress);
        const int codes[] = {fieldNumber(subscribers, "TABPRIX"), fieldNumber(subscribers, "TABPRIX1"),
                             fieldNumber(subscribers, "TABPRIX2")};
        std::set<std::int64_t> used;
        subscribers.SetReadCache(true);
        for (std::int32_t n = 1; n <= subscribers.NumRecs(); ++n) {
            subscribers.GetRec(n);
            if (n % ProgressEvery == 0 && m_hooks.progress)
                m_hooks.progress();
            if (subscribers.IsDeletedFlag())
                continue;
            for (int field : codes)
                used.insert(numberAt(subscribers, field));
        }

        m_table = Prices;
        Table table(path(Prices), true, false, m_hooks.progress);
        const int tabprix = fieldNumber(table, "TABPRIX");
        for (std::int32_t n = 1; n <= table.NumRecs(); ++n) {
            table.GetRec(n);
            if (table.IsDeletedFlag() || used.count(numberAt(table, tabprix)))
                continue;
            table.DeleteRec();
            record(8);
        }
        flushToDisk(table);
        ended(8);

        m_step = 9;
        started(9);
        table.Pack();
        point(9, "packed");
        table.Close();
        subscribers.Close();
        rebuildIndexes(Prices);
        save(10);
        ended(9);
    });
}

// Step 10: the first account gets the highest subscriber number as
// NOFINMOI and the next issue number. NOREV comes from the number noted
// when the close began, so a resumed close moves it on once.
void IssueClose::account()
{
    inStep(10, [&] {
        started(10);
        m_table = Subscribers;
        Table subscribers(path(Subscribers), true, false, m_hooks.progress);
        subscribers.OpenIndexList(path("NUMERO.NDX"), "NUMERO");
        subscribers.GetRec(recno::Bottom);
        const bool anySubscriber = !subscribers.File_EOF() && subscribers.RecNumber() > 0;
        m_lastSubscriber = anySubscriber ? numberAt(subscribers, fieldNumber(subscribers, "NOABO")) : 0;

        m_table = Accounts;
        Table accounts(path(Accounts), true, false, m_hooks.progress);
        const int nocompte = fieldNumber(accounts, "NOCOMPTE");
        std::int32_t first = 0;
        std::int64_t lowest = 0;
        for (std::int32_t n = 1; n <= accounts.NumRecs(); ++n) {
            accounts.GetRec(n);
            if (accounts.IsDeletedFlag())
                continue;
            const std::int64_t number = numberAt(accounts, nocompte);
            if (first == 0 || number < lowest) {
                first = n;
                lowest = number;
            }
        }
        if (first == 0)
            throw EDbfError("Aucun compte dans DESCPT.DBF : le numéro de parution ne peut pas être incrémenté");
        accounts.GetRec(first);
        accounts.NumberPut("NOREV", double(m_state.issue + 1));
        // NOFINMOI is kept for information only and is narrower than the
        // subscriber numbers: a number it cannot hold leaves it as it was
        // rather than stopping the close of the issue.
        const int nofinmoi = fieldNumber(accounts, "NOFINMOI");
        const int width = accounts.Field(nofinmoi).width;
        m_noFinMoiWritten = false;
        if (anySubscriber && m_lastSubscriber >= 0 && std::to_string(m_lastSubscriber).size() <= std::size_t(width)) {
            accounts.NumberPutN(nofinmoi, double(m_lastSubscriber));
            m_noFinMoiWritten = true;
        }
        accounts.PutRec(first);
        flushToDisk(accounts);
        accounts.Close();
        subscribers.Close();
        point(10, "end");
        ended(10);
    });
}

} // namespace korbal::tools
