#pragma once

class QPushButton;

namespace korbal::ui {

class Form;

//! The two opening modes of a reference window (accounts, payers, products,
//! price tables). The caller enables exactly one of two buttons before
//! showing the window: the pick button, which writes the chosen row into
//! the caller's record and closes the window (selection mode, the window
//! shown modally), or "Quitte", which only closes it (maintenance mode,
//! not modal). The window reads its mode back from the buttons.
class PickModes {
public:
    explicit PickModes(Form& form) : m_form(form) {}
    //! The window's two buttons, once it made them.
    void SetButtons(QPushButton* pick, QPushButton* quit)
    {
        m_pick = pick;
        m_quit = quit;
    }

    //! Selection: the pick button enabled, "Quitte" disabled.
    void PrepareSelection();
    //! Maintenance: "Quitte" enabled, the pick button disabled.
    void PrepareMaintenance();
    //! Whether a row is picked: the pick button is enabled.
    bool Selecting() const;

    //! Closes the window: a modal one with `result`, another one hidden.
    void Close(int result);

private:
    Form& m_form;
    QPushButton* m_pick = nullptr;
    QPushButton* m_quit = nullptr;
};

} // namespace korbal::ui
