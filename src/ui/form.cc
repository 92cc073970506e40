#include "ui/form.h"

#include "ui/activation.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QtGui/qevent.h>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QScreen>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

#include <stdexcept>

namespace korbal::ui {

namespace {
const char* const VisibleWindowModal = "Impossible de rendre modale une fenêtre visible";
}

//! Sees every focus and key event of the application once and hands those
//! of a window's controls to that window. One object for all windows, so
//! that forty windows do not each filter every event.
class FocusRouter : public QObject {
public:
    static void ensureInstalled()
    {
        static FocusRouter* router = nullptr;
        if (!router) {
            router = new FocusRouter;
            router->setParent(qApp);
            qApp->installEventFilter(router);
        }
    }

    //! The reasons of the activations of every window of the program.
    static ActivationTracker& activations()
    {
        static ActivationTracker tracker;
        return tracker;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ApplicationStateChange || type == QEvent::WindowActivate ||
            type == QEvent::WindowStateChange) {
            activation(watched, event);
            return false;
        }
        if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (widget->isWindow()) {
            // A key pressed while the window itself has the focus goes to
            // the window's own handler.
            Form* form = dynamic_cast<Form*>(widget);
            if (!form || type != QEvent::KeyPress)
                return false;
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus != widget && widget->isAncestorOf(focus))
                return false; // left by the focused control: routed already
            auto* key = static_cast<QKeyEvent*>(event);
            return form->keyPress(widget, key->key(), key->modifiers());
        }
        Form* form = dynamic_cast<Form*>(widget->window());
        if (!form)
            return false;
        if (type == QEvent::FocusIn) {
            form->focusIn(widget);
        } else if (type == QEvent::FocusOut) {
            form->focusOut(widget, static_cast<QFocusEvent*>(event)->reason());
        } else {
            // A key the focused control leaves goes on to its parents: it
            // was routed already.
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus != widget && widget->isAncestorOf(focus))
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            return form->keyPress(widget, key->key(), key->modifiers());
        }
        return false;
    }

    // What the platform reports about the program's windows, seen before
    // the window itself gets the event: a form activated learns why.
    static void activation(QObject* watched, QEvent* event)
    {
        if (event->type() == QEvent::ApplicationStateChange) {
            if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
                activations().programDeactivated();
            return;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return;
        if (event->type() == QEvent::WindowStateChange) {
            if (widget->isMinimized())
                activations().windowMinimised(widget);
            return;
        }
        const ActivationReason reason = activations().windowActivated(widget);
        if (Form* form = dynamic_cast<Form*>(widget))
            form->m_activation = reason;
    }
};

Form::Form(const QString& name, const QString& caption, QWidget* parent) : QMainWindow(parent)
{
    FocusRouter::ensureInstalled();
    setObjectName(name);
    setAccessibleDescription(name);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
}

Form::~Form()
{
    // The controls die after this object's own part: they must not reach it.
    for (const auto& entry : m_handlers)
        disconnect(entry.first, nullptr, this, nullptr);
}

void Form::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

QString Form::caption() const
{
    return windowTitle();
}

void Form::placeForShowing()
{
    QWidget* opener = QApplication::activeWindow();
    if (opener == this || (opener && !opener->isVisible()))
        opener = nullptr;
    QScreen* screen = opener ? opener->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();

    // At least as large as the contents need (all the tabs of a page
    // control, every button). A window never sized takes its contents'
    // size.
    ensurePolished();
    if (QLayout* l = layout())
        l->activate();
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // The size the window was given stays: only what it grows by is kept
    // within the screen.
    QSize size = this->size().expandedTo(minimumSizeHint());
    if (room.isValid())
        size = size.boundedTo(room.size().expandedTo(this->size()));
    size = size.expandedTo(minimumSize()).boundedTo(maximumSize());
    resize(size);

    // The frame is the window manager's: taken as the opener's (none for
    // the first window, whose frame is not known yet).
    QMargins frame;
    if (opener) {
        const QRect outer = opener->frameGeometry();
        const QRect inner = opener->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize outerSize = size.grownBy(frame);
    const QRect over = opener ? opener->frameGeometry() : room;
    QPoint topLeft = over.center() - QPoint(outerSize.width() / 2, outerSize.height() / 2) + QPoint(1, 1);
    if (room.isValid()) {
        topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - outerSize.width())));
        topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outerSize.height())));
    }
    move(topLeft);
}

void Form::Show()
{
    if (!isVisible())
        placeForShowing();
    show();
    raise();
    activateWindow();
}

int Form::ShowModal()
{
    return dialogs().showModal(*this);
}

void Form::setModalResult(int result)
{
    m_modalResult = result;
    if (result != mrNone && m_modal) {
        if (!close())
            m_modalResult = mrNone;
    }
}

int Form::runModalLoop()
{
    if (isVisible() || m_modal)
        throw std::runtime_error(VisibleWindowModal);
    QPointer<QWidget> previous = QApplication::activeWindow();
    m_modalResult = mrNone;
    m_modal = true;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_loop = &loop;
    Show(); // placed over the caller, still the active window
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    m_modal = false;
    setWindowModality(Qt::NonModal);
    // Without a window manager nothing else gives the caller its
    // activation back.
    if (previous && previous->isVisible())
        QApplication::setActiveWindow(previous);
    return m_modalResult;
}

int Form::runScripted(const std::function<void(Form&)>& drive)
{
    if (isVisible() || m_modal)
        throw std::runtime_error(VisibleWindowModal);
    QPointer<QWidget> previous = QApplication::activeWindow();
    m_modalResult = mrNone;
    m_modal = true;
    placeForShowing();
    show();
    QApplication::setActiveWindow(this);
    try {
        drive(*this);
    } catch (...) {
        m_modal = false;
        hide();
        throw;
    }
    if (isVisible() && !close()) {
        // The script left the window open and it refuses to close: a modal
        // window cannot stay up once its caller goes on.
        hide();
    }
    m_modal = false;
    if (previous)
        QApplication::setActiveWindow(previous);
    return m_modalResult;
}

void Form::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (OnShow && !event->spontaneous())
        guarded(OnShow);
}

void Form::closeEvent(QCloseEvent* event)
{
    if (OnCloseQuery && !guardedBool(OnCloseQuery, false)) {
        event->ignore();
        return;
    }
    if (m_modal && m_modalResult == mrNone)
        m_modalResult = mrCancel;
    if (OnClose)
        guarded(OnClose);
    event->accept();
    if (m_loop)
        m_loop->quit();
}

bool Form::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate && OnActivate)
        guarded(OnActivate);
    else if (event->type() == QEvent::WindowDeactivate && OnDeactivate)
        guarded(OnDeactivate);
    return result;
}

QWidget* Form::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

void Form::setControlEnabled(const QString& name, bool enabled)
{
    if (QWidget* w = control(name))
        w->setEnabled(enabled);
    else
        throw std::logic_error("no control " + name.toStdString() + " in " + objectName().toStdString());
}

bool Form::controlEnabled(const QString& name) const
{
    QWidget* w = control(name);
    return w && w->isEnabled();
}

void Form::focusControl(const QString& name)
{
    if (QWidget* w = control(name))
        w->setFocus(Qt::OtherFocusReason);
    else
        throw std::logic_error("no control " + name.toStdString() + " in " + objectName().toStdString());
}

QLabel* Form::heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    nameControl(label, QStringLiteral("Label1"));
    QFont bold = label->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    label->setFont(bold);
    return label;
}

void Form::nameControl(QWidget* control, const QString& name, const QString& label)
{
    control->setObjectName(name);
    const bool named = qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractItemView*>(control)
        || qobject_cast<QTabWidget*>(control) || qobject_cast<QComboBox*>(control)
        || qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QTextEdit*>(control)
        || qobject_cast<QAbstractSpinBox*>(control);
    if (named)
        control->setAccessibleName(label.isEmpty() ? name : label + QStringLiteral(" (") + name + QStringLiteral(")"));
    else
        control->setAccessibleDescription(name);
}

Form::ControlHandlers& Form::handlersOf(QWidget* control)
{
    auto it = m_handlers.find(control);
    if (it != m_handlers.end())
        return it->second;
    // A control deleted takes its handlers with it, so that another one
    // made later at the same address does not inherit them.
    connect(control, &QObject::destroyed, this, [this, control] {
        m_handlers.erase(control);
        if (m_entered == control)
            m_entered = nullptr;
    });
    return m_handlers[control];
}

void Form::onEnter(QWidget* control, std::function<void()> handler)
{
    handlersOf(control).enter = std::move(handler);
}

void Form::onExit(QWidget* control, std::function<void()> handler)
{
    handlersOf(control).exit = std::move(handler);
}

void Form::onKeyDown(QWidget* control, KeyHandler handler)
{
    handlersOf(control).key = std::move(handler);
}

// Entering a control runs its enter handler once; coming back to the same
// control after the window was inactive is no new entry.
void Form::focusIn(QWidget* widget)
{
    if (m_inExit || widget == m_entered)
        return;
    runEnter(widget);
}

void Form::runEnter(QWidget* widget)
{
    m_entered = widget;
    auto it = m_handlers.find(widget);
    if (it != m_handlers.end() && it->second.enter)
        guarded(it->second.enter);
}

// Leaving a control for another one of this window runs its exit handler
// while the focus is already on the way. The handler may show modal windows
// (the focus events they cause are ignored while it runs), put the focus
// back on the control (it then stays there, with no new entry) or send it
// elsewhere (that move wins and the control reached is entered).
void Form::focusOut(QWidget* widget, Qt::FocusReason reason)
{
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    if (m_inExit || widget != m_entered)
        return;
    m_entered = nullptr;
    auto it = m_handlers.find(widget);
    if (it == m_handlers.end() || !it->second.exit)
        return;
    QPointer<QWidget> target = QApplication::focusWidget();
    QPointer<QWidget> left = widget;
    m_inExit = true;
    guarded(it->second.exit);
    m_inExit = false;
    QWidget* now = QApplication::focusWidget();
    if (now == target)
        return; // the coming focus-in enters the target
    if (now == left) {
        m_entered = now;
        return;
    }
    if (now && now->window() == this)
        runEnter(now);
}

bool Form::keyPress(QWidget* widget, int key, Qt::KeyboardModifiers modifiers)
{
    if (OnKeyDown && guardedBool([&] { return OnKeyDown(key, modifiers); }, true))
        return true;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        auto it = m_handlers.find(w);
        if (it != m_handlers.end() && it->second.key)
            return guardedBool([&] { return it->second.key(key, modifiers); }, true);
    }
    return false;
}

void Form::setStatusPanels(const std::vector<StatusPanel>& panels)
{
    for (QWidget* item : m_statusItems)
        delete item;
    m_statusItems.clear();
    m_panels.clear();
    m_captions.clear();
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bool captions = false;
    for (const StatusPanel& p : panels)
        captions = captions || !p.caption.isEmpty();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        // A panel takes at least its width, and the width of its text
        // and caption where the bar has room: nothing shown is cut.
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setMinimumWidth(panels[i].width);
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        label->setAlignment(panels[i].alignment | Qt::AlignVCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        m_panels.push_back(label);
        if (!captions) {
            bar->addWidget(label);
            m_statusItems.push_back(label);
            continue;
        }
        // The caption stands above its panel, in one column of the same
        // width.
        auto* box = new QWidget(bar);
        box->setObjectName(QStringLiteral("StatusBox%1").arg(i));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* caption = new QLabel(panels[i].caption, box);
        nameControl(caption, QStringLiteral("StatusCaption%1").arg(i));
        caption->setAlignment(panels[i].alignment | Qt::AlignVCenter);
        caption->setToolTip(panels[i].hint);
        label->setParent(box);
        column->addWidget(caption);
        column->addWidget(label);
        box->setMinimumWidth(std::max(panels[i].width, caption->sizeHint().width()));
        box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        bar->addWidget(box);
        m_statusItems.push_back(box);
        m_captions.push_back(caption);
    }
}

QLabel* Form::statusPanel(int index) const
{
    return m_panels.at(std::size_t(index));
}

QLabel* Form::statusCaption(int index) const
{
    return index >= 0 && std::size_t(index) < m_captions.size() ? m_captions[std::size_t(index)] : nullptr;
}

void Form::setPanelText(int index, const QString& text)
{
    statusPanel(index)->setText(text);
}

QString Form::panelText(int index) const
{
    return statusPanel(index)->text();
}

QMenu* Form::addMenuGroup(const QString& name, const QString& caption)
{
    QMenu* menu = menuBar()->addMenu(caption);
    menu->setObjectName(name + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction* Form::addMenuItem(QMenu* group, const QString& name, const QString& caption, std::function<void()> handler)
{
    QAction* action = group ? group->addAction(caption) : menuBar()->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
        if (handler)
            guarded(handler);
    });
    return action;
}

void Form::addMenuSeparator(QMenu* group)
{
    group->addSeparator();
}

QAction* Form::menuAction(const QString& name) const
{
    for (QAction* action : menuBar()->findChildren<QAction*>())
        if (action->objectName() == name)
            return action;
    for (QAction* action : menuBar()->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void Form::setMenuEnabled(const QString& name, bool enabled)
{
    QAction* action = menuAction(name);
    if (!action)
        throw std::logic_error("no menu item " + name.toStdString());
    action->setEnabled(enabled);
}

bool Form::menuEnabled(const QString& name) const
{
    QAction* action = menuAction(name);
    return action && action->isEnabled();
}

} // namespace korbal::ui
