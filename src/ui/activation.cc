#include "ui/activation.h"

#include <QObject>

#include <algorithm>

namespace korbal::ui {

bool comesBackFromProgram(ActivationReason reason)
{
    return reason == ActivationReason::FirstActivation || reason == ActivationReason::FromOwnWindow;
}

void ActivationTracker::programDeactivated()
{
    m_programLeft = true;
}

void ActivationTracker::windowMinimised(QObject* window)
{
    m_minimised.emplace_back(window);
}

ActivationReason ActivationTracker::windowActivated(QObject* window)
{
    const auto minimised = std::find(m_minimised.begin(), m_minimised.end(), window);
    ActivationReason reason;
    if (minimised != m_minimised.end())
        reason = ActivationReason::Restored;
    else if (m_programLeft)
        reason = ActivationReason::FromOutside;
    else if (!m_started)
        reason = ActivationReason::FirstActivation;
    else if (m_lastActive == window)
        reason = ActivationReason::Regained;
    else
        reason = ActivationReason::FromOwnWindow;

    std::erase_if(m_minimised, [window](const QPointer<QObject>& w) { return !w || w == window; });
    m_programLeft = false;
    m_started = true;
    m_lastActive = window;
    return reason;
}

} // namespace korbal::ui
