#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace korbal::ui {

//! The application object: any error that escapes a handler is shown in an
//! error box through the dialog service, and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

//! The application-wide time a hint stays shown (milliseconds).
void setHintHidePause(int milliseconds);
int hintHidePause();

//! Shows an escaping error in the error box (its exact message).
void reportError(std::exception_ptr error);

//! Runs a handler; an error it raises is reported and ends only the handler.
//! Every handler the window layer calls from the event loop goes through it.
void guarded(const std::function<void()>& handler);

//! Same, for handlers with an answer; `fallback` when the handler fails.
bool guardedBool(const std::function<bool()>& handler, bool fallback);

} // namespace korbal::ui
