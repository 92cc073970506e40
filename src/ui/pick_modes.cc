/*
 * Selects a reference window's mode by enabling one of its two buttons, and closes the window with
 * a modal result or a plain close.
 */
#include "ui/pick_modes.h"

#include "ui/form.h"

#include <QPushButton>

namespace korbal::ui {

void PickModes::PrepareSelection()
{
    m_quit->setEnabled(false);
    m_pick->setEnabled(true);
}

void PickModes::PrepareMaintenance()
{
    m_quit->setEnabled(true);
    m_pick->setEnabled(false);
}

bool PickModes::Selecting() const
{
    // False until SetButtons gives a pick button.
    return m_pick && m_pick->isEnabled();
}

void PickModes::Close(int result)
{
    // Only a modal window keeps `result`; a non-modal close drops it.
    if (m_form.isShowingModal())
        m_form.setModalResult(result);
    else
        m_form.close();
}

} // namespace korbal::ui
