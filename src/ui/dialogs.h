#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QFont;
class QPrinter;
class QWidget;

namespace korbal::ui {

class Form;

//! Answers of the message boxes.
enum class Answer { Yes, No, Cancel, Ok };

//! The one way windows talk to the operator in boxes and common dialogs.
//! Windows never open message boxes or run event loops themselves: the
//! application's service does, and tests put a scripted one in its place.
class DialogService {
public:
    virtual ~DialogService() = default;

    //! Information box with OK.
    virtual void inform(const QString& text) = 0;
    //! Error box with OK (escaping errors end up here).
    virtual void error(const QString& text) = 0;
    //! Confirmation with Yes and No.
    virtual Answer confirm(const QString& text) = 0;
    //! Confirmation with Yes, No and Cancel.
    virtual Answer confirm3(const QString& text) = 0;
    //! Shows a window modally and returns its modal result.
    virtual int showModal(Form& form);
    //! File name to open, empty when cancelled.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    //! File name to open, from a dialog with a "read-only" box: `readOnly`
    //! says whether the operator ticked it.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                                 bool& readOnly) = 0;
    //! File name to save, empty when cancelled.
    virtual QString saveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    //! The print dialog: false when cancelled. Qt's own unless replaced.
    virtual bool choosePrinter(QPrinter& printer);
    //! The font dialog, preset with `font`: false when cancelled.
    virtual bool chooseFont(QFont& font);
    //! A line of text asked with `question`, preset with `value` and
    //! replaced by what the operator typed: false when cancelled (`value`
    //! then unchanged).
    virtual bool askText(const QString& question, QString& value);
};

//! The service in use; a QtDialogService until another one is installed.
DialogService& dialogs();
//! Installs a service (nullptr: back to the Qt one) and returns the
//! previous one to the caller, who keeps it alive.
std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service);

//! Message boxes and file dialogs of Qt, with French captions and buttons.
class QtDialogService : public DialogService {
public:
    void inform(const QString& text) override;
    void error(const QString& text) override;
    Answer confirm(const QString& text) override;
    Answer confirm3(const QString& text) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                         bool& readOnly) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
};

// Captions of the boxes and their buttons.
namespace dialogtext {
inline const char* const InformationCaption = "Information";
inline const char* const ConfirmationCaption = "Confirmation";
inline const char* const ErrorCaption = "Erreur";
inline const char* const QuestionCaption = "Question";
inline const char* const Yes = "&Oui";
inline const char* const No = "&Non";
inline const char* const Cancel = "Annuler";
inline const char* const Ok = "OK";
inline const char* const ReadOnly = "Ouvrir en &lecture seule";
} // namespace dialogtext

} // namespace korbal::ui
