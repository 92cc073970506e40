#include "ui/dialogs.h"

#include <QFontDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "ui/form.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace korbal::ui {

namespace {

std::unique_ptr<DialogService>& current()
{
    static std::unique_ptr<DialogService> service = std::make_unique<QtDialogService>();
    return service;
}

QWidget* activeParent()
{
    return QApplication::activeWindow();
}

//! Gives the activation back to the window that had it once a box is gone.
//! Without a window manager (Xvfb, offscreen) nothing else would, and the
//! window would stay without focus.
class RestoreActive {
public:
    RestoreActive() : m_window(QApplication::activeWindow()) {}
    ~RestoreActive()
    {
        if (m_window && m_window->isVisible() && QApplication::activeWindow() != m_window)
            QApplication::setActiveWindow(m_window);
    }

private:
    QPointer<QWidget> m_window;
};

//! A box with the given buttons, each with its French text; returns the
//! answer of the button pressed (Escape gives `escape`).
Answer runBox(QMessageBox::Icon icon, const char* caption, const QString& text,
              std::initializer_list<Answer> answers, Answer escape)
{
    RestoreActive restore;
    QMessageBox box(icon, QString::fromUtf8(caption), text, QMessageBox::NoButton, activeParent());
    std::vector<std::pair<QAbstractButton*, Answer>> buttons;
    for (Answer a : answers) {
        QPushButton* b = nullptr;
        switch (a) {
        case Answer::Yes: b = box.addButton(QString::fromUtf8(dialogtext::Yes), QMessageBox::YesRole); break;
        case Answer::No: b = box.addButton(QString::fromUtf8(dialogtext::No), QMessageBox::NoRole); break;
        case Answer::Cancel:
            b = box.addButton(QString::fromUtf8(dialogtext::Cancel), QMessageBox::RejectRole);
            break;
        case Answer::Ok: b = box.addButton(QString::fromUtf8(dialogtext::Ok), QMessageBox::AcceptRole); break;
        }
        buttons.emplace_back(b, a);
        if (a == escape)
            box.setEscapeButton(b);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    box.exec();
    for (const auto& [button, answer] : buttons)
        if (box.clickedButton() == button)
            return answer;
    return escape;
}

} // namespace

DialogService& dialogs()
{
    return *current();
}

std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service)
{
    if (!service)
        service = std::make_unique<QtDialogService>();
    std::swap(service, current());
    return service;
}

int DialogService::showModal(Form& form)
{
    return form.runModalLoop();
}

bool DialogService::choosePrinter(QPrinter& printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

bool DialogService::chooseFont(QFont& font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, QApplication::activeWindow());
    if (ok)
        font = chosen;
    return ok;
}

bool DialogService::askText(const QString& question, QString& value)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromUtf8(dialogtext::QuestionCaption));
    dialog.setLabelText(question);
    dialog.setTextValue(value);
    dialog.setOkButtonText(QString::fromUtf8(dialogtext::Ok));
    dialog.setCancelButtonText(QString::fromUtf8(dialogtext::Cancel));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void QtDialogService::inform(const QString& text)
{
    runBox(QMessageBox::Information, dialogtext::InformationCaption, text, {Answer::Ok}, Answer::Ok);
}

void QtDialogService::error(const QString& text)
{
    runBox(QMessageBox::Critical, dialogtext::ErrorCaption, text, {Answer::Ok}, Answer::Ok);
}

Answer QtDialogService::confirm(const QString& text)
{
    return runBox(QMessageBox::Question, dialogtext::ConfirmationCaption, text, {Answer::Yes, Answer::No},
                  Answer::No);
}

Answer QtDialogService::confirm3(const QString& text)
{
    return runBox(QMessageBox::Question, dialogtext::ConfirmationCaption, text,
                  {Answer::Yes, Answer::No, Answer::Cancel}, Answer::Cancel);
}

QString QtDialogService::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    RestoreActive restore;
    return QFileDialog::getOpenFileName(activeParent(), caption, folder, filter);
}

QString QtDialogService::openFileName(const QString& caption, const QString& folder, const QString& filter,
                                      bool& readOnly)
{
    RestoreActive restore;
    // Qt's own dialog, as the platform's has no such box: the box goes
    // under the dialog's fields.
    QFileDialog dialog(activeParent(), caption, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    auto* box = new QCheckBox(QString::fromUtf8(dialogtext::ReadOnly), &dialog);
    box->setObjectName(QStringLiteral("ReadOnlyBox"));
    box->setChecked(readOnly);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog.layout())
        dialog.layout()->addWidget(box);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    readOnly = box->isChecked();
    return dialog.selectedFiles().first();
}

QString QtDialogService::saveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    RestoreActive restore;
    return QFileDialog::getSaveFileName(activeParent(), caption, folder, filter);
}

} // namespace korbal::ui
