#pragma once

#include <QPointer>

#include <vector>

class QObject;

namespace korbal::ui {

//! Why a window of the program became the active window.
enum class ActivationReason {
    FirstActivation, //!< nothing of the program was active before: the program starts
    FromOwnWindow,   //!< another window or a box of the program was active last
    FromOutside,     //!< the program had lost the activation: another program was used
    Restored,        //!< the window comes back from being minimised
    Regained,        //!< the window was the last one active and nothing came between
};

//! Whether an activation means that the operator comes back to the window
//! from one of the program's own windows or boxes (the start counts as
//! such). Coming back from another program, restoring the minimised window
//! or a window regaining the activation it had are not.
bool comesBackFromProgram(ActivationReason reason);

//! Follows what the platform reports about the program's windows and gives
//! the reason of each activation. The reports come in either order for a
//! change between two windows of the program (the window layer sees the
//! new window activated before or after the old one is deactivated), so
//! the reason rests on the window activated last, on whether the program
//! lost the activation meanwhile and on whether the window was minimised.
class ActivationTracker {
public:
    //! The program's state became inactive: none of its windows is active.
    void programDeactivated();
    //! A window of the program was minimised.
    void windowMinimised(QObject* window);
    //! A window of the program (a form, a message box, a file dialog)
    //! became the active window.
    ActivationReason windowActivated(QObject* window);

private:
    //! The window activated last; null once it is gone (a box closed).
    QPointer<QObject> m_lastActive;
    bool m_started = false;
    bool m_programLeft = false;
    std::vector<QPointer<QObject>> m_minimised;
};

} // namespace korbal::ui
