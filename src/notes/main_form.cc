/*
 * Builds the notes editor's main window: a rich-text editor under a ruler of three draggable
 * indent markers, with menus, a tool bar and status panels. SelectionChange copies the caret's
 * formatting into the controls and ruler with FUpdating set, and the control handlers write into
 * the text only while it is clear. Files pass through CheckFileSave, PerformFileOpen and
 * WriteFile. The work folder registration writes the folder into the hidden Label1, from which
 * notesFile derives the notes file that FormActivate loads.
 */
#include "notes/main_form.h"

#include "notes/about_box.h"
#include "notes/rich_text.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QAbstractTextDocumentLayout>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QSaveFile>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace korbal::notes {

namespace {

// Used both as the document margin and as the ruler ticks' left offset, so the first tick sits
// where the text starts; PerformFileOpen gives each new document the same margin.
constexpr int EditorMargin = 6;
// Holds both marker rows: the lower one, at y 13 and 12 pixels high, ends at 25.
constexpr int RulerHeight = 26;

// Points to pixels at the 96-to-72 ratio, rounded to whole pixels: 9 pt gives 12, and 10 pt gives
// 13.33, so 13.
int pixelsOfPoints(double points) { return int(std::lround(points * 4.0 / 3.0)); }
double pointsOfPixels(double pixels) { return pixels * 3.0 / 4.0; }

// Each marker starts at x 0; UpdateRuler moves it sideways, and only the row y set here stays
// fixed.
QLabel* makeMarker(QWidget* ruler, const QString& name, const QString& glyph, int y)
{
    auto* marker = new QLabel(glyph, ruler);
    ui::Form::nameControl(marker, name);
    marker->setFixedSize(12, 12);
    marker->setAlignment(Qt::AlignCenter);
    marker->move(0, y);
    marker->setCursor(Qt::SizeHorCursor);
    return marker;
}

} // namespace

QString TMainForm::applicationTitle()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Korbal") : name;
}

// A null workFolder registers nothing and Label1 stays empty, so FormActivate never loads the
// notes.
TMainForm::TMainForm(model::WorkFolder* workFolder)
    : Form(QStringLiteral("TMainForm"), QString()), AboutBox(std::make_unique<TAboutBox>())
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Ruler = new QWidget(client);
    nameControl(Ruler, QStringLiteral("Ruler"));
    Ruler->setFixedHeight(RulerHeight);
    auto* ticks = new QLabel(Ruler);
    QString tickText;
    for (int i = 0; i < 100; ++i)
        tickText += QStringLiteral("\t|");
    ticks->setText(tickText);
    ticks->move(EditorMargin, 12);
    FirstInd = makeMarker(Ruler, QStringLiteral("FirstInd"), QString::fromUtf8("▼"), 0);
    LeftInd = makeMarker(Ruler, QStringLiteral("LeftInd"), QString::fromUtf8("▲"), 13);
    RightInd = makeMarker(Ruler, QStringLiteral("RightInd"), QString::fromUtf8("▲"), 13);
    // Press, move and release on these labels reach eventFilter, which drags them.
    for (QLabel* marker : {FirstInd, LeftInd, RightInd})
        marker->installEventFilter(this);
    layout->addWidget(Ruler);

    Editor = new QTextEdit(client);
    nameControl(Editor, QStringLiteral("Editor"), QStringLiteral("Texte"));
    Editor->setAcceptRichText(true);
    Editor->document()->setDocumentMargin(EditorMargin);
    // The viewport's events bring drags, drops and resizes to eventFilter; the editor's own bring
    // its resizes.
    Editor->viewport()->installEventFilter(this);
    Editor->installEventFilter(this);
    layout->addWidget(Editor, 1);

    Label1 = new QLabel(client);
    nameControl(Label1, QStringLiteral("Label1"));
    // Never shown: it only stores the work folder as text, read back by notesFile and
    // FormActivate.
    Label1->hide();
    setCentralWidget(client);
    setAcceptDrops(true);

    // Menus.
    QMenu* file = addMenuGroup(QStringLiteral("File1"), QStringLiteral("&File"));
    addMenuItem(file, QStringLiteral("FileNewItem"), QStringLiteral("&New"), [this] { FileNew(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    addMenuItem(file, QStringLiteral("FileOpenItem"), QStringLiteral("&Open..."), [this] { FileOpen(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    addMenuItem(file, QStringLiteral("FileSaveItem"), QStringLiteral("&Save"), [this] { FileSave(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    addMenuItem(file, QStringLiteral("FileSaveAsItem"), QStringLiteral("Save &As..."), [this] { FileSaveAs(); });
    addMenuSeparator(file);
    addMenuItem(file, QStringLiteral("FilePrintItem"), QStringLiteral("&Print"), [this] { FilePrint(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    addMenuSeparator(file);
    addMenuItem(file, QStringLiteral("FileExitItem"), QStringLiteral("E&xit"), [this] { FileExit(); })
        ->setShortcut(QKeySequence(QStringLiteral("Alt+X")));

    QMenu* edit = addMenuGroup(QStringLiteral("Edit1"), QStringLiteral("&Edit"));
    UndoButton = addMenuItem(edit, QStringLiteral("EditUndoItem"), QStringLiteral("&Undo"), [this] { Editor->undo(); });
    UndoButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    addMenuSeparator(edit);
    CutButton = addMenuItem(edit, QStringLiteral("EditCutItem"), QStringLiteral("Cu&t"), [this] { Editor->cut(); });
    CutButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    CopyButton = addMenuItem(edit, QStringLiteral("EditCopyItem"), QStringLiteral("&Copy"), [this] { Editor->copy(); });
    CopyButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    PasteButton = addMenuItem(edit, QStringLiteral("EditPasteItem"), QStringLiteral("&Paste"), [this] { Editor->paste(); });
    PasteButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    addMenuSeparator(edit);
    addMenuItem(edit, QStringLiteral("EditFontItem"), QStringLiteral("&Font..."), [this] { EditFont(); });

    QMenu* help = addMenuGroup(QStringLiteral("Help1"), QStringLiteral("&Help"));
    for (const auto& [name, caption] : {std::pair{"HelpContentsItem", "&Contents"},
                                        std::pair{"HelpSearchItem", "&Search for Help On..."},
                                        std::pair{"HelpHowToUseItem", "&How to Use Help"}})
        addMenuItem(help, QString::fromUtf8(name), QString::fromUtf8(caption),
                    [] { ui::dialogs().inform(QString::fromUtf8(notestext::NoHelp)); });
    addMenuSeparator(help);
    addMenuItem(help, QStringLiteral("HelpAboutItem"), QStringLiteral("&About..."), [this] { HelpAbout(); });

    // Tool bar.
    StandardToolBar = addToolBar(QStringLiteral("StandardToolBar"));
    StandardToolBar->setObjectName(QStringLiteral("StandardToolBar"));
    StandardToolBar->setMovable(false);
    auto tool = [this](const char* name, const char* text, const char* hint, std::function<void()> run) {
        QAction* a = StandardToolBar->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(name));
        // A hint "short|long": the short part over the button, the long one
        // in the status bar while the mouse rests on it.
        const QStringList parts = QString::fromUtf8(hint).split(QLatin1Char('|'));
        // Without a '|' the split yields one part, so the tool tip and status tip are the same
        // text.
        a->setToolTip(parts.first());
        a->setStatusTip(parts.last());
        QObject::connect(a, &QAction::triggered, this, [run] { ui::guarded(run); });
        return a;
    };
    tool("OpenButton", "Ouvrir", "Open|Open an existing file", [this] { FileOpen(); });
    tool("SaveButton", "Enreg.", "Save|Save the current file", [this] { FileSave(); });
    tool("PrintButton", "Impr.", "Print|Print the current file", [this] { FilePrint(); });
    StandardToolBar->addSeparator();
    // The menu's own actions are reused, so enabling one, as SelectionChange, TextChanged and
    // ClipboardChanged do, covers the menu item and the button alike.
    StandardToolBar->addAction(UndoButton);
    StandardToolBar->addAction(CutButton);
    StandardToolBar->addAction(CopyButton);
    StandardToolBar->addAction(PasteButton);
    StandardToolBar->addSeparator();
    FontName = new QComboBox(StandardToolBar);
    nameControl(FontName, QStringLiteral("FontName"), QStringLiteral("Police"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    FontName->addItems(families);
    FontName->setEditable(false);
    StandardToolBar->addWidget(FontName);
    FontSize = new QSpinBox(StandardToolBar);
    nameControl(FontSize, QStringLiteral("FontSize"), QStringLiteral("Taille"));
    FontSize->setRange(1, 1638);
    StandardToolBar->addWidget(FontSize);
    StandardToolBar->addSeparator();
    auto toggle = [&](QAction*& slot, const char* name, const char* text, const char* hint) {
        slot = StandardToolBar->addAction(QString::fromUtf8(text));
        slot->setObjectName(QString::fromUtf8(name));
        slot->setCheckable(true);
        // A hint of one part is both the short and the long one.
        slot->setToolTip(QString::fromUtf8(hint));
        slot->setStatusTip(QString::fromUtf8(hint));
    };
    toggle(BoldButton, "BoldButton", "G", "Bold");
    toggle(ItalicButton, "ItalicButton", "I", "Italic");
    toggle(UnderlineButton, "UnderlineButton", "S", "Underline");
    StandardToolBar->addSeparator();
    toggle(LeftAlign, "LeftAlign", "Gauche", "Align Left");
    toggle(CenterAlign, "CenterAlign", "Centre", "Center");
    toggle(RightAlign, "RightAlign", "Droite", "Align Right");
    // Exclusive: checking one alignment, by the user or by SelectionChange, unchecks the other
    // two.
    m_alignment = new QActionGroup(this);
    m_alignment->setExclusive(true);
    for (QAction* a : {LeftAlign, CenterAlign, RightAlign})
        m_alignment->addAction(a);
    StandardToolBar->addSeparator();
    toggle(BulletsButton, "BulletsButton", "Puces", "Bullets");

    // Panel 0 shows the caret position (ShowCaretPosition) and panel 1 the modified mark
    // (TextChanged).
    setStatusPanels({{140, Qt::AlignLeft}, {70, Qt::AlignLeft}, {300, Qt::AlignLeft}});

    // Formatting: the selection, or what is typed next.
    // A file opened read-only keeps its formatting too.
    auto charFormat = [this](const std::function<void(QTextCharFormat&)>& change) {
        // SelectionChange sets FUpdating while it moves the controls; FontSize's setValue emits
        // valueChanged, and without this return the shown size would be written back into the
        // text.
        if (FUpdating)
            return;
        // Read-only text is left alone; SelectionChange puts the toggled control back to the
        // text's actual formatting.
        if (Editor->isReadOnly()) {
            SelectionChange();
            return;
        }
        // Only the property set by change is merged, so the other attributes of the selection, or
        // of the next typed text when nothing is selected, stay as they are.
        QTextCharFormat f;
        change(f);
        Editor->mergeCurrentCharFormat(f);
        Editor->setFocus();
    };
    connect(BoldButton, &QAction::triggered, this, [charFormat](bool on) {
        charFormat([on](QTextCharFormat& f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    });
    connect(ItalicButton, &QAction::triggered, this, [charFormat](bool on) {
        charFormat([on](QTextCharFormat& f) { f.setFontItalic(on); });
    });
    connect(UnderlineButton, &QAction::triggered, this, [charFormat](bool on) {
        charFormat([on](QTextCharFormat& f) { f.setFontUnderline(on); });
    });
    // activated fires only on the user's choice, not on setCurrentIndex in SelectionChange.
    connect(FontName, &QComboBox::activated, this, [this, charFormat](int) {
        const QString family = FontName->currentText();
        charFormat([family](QTextCharFormat& f) { f.setFontFamilies({family}); });
    });
    connect(FontSize, &QSpinBox::valueChanged, this, [charFormat](int size) {
        charFormat([size](QTextCharFormat& f) { f.setFontPointSize(size); });
    });
    connect(m_alignment, &QActionGroup::triggered, this, [this](QAction* a) {
        // While updating or read-only, SelectionChange rechecks the action that matches the
        // paragraph.
        if (FUpdating || Editor->isReadOnly()) {
            SelectionChange();
            return;
        }
        Editor->setAlignment(a == CenterAlign ? Qt::AlignHCenter : a == RightAlign ? Qt::AlignRight : Qt::AlignLeft);
    });
    connect(BulletsButton, &QAction::triggered, this, [this](bool on) {
        if (FUpdating)
            return;
        if (Editor->isReadOnly()) {
            SelectionChange();
            return;
        }
        QTextCursor cursor = Editor->textCursor();
        // On: the caret's paragraph becomes the first item of a new disc list.
        if (on) {
            QTextListFormat list;
            list.setStyle(QTextListFormat::ListDisc);
            cursor.createList(list);
        } else if (QTextList* list = cursor.currentList()) {
            // Off, and only inside a list: the paragraph leaves it, and its indent is set back to
            // 0.
            list->remove(cursor.block());
            QTextBlockFormat block = cursor.blockFormat();
            block.setIndent(0);
            cursor.setBlockFormat(block);
        }
    });

    connect(Editor, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChange(); });
    connect(Editor, &QTextEdit::selectionChanged, this, [this] { SelectionChange(); });
    connect(Editor, &QTextEdit::currentCharFormatChanged, this, [this] { SelectionChange(); });
    connect(Editor, &QTextEdit::textChanged, this, [this] { TextChanged(); });
    WatchLayout();
    // Tied to this first document only; PerformFileOpen connects each later one, as it also calls
    // WatchLayout again.
    connect(Editor->document(), &QTextDocument::modificationChanged, this, [this] { TextChanged(); });
    connect(Editor, &QTextEdit::undoAvailable, this, [this](bool) { TextChanged(); });
    // Paste is offered only while the clipboard holds something to paste.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });

    // On creation: an empty, unmodified text.
    Editor->document()->setModified(false);
    // This name is not notestext::Untitled, so FileSave writes to it directly instead of asking
    // for a name.
    SetFileName(QStringLiteral("Planing.txt"));
    SelectionChange();
    TextChanged();
    ClipboardChanged();
    resize(640, 460);

    OnShow = [this] { FormShow(); };
    OnActivate = [this] { FormActivate(); };
    OnCloseQuery = [this] { return FormCloseQuery(); };
    if (workFolder)
        m_label1Registration = workFolder->Register("TMainForm.Label1", [this](const std::string& folder) {
            Label1->setText(QString::fromStdString(folder));
        });
}

QString TMainForm::notesFile() const
{
    // Empty before any folder is set; FormActivate returns before calling this in that case.
    const std::string folder = Label1->text().toStdString();
    return QString::fromStdString(paths::resolve(folder + "\\" + notestext::NotesFile).string());
}

QString TMainForm::dialogFolder() const
{
    // The dialogs start at the root of the current drive.
    return QStringLiteral("/");
}

TMainForm::~TMainForm() = default;

// Lines as the editor shows them: a paragraph wrapped over three lines
// counts three, and the column is counted from the start of the caret's
// own line.
void TMainForm::ShowCaretPosition()
{
    const auto [line, column] = caretLine();
    setPanelText(0, QString::fromUtf8(notestext::Position).arg(line, 3).arg(column, 3));
}

// Laid out again (the editor resized, a long file laid out further down):
// the caret's line may have changed without the caret moving.
void TMainForm::WatchLayout()
{
    // Each document has its own layout, so this runs again for every document PerformFileOpen
    // installs.
    connect(Editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { ShowCaretPosition(); });
}

// Adds the wrapped lines of every paragraph before the caret's to the caret's line within its own.
// With paragraphs of 3 and 1 lines, and the caret at position 50 of the third paragraph, on its
// second line starting at 40, the line is 1 + 3 + 1 + 1 = 6 and the column is 50 - 40 + 1 = 11.
std::pair<int, int> TMainForm::caretLine() const
{
    const QTextCursor cursor = Editor->textCursor();
    const QTextBlock current = cursor.block();
    // A paragraph not laid out yet (far below, in a long document) counts
    // as one line until it is.
    auto linesOf = [](const QTextBlock& block) {
        const QTextLayout* layout = block.layout();
        return layout ? std::max(1, layout->lineCount()) : 1;
    };
    int line = 1;
    for (QTextBlock b = Editor->document()->firstBlock(); b.isValid() && b != current; b = b.next())
        line += linesOf(b);
    const QTextLayout* layout = current.layout();
    const QTextLine caretLine = layout ? layout->lineForTextPosition(cursor.positionInBlock()) : QTextLine();
    // With no laid-out line for the caret, the column is counted from the paragraph's start.
    if (!caretLine.isValid())
        return {line, cursor.positionInBlock() + 1};
    return {line + caretLine.lineNumber(), cursor.positionInBlock() - caretLine.textStart() + 1};
}

void TMainForm::SetFileName(const QString& fileName)
{
    FFileName = fileName;
    // Only the file's own name goes in the caption: "/a/b/notes.txt" shows as "notes.txt - "
    // followed by the title.
    setCaption(QStringLiteral("%1 - %2").arg(QFileInfo(fileName).fileName(), applicationTitle()));
}

// Shown again by "Aide Dossier": the dossier's notes, unless unsaved text
// is there.
void TMainForm::FormShow()
{
    // Lets the next FormActivate reload the notes even after another file was opened; with unsaved
    // text the flag stays as it was.
    if (!Editor->document()->isModified())
        m_showsNotes = true;
}

// Activated: the dossier's notes as stored (of the dossier open now). Typed text is never thrown away:
// while the text holds unsaved changes, or shows another file the operator
// opened, it stays as it is.
void TMainForm::FormActivate()
{
    // Empty while no work folder has been set: there is no notes file to load.
    if (Label1->text().isEmpty())
        return;
    if (Editor->document()->isModified() || !m_showsNotes)
        return;
    // Reloaded from disk at each activation while the text is unmodified. If this throws, the flag
    // and focus stay untouched.
    PerformFileOpen(notesFile());
    m_showsNotes = true;
    Editor->setFocus();
}

void TMainForm::PerformFileOpen(const QString& fileName)
{
    QFile file(fileName);
    QByteArray bytes;
    // A missing file loads as an empty text under its name, and saving then creates it; a file
    // that exists but won't open throws.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Le fichier %1 ne peut pas être lu : %2")
                                         .arg(fileName, file.errorString())
                                         .toStdString());
        bytes = file.readAll();
    }
    // The text is built in a document of its own and handed to the editor
    // whole: the editor lays it out once, not at every paragraph added.
    auto* document = new QTextDocument(Editor);
    document->setDocumentMargin(EditorMargin);
    document->setDefaultFont(Editor->document()->defaultFont());
    loadNotes(bytes, *document);
    // The editor's first document belongs to the editor's own control,
    // which deletes it on the change; the later ones are ours.
    QTextDocument* previous = Editor->document();
    // Checked before setDocument: only a document parented to the editor, as those made here are,
    // is deleted below.
    const bool ours = previous->parent() == Editor;
    FUpdating = true;
    Editor->setDocument(document);
    FUpdating = false;
    // The earlier connections belong to the previous document, so the new one is wired again.
    connect(document, &QTextDocument::modificationChanged, this, [this] { TextChanged(); });
    WatchLayout();
    // Deleted only after setDocument, once the editor no longer shows it.
    if (ours)
        delete previous;
    Editor->moveCursor(QTextCursor::Start);
    SetFileName(fileName);
    // Cleared after loading, so freshly loaded text counts as unmodified.
    Editor->document()->setModified(false);
    // Writable by default; FileOpen applies the dialog's read-only choice after this returns.
    Editor->setReadOnly(false);
    SelectionChange();
    TextChanged();
}

// True when the caller may go on: nothing unsaved, saved, or No chosen. Cancel, or a failed or
// cancelled save, gives false.
bool TMainForm::CheckFileSave()
{
    if (!Editor->document()->isModified())
        return true;
    switch (ui::dialogs().confirm3(QString::fromUtf8(notestext::SaveChanges).arg(FFileName))) {
    case ui::Answer::Yes:
        return FileSave();
    case ui::Answer::No:
        return true;
    default:
        return false;
    }
}

void TMainForm::FileNew()
{
    if (!CheckFileSave())
        return;
    SetFileName(QString::fromUtf8(notestext::Untitled));
    // Cleared so that FormActivate doesn't replace the new, unmodified text with the notes.
    m_showsNotes = false;
    Editor->setReadOnly(false);
    Editor->clear();
    // Cleared after clear(), so the empty text does not count as a change.
    Editor->document()->setModified(false);
}

void TMainForm::FileOpen()
{
    if (!CheckFileSave())
        return;
    // Set by the dialog to the operator's read-only choice.
    bool readOnly = false;
    const QString name = ui::dialogs().openFileName(QStringLiteral("Open"), dialogFolder(),
                                                    QString::fromUtf8(notestext::Filter), readOnly);
    if (name.isEmpty())
        return;
    PerformFileOpen(name);
    // The opened file is kept at the next activation instead of being replaced by the notes.
    m_showsNotes = false;
    Editor->setReadOnly(readOnly);
}

bool TMainForm::WriteFile(const QString& fileName)
{
    // Written beside and put in place whole: a failure leaves the file as it was.
    QSaveFile file(fileName);
    // write returns -1 on error; any failed step shows the error, leaves the modified flag set and
    // returns false.
    if (!file.open(QIODevice::WriteOnly) || file.write(saveNotes(*Editor->document())) < 0 || !file.commit()) {
        ui::dialogs().error(
            QStringLiteral("Le fichier %1 n'a pas pu être enregistré : %2").arg(fileName, file.errorString()));
        return false;
    }
    Editor->document()->setModified(false);
    return true;
}

bool TMainForm::FileSave()
{
    if (FFileName == QString::fromUtf8(notestext::Untitled))
        return FileSaveAs();
    return WriteFile(FFileName);
}

bool TMainForm::FileSaveAs()
{
    // Starts at the root with "procedure" as the suggested name.
    const QString name = ui::dialogs().saveFileName(QStringLiteral("Save As"), dialogFolder() + QStringLiteral("procedure"),
                                                    QString::fromUtf8(notestext::Filter));
    if (name.isEmpty())
        return false;
    // Anything but Yes, Cancel included, stops the save and leaves the existing file alone.
    if (QFileInfo::exists(name)
        && ui::dialogs().confirm3(QString::fromUtf8(notestext::Overwrite).arg(name)) != ui::Answer::Yes)
        return false;
    if (!WriteFile(name))
        return false;
    // The name changes only after a successful write, and the text then no longer counts as the
    // notes.
    SetFileName(name);
    m_showsNotes = false;
    return true;
}

void TMainForm::FilePrint()
{
    QPrinter printer;
    printer.setDocName(FFileName);
    if (!ui::dialogs().choosePrinter(printer))
        return;
    Editor->document()->print(&printer);
}

void TMainForm::FileExit()
{
    close();
}

bool TMainForm::FormCloseQuery()
{
    return CheckFileSave();
}

void TMainForm::EditFont()
{
    QFont font = Editor->currentFont();
    // The dialog is shown even for read-only text, but its choice is then discarded.
    if (!ui::dialogs().chooseFont(font) || Editor->isReadOnly())
        return;
    QTextCharFormat f;
    f.setFont(font);
    Editor->mergeCurrentCharFormat(f);
}

void TMainForm::HelpAbout()
{
    AboutBox->ShowModal();
}

void TMainForm::SelectionChange()
{
    FUpdating = true;
    const QTextCursor cursor = Editor->textCursor();
    const QTextCharFormat f = Editor->currentCharFormat();
    // Any weight from Bold up shows as bold.
    BoldButton->setChecked(f.fontWeight() >= QFont::Bold);
    ItalicButton->setChecked(f.fontItalic());
    UnderlineButton->setChecked(f.fontUnderline());
    const QStringList families = f.fontFamilies().toStringList();
    // No family in the format means the document's default; a family missing from the combo box
    // leaves the shown one as it was.
    const QString family = families.isEmpty() ? Editor->document()->defaultFont().family() : families.first();
    const int index = FontName->findText(family);
    if (index >= 0)
        FontName->setCurrentIndex(index);
    // A point size of 0 means unset and falls back to the default font's; 10.5 shows as 11.
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : Editor->document()->defaultFont().pointSizeF();
    FontSize->setValue(int(std::lround(size)));
    // AlignHCenter is tested before AlignRight; every other alignment, justified included, checks
    // LeftAlign.
    const Qt::Alignment align = cursor.blockFormat().alignment();
    (align & Qt::AlignHCenter ? CenterAlign : align & Qt::AlignRight ? RightAlign : LeftAlign)->setChecked(true);
    BulletsButton->setChecked(cursor.currentList() != nullptr);
    // The ruler follows the caret's paragraph at each change of caret or format.
    UpdateRuler();
    FUpdating = false;
    ShowCaretPosition();
    CutButton->setEnabled(cursor.hasSelection());
    CopyButton->setEnabled(cursor.hasSelection());
}

void TMainForm::TextChanged()
{
    // Panel 1 holds the modified mark only while the document is modified.
    setPanelText(1, Editor->document()->isModified() ? QString::fromUtf8(notestext::Modified) : QString());
    UndoButton->setEnabled(Editor->document()->isUndoAvailable());
}

void TMainForm::ClipboardChanged()
{
    PasteButton->setEnabled(Editor->canPaste());
}

// Markers at the paragraph's indents: first line at its absolute indent,
// left at the left indent, right from the ruler's right end.
void TMainForm::UpdateRuler()
{
    // Margins are read as pixels, turned into points and back, so markers land on whole pixels: a
    // left margin of 24 with a first-line indent of -12 puts FirstInd at 14 and LeftInd at 26.
    const QTextBlockFormat b = Editor->textCursor().blockFormat();
    const double leftPt = pointsOfPixels(b.leftMargin());
    const double firstPt = pointsOfPixels(b.leftMargin() + b.textIndent()); // first line, absolute
    const double rightPt = pointsOfPixels(b.rightMargin());
    const int width = Ruler->width();
    FirstInd->move(pixelsOfPoints(firstPt) + 2, FirstInd->y());
    LeftInd->move(pixelsOfPoints(leftPt) + 2, LeftInd->y());
    // Measured from the ruler's right end: with no right margin and a width of 600, the marker
    // sits at 600 - 8 - 6 = 586.
    RightInd->move(width - pixelsOfPoints(rightPt + 6) - 6, RightInd->y());
}

// x is the marker's left edge; adding FDragOfs, half the marker width, gives its centre. Values
// are rounded to whole points and stored as pixels.
void TMainForm::MarkerReleased(QLabel* marker, int x)
{
    if (Editor->isReadOnly()) {
        UpdateRuler();
        return;
    }
    QTextCursor cursor = Editor->textCursor();
    QTextBlockFormat b = cursor.blockFormat();
    const double firstAbsPt = pointsOfPixels(b.leftMargin() + b.textIndent());
    if (marker == FirstInd) {
        // x 26 gives 26 pixels, 19.5 points, rounded to 20 and stored as 27 pixels; the indent is
        // that minus the left margin.
        const double first = std::round(pointsOfPixels(x + FDragOfs - 6));
        b.setTextIndent(pixelsOfPoints(first) - b.leftMargin());
    } else if (marker == LeftInd) {
        // Rounded relative to the first line, with the indent recomputed afterwards, so moving the
        // left marker leaves the first line where it was.
        const double left = std::round(pointsOfPixels(x + FDragOfs - 6) - firstAbsPt) + firstAbsPt;
        b.setLeftMargin(pixelsOfPoints(left));
        b.setTextIndent(pixelsOfPoints(firstAbsPt) - pixelsOfPoints(left));
    } else if (marker == RightInd) {
        // Clamped at 0, so dragging past the right end gives no negative margin.
        const double right = std::round(pointsOfPixels(Ruler->width() + FDragOfs - x - 2) - 12);
        b.setRightMargin(pixelsOfPoints(std::max(0.0, right)));
    }
    // Applied through a copy of the caret, then put back; SelectionChange moves the markers to the
    // stored values.
    cursor.mergeBlockFormat(b);
    Editor->setTextCursor(cursor);
    SelectionChange();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* marker = qobject_cast<QLabel*>(watched);
    if (marker && (marker == FirstInd || marker == LeftInd || marker == RightInd)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            FDragging = true;
            // Half the marker width, so the marker's centre follows the mouse.
            FDragOfs = marker->width() / 2;
            return true;
        case QEvent::MouseMove:
            if (FDragging) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                marker->move(marker->mapToParent(mouse->position().toPoint()).x() - FDragOfs, marker->y());
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (FDragging) {
                FDragging = false;
                ui::guarded([&] { MarkerReleased(marker, marker->x()); });
            }
            return true;
        default:
            break;
        }
    }
    if ((watched == Editor || watched == Editor->viewport()) && event->type() == QEvent::Resize)
        UpdateRuler();
    // A file dropped on the editor is opened, after the save check.
    if (watched == Editor->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        // Only the first URL counts, and only if it is a local file; other drops go on to
        // Form::eventFilter.
        const QList<QUrl> urls = drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>();
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            // Accepting DragEnter lets the drop come; on Drop, the file opens only if
            // CheckFileSave allows it.
            drop->acceptProposedAction();
            if (event->type() == QEvent::Drop) {
                const QString file = urls.first().toLocalFile();
                ui::guarded([&] {
                    if (CheckFileSave()) {
                        PerformFileOpen(file);
                        m_showsNotes = false;
                    }
                });
            }
            // Returning true keeps the editor from inserting the dropped URL into the text.
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

} // namespace korbal::notes
