#pragma once

#include "ui/activation.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QEventLoop;
class QLabel;
class QMenu;

namespace korbal::ui {

//! Results of a window shown modally.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

//! One panel of a window's status bar: its width is the least it takes; a
//! text or a caption wider than that widens it as far as the bar has room.
struct StatusPanel {
    int width = 50;
    Qt::Alignment alignment = Qt::AlignLeft;
    //! A caption shown above the panel (none when empty), with its hint.
    QString caption = {};
    QString hint = {};
};

//! Handler of a key pressed in a control (or anywhere in the window for the
//! window's own handler); returns true when it used the key, which then goes
//! no further.
using KeyHandler = std::function<bool(int key, Qt::KeyboardModifiers modifiers)>;

//! The base of every window: created once and hidden, shown on demand
//! (non-modal, or modal with a result), with its caption, events, controls
//! reached by their described names, a status bar of fixed panels, a main
//! menu, and the field enter/exit and key handlers of its controls.
class Form : public QMainWindow {
public:
    Form(const QString& name, const QString& caption, QWidget* parent = nullptr);
    ~Form() override;

    void setCaption(const QString& caption);
    QString caption() const;

    //! Shows the window without waiting. A window not shown yet is first
    //! placed centred over the window that opens it (the active one), or
    //! over the screen for the first window; the program places it itself,
    //! a window manager may not. It is also made at least as large as its
    //! contents ask, within the screen.
    void Show();
    //! Shows the window modally through the dialog service; its modal result.
    int ShowModal();
    //! Setting a result other than mrNone closes a window shown modally.
    void setModalResult(int result);
    int modalResult() const { return m_modalResult; }
    bool isShowingModal() const { return m_modal; }
    //! What the dialog service calls: runs the modal event loop.
    int runModalLoop();
    //! What a scripted dialog service calls instead: shows the window as a
    //! modal one would be, lets `drive` act on it, and closes it.
    int runScripted(const std::function<void(Form&)>& drive);

    // Events, named as the windows know them.
    std::function<void()> OnShow;
    //! The window became the active window; activationReason() says why.
    std::function<void()> OnActivate;
    std::function<void()> OnDeactivate;
    //! Asked before closing; false keeps the window open.
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnClose;
    //! Keys pressed anywhere in the window, before the control's own handler.
    KeyHandler OnKeyDown;

    // Controls by their described names.
    QWidget* control(const QString& name) const;
    void setControlEnabled(const QString& name, bool enabled);
    bool controlEnabled(const QString& name) const;
    void focusControl(const QString& name);
    //! Gives a control its described name: objectName, and for assistive
    //! technology either the description (windows, labels, buttons: their
    //! visible text stays their name) or the name (edits, grids, tabs:
    //! "visible label (name)" when a label is given).
    static void nameControl(QWidget* control, const QString& name, const QString& label = {});
    //! The heading of a window's client area: a label "Label1" in bold, a
    //! fifth larger than the text under it, the same in every window.
    static QLabel* heading(const QString& text, QWidget* parent);

    // Field enter and exit, and keys of one control.
    void onEnter(QWidget* control, std::function<void()> handler);
    void onExit(QWidget* control, std::function<void()> handler);
    void onKeyDown(QWidget* control, KeyHandler handler);

    // Status bar.
    void setStatusPanels(const std::vector<StatusPanel>& panels);
    int statusPanelCount() const { return int(m_panels.size()); }
    QLabel* statusPanel(int index) const;
    //! The caption above a panel; null when the panels have no captions.
    QLabel* statusCaption(int index) const;
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;

    // Main menu.
    QMenu* addMenuGroup(const QString& name, const QString& caption);
    //! An item of a group, or of the menu bar itself when `group` is null.
    QAction* addMenuItem(QMenu* group, const QString& name, const QString& caption, std::function<void()> handler);
    void addMenuSeparator(QMenu* group);
    //! A group's or an item's action by its name.
    QAction* menuAction(const QString& name) const;
    void setMenuEnabled(const QString& name, bool enabled);
    bool menuEnabled(const QString& name) const;

    //! Why the window was last activated, as the platform reported it:
    //! from another window or box of the program, from another program,
    //! restored from minimised (see comesBackFromProgram).
    ActivationReason activationReason() const { return m_activation; }

    //! The control that last entered (the one whose exit runs next).
    QWidget* enteredControl() const { return m_entered; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class FocusRouter;
    //! Size and place before showing: centred over `opener` (the screen
    //! when null), within the screen.
    void placeForShowing();
    void focusIn(QWidget* widget);
    void focusOut(QWidget* widget, Qt::FocusReason reason);
    bool keyPress(QWidget* widget, int key, Qt::KeyboardModifiers modifiers);
    void runEnter(QWidget* widget);
    struct ControlHandlers;
    ControlHandlers& handlersOf(QWidget* control);

    struct ControlHandlers {
        std::function<void()> enter;
        std::function<void()> exit;
        KeyHandler key;
    };
    std::unordered_map<QWidget*, ControlHandlers> m_handlers;
    QWidget* m_entered = nullptr;
    bool m_inExit = false;

    ActivationReason m_activation = ActivationReason::FirstActivation;
    std::vector<QLabel*> m_panels;
    std::vector<QLabel*> m_captions;
    std::vector<QWidget*> m_statusItems; //!< what the status bar holds: panels, or captioned columns
    int m_modalResult = mrNone;
    bool m_modal = false;
    QEventLoop* m_loop = nullptr;
};

} // namespace korbal::ui
