#pragma once

#include "model/work_folder.h"
#include "ui/form.h"

#include <QString>

#include <memory>
#include <utility>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QSpinBox;
class QTextEdit;
class QToolBar;

namespace korbal::notes {

class TAboutBox;

namespace notestext {
inline const char* const SaveChanges = "Save changes to %1?";
inline const char* const Overwrite = "OK to overwrite %1";
inline const char* const Untitled = "Untitled";
inline const char* const Modified = "Modified";
inline const char* const Position = "Line: %1   Col: %2";
inline const char* const Filter = "Rich Text Files (*.RTF *.rtf);;Text Files (*.TXT *.txt)";
inline const char* const NoHelp = "Aucun fichier d'aide n'est installé.";
inline const char* const NotesFile = "planing.txt";
} // namespace notestext

//! The dossier notes editor: a small word processor on the dossier's
//! "planing.txt" (RTF once saved, plain text as installed) that opens,
//! edits, prints and saves any RTF or text file.
class TMainForm : public ui::Form {
public:
    //! `workFolder`, when given, sets Label1 to each dossier opened.
    explicit TMainForm(model::WorkFolder* workFolder = nullptr);
    ~TMainForm() override;

    // Controls.
    QTextEdit* Editor;
    QWidget* Ruler;
    QLabel* FirstInd;
    QLabel* LeftInd;
    QLabel* RightInd;
    QToolBar* StandardToolBar;
    QComboBox* FontName;
    QSpinBox* FontSize;
    QAction* BoldButton;
    QAction* ItalicButton;
    QAction* UnderlineButton;
    QAction* LeftAlign;
    QAction* CenterAlign;
    QAction* RightAlign;
    QAction* BulletsButton;
    QAction* UndoButton;
    QAction* CutButton;
    QAction* CopyButton;
    QAction* PasteButton;
    //! Hidden: the open dossier's folder ("C:\ABO\REVUE1"), set by the
    //! dossier opening through the work folder.
    QLabel* Label1;
    //! Shown modally by "&About...".
    std::unique_ptr<TAboutBox> AboutBox;

    // State.
    QString FFileName;
    bool FUpdating = false;
    bool FDragging = false;
    int FDragOfs = 0;

    //! Title of the application in the window title.
    static QString applicationTitle();

    // Handlers.
    void FormShow();
    void FormActivate();
    bool FormCloseQuery();
    void FileNew();
    void FileOpen();
    //! False when the text was not written (cancelled or failed).
    bool FileSave();
    bool FileSaveAs();
    void FilePrint();
    void FileExit();
    void EditFont();
    void HelpAbout();
    void SelectionChange();
    //! Loads a file (RTF, else text) and takes its name.
    void PerformFileOpen(const QString& fileName);
    //! The save check: true when the operation may go on.
    bool CheckFileSave();
    //! Ruler markers: a marker released at `x` (its left edge, pixels).
    void MarkerReleased(QLabel* marker, int x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetFileName(const QString& fileName);
    //! Line and column of the caret, from 1, in lines as displayed.
    std::pair<int, int> caretLine() const;
    void ShowCaretPosition();
    void WatchLayout();
    bool WriteFile(const QString& fileName);
    void UpdateRuler();
    void TextChanged();
    void ClipboardChanged();
    QString dialogFolder() const;
    QString notesFile() const;
    QActionGroup* m_alignment = nullptr;
    model::WorkFolder::Registration m_label1Registration;
    //! The editor shows the dossier's notes (not a file the operator chose).
    bool m_showsNotes = true;
};

} // namespace korbal::notes
