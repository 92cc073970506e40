#pragma once

#include "ui/dialogs.h"

#include <QFont>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korbal::ui {

//! A dialog service for tests: it records every box shown, answers
//! questions and file dialogs from queues filled beforehand, and plays the
//! operator's part in modal windows with scripts. A question or a modal
//! window nobody scripted is an error (ScriptError), so that a test notices
//! a box it did not expect.
class ScriptedDialogs : public DialogService {
public:
    enum class Kind { Inform, Error, Confirm, Confirm3, OpenFile, SaveFile, Modal, Print, Font, Text };
    struct Message {
        Kind kind;
        QString text; //!< the message, the caption of a file dialog, or the window's name
        bool operator==(const Message&) const = default;
    };

    class ScriptError : public std::logic_error {
    public:
        using std::logic_error::logic_error;
    };

    //! Next answers to confirm/confirm3, in order.
    void answer(Answer a) { m_answers.push_back(a); }
    //! Next file names for file dialogs (empty: cancelled); `readOnly`:
    //! the open dialog's "read-only" box ticked.
    void fileName(const QString& name, bool readOnly = false)
    {
        m_fileNames.push_back(name);
        m_readOnly.push_back(readOnly);
    }
    //! What the operator does in the next modal window; the window closes
    //! afterwards with the result the script left (mrCancel if none).
    void modal(std::function<void(Form&)> script) { m_modals.push_back(std::move(script)); }

    const std::vector<Message>& messages() const { return m_messages; }
    //! The texts shown, of every kind, in order.
    QStringList texts() const;
    void clear() { m_messages.clear(); }
    //! Whether every answer, file name and modal script was used. A test
    //! that ends with one left never saw the box or window it scripted, and
    //! the checks inside an unused modal script never ran.
    bool allUsed() const { return m_answers.empty() && m_fileNames.empty() && m_modals.empty() && m_fonts.empty()
                                  && m_texts.empty(); }
    //! What is left unused, for a test's failure message; empty when
    //! allUsed().
    QString unusedScripts() const;

    void inform(const QString& text) override;
    void error(const QString& text) override;
    Answer confirm(const QString& text) override;
    Answer confirm3(const QString& text) override;
    int showModal(Form& form) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                         bool& readOnly) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    //! Takes the next file name: the printer then writes a PDF file of that
    //! name; an empty name is a cancelled dialog.
    bool choosePrinter(QPrinter& printer) override;
    //! Cancelled unless a font was queued with font().
    bool chooseFont(QFont& font) override;
    void font(const QFont& f) { m_fonts.push_back(f); }
    //! Takes the next typed text (nullopt: cancelled); the question is
    //! recorded with kind Text.
    bool askText(const QString& question, QString& value) override;
    void text(std::optional<QString> typed) { m_texts.push_back(std::move(typed)); }

private:
    Answer nextAnswer(const QString& text);
    //! The next file name; `readOnly` set to whether its box is ticked.
    QString nextFileName(const QString& caption, bool& readOnly);
    //! The next file name of a dialog without a "read-only" box: a name
    //! scripted with the box ticked is a ScriptError.
    QString nextFileName(const QString& caption);

    std::vector<Message> m_messages;
    std::deque<Answer> m_answers;
    std::deque<QString> m_fileNames;
    std::deque<bool> m_readOnly;
    std::deque<QFont> m_fonts;
    std::deque<std::optional<QString>> m_texts;
    std::deque<std::function<void(Form&)>> m_modals;
};

} // namespace korbal::ui
