#include "entry/status_keys.h"

#include "entry/journal.h"
#include "entry/maj_commande.h"
#include "entry/subscription_tab.h"
#include "model/data_module.h"
#include "storage/dbf_date.h"
#include "ui/dialogs.h"

namespace korbal::entry {

namespace {

const StatusChange ReturnedMail{statustext::ReturnedMail, "NPA", true};
const StatusChange SuspendReminders{statustext::SuspendReminders, "SRL", false};
const StatusChange Cancellation{statustext::Cancel, "ANN", true};
const StatusChange Refund{statustext::Refund, "RBF", true};

} // namespace

const StatusChange* StatusKeys::forKey(int key)
{
    switch (key) {
    case Qt::Key_F9: return &ReturnedMail;
    case Qt::Key_F10: return &SuspendReminders;
    case Qt::Key_F11:
    case Qt::Key_Delete: return &Cancellation;
    case Qt::Key_F12: return &Refund;
    default: return nullptr;
    }
}

bool StatusKeys::run(int key)
{
    const StatusChange* change = forKey(key);
    if (!change)
        return false;
    apply(*change, key == Qt::Key_F12);
    return true;
}

// The subscriber is taken (locked) before the question, so that nobody
// changes it between the answer and the save; No lets it go unchanged.
void StatusKeys::apply(const StatusChange& change, bool refund)
{
    TMajCommande& w = m_window;
    w.Entry.finish();
    TDbfTable& t1 = w.table1();
    if (!t1.Active() || t1.IsEmpty())
        return;
    t1.CheckBrowseMode();
    const std::string number = t1.FieldByName("NOABO").AsString();
    if (refund)
        w.SVGNOABO = number;
    try {
        t1.Edit();
    } catch (const EDatabaseError& e) {
        if (std::string_view(e.what()) != dbmsg::RecordLocked)
            throw;
        ui::dialogs().inform(QString::fromUtf8(majtext::SubscriberLocked).arg(QString::fromStdString(number)));
        return;
    }
    try {
        if (ui::dialogs().confirm(QString::fromUtf8(change.question)) != ui::Answer::Yes) {
            t1.Cancel();
            return;
        }
        if (change.stopsService)
            t1.FieldByName("ROUTA").SetAsInteger(0);
        t1.FieldByName("ORIGINE").SetAsString(change.origin);
        t1.FieldByName("DATE").SetAsDate(dbfdate::today());
        // The journal first: a status saved is always journalled.
        appendToJournal(t1, w.m_data->Table7, false);
        t1.Post();
    } catch (...) {
        t1.Cancel();
        throw;
    }
    w.Edit1->setFocus(Qt::OtherFocusReason);
    // The refund letter of the subscriber (SVGNOABO), once the status is
    // saved.
    if (refund)
        w.Menu->open("TRemboursementQuery");
}

} // namespace korbal::entry
