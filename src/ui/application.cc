#include "ui/application.h"

#include "ui/dialogs.h"

#include <QEvent>
#include <QWidget>

#include <stdexcept>

namespace korbal::ui {

namespace {
int g_hintHidePause = -1;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && g_hintHidePause >= 0) {
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            widget->setToolTipDuration(g_hintHidePause);
    }
    // Last line of defence: handlers of the window layer are guarded
    // already; this catches what an event handler of our widgets raises.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportError(std::current_exception());
        return false;
    }
}

void setHintHidePause(int milliseconds)
{
    g_hintHidePause = milliseconds;
}

int hintHidePause()
{
    return g_hintHidePause;
}

void reportError(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Erreur inconnue");
    }
    try {
        dialogs().error(text);
    } catch (...) {
        // A failing error box must not take the program down with it.
    }
}

void guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        reportError(std::current_exception());
    }
}

bool guardedBool(const std::function<bool()>& handler, bool fallback)
{
    try {
        return handler();
    } catch (...) {
        reportError(std::current_exception());
        return fallback;
    }
}

} // namespace korbal::ui
