#pragma once

#include <string>

namespace korbal::entry {

class TMajCommande;

//! A change of a subscriber's status by a key of the grid or the search
//! fields: its question, its origin code and whether the subscriber stops
//! being served.
struct StatusChange {
    const char* question;
    const char* origin;
    bool stopsService; //!< ROUTA := 0
};

//! F9 returned mail, F10 reminders suspended, F11 (and Delete in the grid)
//! cancellation, F12 refund (its letter window, TRemboursementQuery, opens
//! once the status is saved). Each asks its question first; Yes journals the
//! subscriber with the new status, saves it and puts the focus on the name
//! search; No changes nothing. A subscriber that another workstation is
//! editing is refused before the question, with nothing written.
class StatusKeys {
public:
    explicit StatusKeys(TMajCommande& window) : m_window(window) {}

    //! The change a key makes, or nullptr for another key.
    static const StatusChange* forKey(int key);
    //! Runs the change of `key` on the current subscriber; false for a key
    //! that changes no status.
    bool run(int key);

private:
    void apply(const StatusChange& change, bool refund);

    TMajCommande& m_window;
};

namespace statustext {
inline const char* const ReturnedMail = "N.P.A.I. ?";
inline const char* const SuspendReminders = "Suspension des relances ?";
inline const char* const Cancel = "Suppression ?";
inline const char* const Refund = "Remboursement?";
} // namespace statustext

} // namespace korbal::entry
