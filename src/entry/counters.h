#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korbal {
class TDbfTable;
}
namespace korbal::ui {
class Form;
}

namespace korbal::entry {

//! The figures of the entry window's status bar computed on demand, each
//! named by the panel it goes to.
enum class Counter { Addresses = 3, Subscribers = 4, Free = 5, DirectDebit = 6, Copies = 7 };

//! The fields of a subscriber record a counter looks at.
struct ServedFields {
    std::int64_t ROUTA = 0;
    std::int64_t DERNUSERVI = 0;
    std::int64_t TABPRIX = 0;
    std::int64_t NBEXP = 0;
};

//! What one subscriber adds to a counter at the current issue `NOREV`. Only
//! a subscriber served (ROUTA above 0) whose last issue is at least the
//! current one counts (9999, open-ended, always is); then the price code
//! sorts them: 10 to 89 paying, below 10 free, above 89 direct debit. The
//! copies add NBEXP; the addresses are no walk and add nothing here.
std::int64_t countedAs(Counter counter, const ServedFields& record, std::int64_t NOREV);

//! Walks the subscriber file `file` through a read-only handle of its own,
//! in the file's order, skipping deleted records unless `withDeleted`, and
//! adds up what each record gives `counter`. `progress` gets the figure so
//! far at most once per `interval`; the final figure is returned. Another
//! workstation may write the file meanwhile: the walk takes the records
//! the file held when it started.
std::int64_t walkSubscribers(const std::string& file, Counter counter, std::int64_t NOREV, bool withDeleted,
                             const std::function<void(std::int64_t)>& progress, std::chrono::milliseconds interval);

//! The counters of the entry window: a click on the caption of panels 3 to
//! 7 computes that panel. The entry in progress is completed first (a
//! count ends on the last subscriber); the walk reads the file through a
//! handle of its own, showing the figure as it grows, and leaves the
//! subscriber table on its last record in its current order.
class EntryCounters : public QObject {
public:
    //! What the counters need of the entry window.
    struct Window {
        ui::Form* form = nullptr;
        //! The subscriber table (Table1).
        std::function<TDbfTable&()> subscribers;
        //! The current issue NOREV of the account selected; empty when none.
        std::function<std::string()> currentIssue;
        //! Completes the entry in progress; throws when it cannot be saved.
        std::function<void()> finishEntry;
    };
    explicit EntryCounters(Window window);

    //! How often the figure being computed is shown again.
    static constexpr std::chrono::milliseconds RepaintInterval{50};

    //! Computes one panel.
    void Count(Counter counter);
    bool counting() const { return m_counting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Window m_window;
    bool m_counting = false;
};

namespace countertext {
inline const char* const NoAccount =
    "Aucun compte n'est sélectionné : choisissez le compte de la revue (menu « Comptes ») pour compter les "
    "abonnés servis au numéro en cours.";
} // namespace countertext

} // namespace korbal::entry
