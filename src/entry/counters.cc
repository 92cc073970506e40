#include "entry/counters.h"

#include "storage/dbf_handler.h"
#include "storage/dbf_number.h"
#include "storage/errors.h"
#include "storage/dbf_table.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <charconv>

namespace korbal::entry {

namespace {

//! A stored number field (right-aligned decimal text) as an integer; the
//! usual plain digits are read directly, anything else as the data set
//! reads it (an unreadable text counts as 0).
std::int64_t storedInteger(std::string_view bytes)
{
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == ' ')
        ++first;
    std::size_t end = bytes.size();
    while (end > first && bytes[end - 1] == ' ')
        --end;
    std::int64_t value = 0;
    const char* begin = bytes.data() + first;
    const char* stop = bytes.data() + end;
    const auto [at, ec] = std::from_chars(begin, stop, value);
    if (ec == std::errc() && at == stop)
        return value;
    const std::optional<double> number = dbfnumber::parse(bytes);
    return number ? std::int64_t(*number) : 0;
}

//! Number of a field in the handle; an error naming it when the table has
//! no such field.
int fieldNumber(const DbfHandler& table, const char* name)
{
    const int number = table.FieldNumber(name);
    if (number == 0)
        throw EDbfError(std::string("Field ") + name + " not found");
    return number;
}

} // namespace

std::int64_t countedAs(Counter counter, const ServedFields& r, std::int64_t NOREV)
{
    if (r.ROUTA <= 0 || r.DERNUSERVI < NOREV)
        return 0;
    switch (counter) {
    case Counter::Subscribers: return r.TABPRIX > 9 && r.TABPRIX < 90 ? 1 : 0;
    case Counter::Free: return r.TABPRIX < 10 ? 1 : 0;
    case Counter::DirectDebit: return r.TABPRIX > 89 ? 1 : 0;
    case Counter::Copies: return r.NBEXP;
    case Counter::Addresses: return 0;
    }
    return 0;
}

std::int64_t walkSubscribers(const std::string& file, Counter counter, std::int64_t NOREV, bool withDeleted,
                             const std::function<void(std::int64_t)>& progress, std::chrono::milliseconds interval)
{
    DbfHandler table(file, false, true);
    table.SetUseDeletedRec(withDeleted);
    table.SetReadCache(true);
    const int routa = fieldNumber(table, "ROUTA");
    const int last = fieldNumber(table, "DERNUSERVI");
    const int price = fieldNumber(table, "TABPRIX");
    const int copies = fieldNumber(table, "NBEXP");

    using Clock = std::chrono::steady_clock;
    Clock::time_point shown = Clock::now();
    std::int64_t total = 0;
    std::uint32_t sinceCheck = 0;
    for (table.GetRec(recno::Top); !table.File_EOF(); table.GetRec(recno::Next)) {
        ServedFields r;
        r.ROUTA = storedInteger(table.FieldBytesN(routa));
        // Most records are not served or ended: the other fields are read
        // only for those that may count.
        if (r.ROUTA > 0) {
            r.DERNUSERVI = storedInteger(table.FieldBytesN(last));
            r.TABPRIX = storedInteger(table.FieldBytesN(price));
            if (counter == Counter::Copies)
                r.NBEXP = storedInteger(table.FieldBytesN(copies));
            total += countedAs(counter, r, NOREV);
        }
        // The clock is read every thousand records only.
        if (progress && ++sinceCheck == 1024) {
            sinceCheck = 0;
            const Clock::time_point now = Clock::now();
            if (now - shown >= interval) {
                shown = now;
                progress(total);
            }
        }
    }
    return total;
}

EntryCounters::EntryCounters(Window window) : m_window(std::move(window))
{
    for (int panel = int(Counter::Addresses); panel <= int(Counter::Copies); ++panel) {
        QLabel* caption = m_window.form->statusCaption(panel);
        caption->setEnabled(true);
        caption->setCursor(Qt::PointingHandCursor);
        caption->installEventFilter(this);
    }
}

bool EntryCounters::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease
        || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    for (int panel = int(Counter::Addresses); panel <= int(Counter::Copies); ++panel) {
        if (watched == m_window.form->statusCaption(panel)) {
            ui::guarded([this, panel] { Count(Counter(panel)); });
            return true;
        }
    }
    return false;
}

void EntryCounters::Count(Counter counter)
{
    if (m_counting)
        return;
    TDbfTable& table = m_window.subscribers();
    if (!table.Active())
        return;
    ui::Form& form = *m_window.form;
    const int panel = int(counter);
    // The addresses are the file's record count: no walk, nothing moves.
    if (counter == Counter::Addresses) {
        form.setPanelText(panel, QString::number(table.RecordCount()));
        return;
    }
    const std::string issue = m_window.currentIssue();
    std::int64_t NOREV = 0;
    const auto [at, ec] = std::from_chars(issue.data(), issue.data() + issue.size(), NOREV);
    if (issue.empty() || ec != std::errc() || at != issue.data() + issue.size()) {
        ui::dialogs().inform(QString::fromUtf8(countertext::NoAccount));
        return;
    }

    // The count ends on the last subscriber: the entry in progress is
    // saved first, on its own record; when it cannot be, nothing is counted.
    m_window.finishEntry();
    table.CheckBrowseMode();

    m_counting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_counting};
    QLabel* shown = form.statusPanel(panel);
    auto show = [&](std::int64_t figure) {
        form.setPanelText(panel, QString::number(figure));
        shown->repaint();
    };
    show(0);
    // The figure grows on the screen; the window repaints, and what the
    // operator types or clicks meanwhile waits for the end of the count.
    const std::int64_t total = walkSubscribers(
        table.FullTableName(), counter, NOREV, table.UseDeleted(),
        [&](std::int64_t figure) {
            show(figure);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        RepaintInterval);
    show(total);
    table.Last();
}

} // namespace korbal::entry
