/*
 * Implements the dialog service for tests. Each call appends a Message to a log, and the answers
 * come first-in-first-out from the queues filled by answer, fileName, modal, font and text. A
 * question, file dialog, print dialog, modal window or text prompt that finds its queue empty
 * throws ScriptError, while an empty font queue counts as a cancel. unusedScripts describes
 * whatever is still queued once a test ends.
 */
#include "ui/scripted_dialogs.h"

#include <QPrinter>

#include "ui/form.h"

namespace korbal::ui {

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Message& m : m_messages)
        out << m.text;
    return out;
}

QString ScriptedDialogs::unusedScripts() const
{
    QStringList left;
    // Each non-empty queue adds one part, so two answers and the file name a.dbf give: never used:
    // 2 answer(s), file name "a.dbf".
    if (!m_answers.empty())
        left << QStringLiteral("%1 answer(s)").arg(m_answers.size());
    for (const QString& name : m_fileNames)
        left << QStringLiteral("file name \"%1\"").arg(name);
    if (!m_modals.empty())
        left << QStringLiteral("%1 modal window script(s)").arg(m_modals.size());
    if (!m_fonts.empty())
        left << QStringLiteral("%1 font(s)").arg(m_fonts.size());
    if (!m_texts.empty())
        left << QStringLiteral("%1 typed text(s)").arg(m_texts.size());
    return left.isEmpty() ? QString() : QStringLiteral("never used: ") + left.join(QStringLiteral(", "));
}

void ScriptedDialogs::inform(const QString& text)
{
    m_messages.push_back({Kind::Inform, text});
}

void ScriptedDialogs::error(const QString& text)
{
    m_messages.push_back({Kind::Error, text});
}

Answer ScriptedDialogs::nextAnswer(const QString& text)
{
    if (m_answers.empty())
        throw ScriptError("unexpected question: " + text.toStdString());
    const Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

Answer ScriptedDialogs::confirm(const QString& text)
{
    // The box is logged before its answer is taken, so after a ScriptError the question can still
    // be found in messages().
    m_messages.push_back({Kind::Confirm, text});
    return nextAnswer(text);
}

Answer ScriptedDialogs::confirm3(const QString& text)
{
    m_messages.push_back({Kind::Confirm3, text});
    return nextAnswer(text);
}

int ScriptedDialogs::showModal(Form& form)
{
    // The form's object name is logged before the check, so a test can see which window was
    // unexpected.
    m_messages.push_back({Kind::Modal, form.objectName()});
    if (m_modals.empty())
        throw ScriptError("unexpected modal window: " + form.objectName().toStdString());
    // The script leaves the queue before it runs, so a modal window opened inside it takes the
    // next script and not this one.
    auto script = std::move(m_modals.front());
    m_modals.pop_front();
    return form.runScripted(script);
}

QString ScriptedDialogs::nextFileName(const QString& caption, bool& readOnly)
{
    if (m_fileNames.empty())
        throw ScriptError("unexpected file dialog: " + caption.toStdString());
    QString name = m_fileNames.front();
    // m_readOnly holds one flag for each name in m_fileNames, and both are popped together.
    readOnly = m_readOnly.front();
    m_fileNames.pop_front();
    m_readOnly.pop_front();
    return name;
}

QString ScriptedDialogs::nextFileName(const QString& caption)
{
    bool readOnly = false;
    QString name = nextFileName(caption, readOnly);
    // The name has already been taken from the queue when this throws.
    if (readOnly)
        throw ScriptError("the file dialog " + caption.toStdString() + " has no read-only box");
    return name;
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString&, const QString&)
{
    m_messages.push_back({Kind::OpenFile, caption});
    return nextFileName(caption);
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString&, const QString&, bool& readOnly)
{
    m_messages.push_back({Kind::OpenFile, caption});
    bool ticked = false;
    QString name = nextFileName(caption, ticked);
    // A cancelled dialog (an empty name) leaves the caller's readOnly as it was.
    if (!name.isEmpty())
        readOnly = ticked;
    return name;
}

QString ScriptedDialogs::saveFileName(const QString& caption, const QString&, const QString&)
{
    m_messages.push_back({Kind::SaveFile, caption});
    return nextFileName(caption);
}

bool ScriptedDialogs::choosePrinter(QPrinter& printer)
{
    m_messages.push_back({Kind::Print, QStringLiteral("Print")});
    // The print dialog uses the caption "Print" for both the log and the error, and a name queued
    // with the read-only box ticked throws here.
    const QString name = nextFileName(QStringLiteral("Print"));
    if (name.isEmpty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(name);
    return true;
}

bool ScriptedDialogs::chooseFont(QFont& font)
{
    m_messages.push_back({Kind::Font, font.family()});
    // An unscripted font dialog is a cancel, not an error; the font passed in is left as it was.
    if (m_fonts.empty())
        return false;
    font = m_fonts.front();
    m_fonts.pop_front();
    return true;
}

bool ScriptedDialogs::askText(const QString& question, QString& value)
{
    m_messages.push_back({Kind::Text, question});
    if (m_texts.empty())
        throw ScriptError("unexpected text question: " + question.toStdString());
    const std::optional<QString> typed = m_texts.front();
    m_texts.pop_front();
    // A queued nullopt is a cancelled prompt: the result is false and value is left untouched.
    if (!typed)
        return false;
    value = *typed;
    return true;
}

} // namespace korbal::ui
