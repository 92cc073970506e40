#include "query/adhoc_form.h"

#include "model/catalogue.h"
#include "query/query_form.h"
#include "query/save_query_as.h"
#include "query/sql_highlighter.h"
#include "storage/codepage.h"
#include "storage/name_text.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace korbal::query {

namespace {

constexpr std::string_view QueryKey = "Query";

bool sameQueryName(const QString& a, const std::string& b)
{
    return a.compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The memo shows its text with LF line breaks.
QString memoForm(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

} // namespace

TAdhocForm::TAdhocForm(std::filesystem::path iniFile)
    : Form(QStringLiteral("TAdhocForm"), QStringLiteral("Extraction de fichier")),
      SavedQueries(iniFile.empty() ? paths::matchCase(paths::installationRoot() / "BKQUERY.INI") : std::move(iniFile))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    auto* queryLabel = new QLabel(QStringLiteral("Query"), client);
    QueryEdit = new QPlainTextEdit(client);
    nameControl(QueryEdit, QStringLiteral("QueryEdit"), queryLabel->text());
    queryLabel->setBuddy(QueryEdit);
    QueryEdit->setMinimumSize(520, 220);
    QueryEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_highlighter = new SqlHighlighter(QueryEdit->document());
    TablesTree = new QTreeWidget(client);
    nameControl(TablesTree, QStringLiteral("TablesTree"));
    TablesTree->setHeaderLabel(QStringLiteral("Tables et champs"));
    TablesTree->setMinimumWidth(180);
    for (const model::TableDef* table : model::dossierTables()) {
        const QString name = QString::fromStdString(table->file).section(QLatin1Char('.'), 0, 0);
        auto* item = new QTreeWidgetItem(TablesTree, QStringList{name});
        for (const model::FieldDef& field : table->fields)
            new QTreeWidgetItem(item, QStringList{QString::fromStdString(field.name)});
    }
    auto* editing = new QSplitter(client);
    editing->addWidget(QueryEdit);
    editing->addWidget(TablesTree);
    editing->setStretchFactor(0, 3);
    editing->setStretchFactor(1, 1);
    auto* searchLabel = new QLabel(QStringLiteral("Recherche "), client);
    SavedQueryCombo = new QComboBox(client);
    SavedQueryCombo->setEditable(false);
    SavedQueryCombo->setMinimumWidth(260);
    nameControl(SavedQueryCombo, QStringLiteral("SavedQueryCombo"), searchLabel->text());
    searchLabel->setBuddy(SavedQueryCombo);
    auto* search = new QHBoxLayout;
    search->addWidget(searchLabel);
    search->addWidget(SavedQueryCombo, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](QPushButton*& slot, const char* name, const char* caption) {
        slot = new QPushButton(QString::fromUtf8(caption), client);
        nameControl(slot, QString::fromUtf8(name));
        buttons->addWidget(slot);
    };
    button(ExecuteBtn, "ExecuteBtn", "&Execute");
    button(NewBtn, "NewBtn", "&Nouveau");
    button(SaveBtn, "SaveBtn", "&Sauvegarde");
    button(SaveAsBtn, "SaveAsBtn", "Sauve &Comme");
    button(DeleteBtn, "DeleteBtn", "&Efface");
    button(CloseBtn, "CloseBtn", "&Quitte");
    ExecuteBtn->setDefault(true);

    layout->addWidget(queryLabel);
    layout->addWidget(editing, 1);
    layout->addLayout(search);
    layout->addLayout(buttons);
    setCentralWidget(client);

    QObject::connect(SavedQueryCombo, &QComboBox::activated, this,
                     [this](int) { ui::guarded([this] { SavedQueryComboChange(); }); });
    QObject::connect(ExecuteBtn, &QPushButton::clicked, this, [this] { ui::guarded([this] { ExecuteBtnClick(); }); });
    QObject::connect(NewBtn, &QPushButton::clicked, this, [this] { ui::guarded([this] { NewBtnClick(); }); });
    QObject::connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    QObject::connect(SaveAsBtn, &QPushButton::clicked, this, [this] { SaveAsBtnClick(); });
    QObject::connect(DeleteBtn, &QPushButton::clicked, this, [this] { ui::guarded([this] { DeleteBtnClick(); }); });
    QObject::connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
    QObject::connect(TablesTree, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item, int) { TablesTreeDblClick(item); });
    OnCloseQuery = [this] { return FormCloseQuery(); };
    OnKeyDown = [this](int key, Qt::KeyboardModifiers) {
        if (key != Qt::Key_Escape)
            return false;
        close();
        return true;
    };

    // 1. The file is read at each use. 2. The list in file order, the first
    // selected. 3. Its text loaded. A missing or empty file leaves the list
    // empty and a new query ready.
    ui::guarded([this] {
        fillList();
        QueryEdit->document()->setModified(false);
        if (SavedQueryCombo->count() > 0) {
            SavedQueryCombo->setCurrentIndex(0);
            loadSelected();
        } else {
            NewBtnClick();
        }
    });
}

TAdhocForm::~TAdhocForm()
{
    for (const QPointer<TQueryForm>& window : m_results)
        delete window.data();
}

std::string TAdhocForm::memoText() const { return QueryEdit->toPlainText().toStdString(); }

void TAdhocForm::fillList()
{
    SavedQueryCombo->clear();
    for (const std::string& name : SavedQueries.ReadSections())
        SavedQueryCombo->addItem(QString::fromStdString(name));
}

void TAdhocForm::selectName(const std::string& name)
{
    int found = -1;
    for (int i = 0; i < SavedQueryCombo->count() && found < 0; ++i)
        if (sameQueryName(SavedQueryCombo->itemText(i), name))
            found = i;
    SavedQueryCombo->setCurrentIndex(found);
}

void TAdhocForm::loadSelected()
{
    const int index = SavedQueryCombo->currentIndex();
    if (index < 0)
        return;
    const std::string name = SavedQueryCombo->itemText(index).toStdString();
    const std::string text = fromIniValue(SavedQueries.ReadString(name, QueryKey));
    QueryName = name;
    Unnamed = false;
    QueryEdit->setPlainText(memoForm(text));
    QueryEdit->document()->setModified(false);
    if (isVisible())
        QueryEdit->setFocus(Qt::OtherFocusReason);
}

// Another list entry picked: the query being edited may be saved first
// (saving it under a new name must not change which one is loaded next);
// Cancel leaves the edited text, its name and the list as they were.
void TAdhocForm::SavedQueryComboChange()
{
    const QString picked = SavedQueryCombo->currentText();
    const bool pickedSomething = SavedQueryCombo->currentIndex() >= 0;
    // While the question is asked, the list shows the query being edited.
    if (Unnamed)
        SavedQueryCombo->setCurrentIndex(-1);
    else
        selectName(QueryName);
    if (!CheckSaved())
        return;
    if (!pickedSomething)
        return;
    selectName(picked.toStdString());
    loadSelected();
}

bool TAdhocForm::CheckSaved()
{
    if (!QueryEdit->document()->isModified())
        return true;
    const QString question = QString::fromStdString(formatMessage(adhoctext::Modified, {QueryName}));
    switch (ui::dialogs().confirm3(question)) {
    case ui::Answer::Yes: return SaveBtnClick();
    case ui::Answer::No: return true;
    default: return false;
    }
}

// A new query: the text being edited is not dropped without the question.
void TAdhocForm::NewBtnClick()
{
    if (!CheckSaved())
        return;
    QueryEdit->clear();
    QueryEdit->document()->setModified(false);
    if (isVisible())
        QueryEdit->setFocus(Qt::OtherFocusReason);
    for (int n = 1;; ++n) {
        const std::string name = formatMessage(adhoctext::NewName, {n});
        bool taken = false;
        for (int i = 0; i < SavedQueryCombo->count() && !taken; ++i)
            taken = sameQueryName(SavedQueryCombo->itemText(i), name);
        if (!taken) {
            QueryName = name;
            break;
        }
    }
    SavedQueryCombo->setCurrentIndex(-1);
    Unnamed = true;
}

bool TAdhocForm::SaveBtnClick()
{
    if (Unnamed)
        return SaveAsBtnClick();
    return ui::guardedBool(
        [this] {
            SavedQueries.WriteString(QueryName, QueryKey, toIniValue(memoText()));
            QueryEdit->document()->setModified(false);
            // Erased from the list meanwhile, the query is back in the file.
            bool present = false;
            for (int i = 0; i < SavedQueryCombo->count() && !present; ++i)
                present = sameQueryName(SavedQueryCombo->itemText(i), QueryName);
            if (!present) {
                SavedQueryCombo->addItem(QString::fromStdString(QueryName));
                selectName(QueryName);
            }
            return true;
        },
        false);
}

bool TAdhocForm::SaveAsBtnClick()
{
    if (!SaveQueryAs)
        return false;
    SaveQueryAs->NameEdit->setText(QString::fromStdString(QueryName));
    if (SaveQueryAs->ShowModal() != ui::mrOk)
        return false;
    const std::string name = SaveQueryAs->NameEdit->text().toStdString();
    if (name.empty())
        return false;
    return ui::guardedBool(
        [this, &name] {
            // The text is checked before anything changes.
            const std::string value = toIniValue(memoText());
            QueryName = name;
            Unnamed = false;
            SavedQueries.WriteString(QueryName, QueryKey, value);
            QueryEdit->document()->setModified(false);
            bool present = false;
            for (int i = 0; i < SavedQueryCombo->count() && !present; ++i)
                present = sameQueryName(SavedQueryCombo->itemText(i), name);
            if (!present)
                SavedQueryCombo->addItem(QString::fromStdString(name));
            selectName(name);
            return true;
        },
        false);
}

void TAdhocForm::DeleteBtnClick()
{
    const int index = SavedQueryCombo->currentIndex();
    if (index < 0)
        return;
    SavedQueries.EraseSection(SavedQueryCombo->itemText(index).toStdString());
    fillList();
    SavedQueryCombo->setCurrentIndex(-1);
}

// 1. A new result window in the dossier's folder, named after the query,
// showing its text. 2. The text as it stands in the memo, saved or not.
// 3. Its thread started, and this window brought back to the front.
void TAdhocForm::ExecuteBtnClick()
{
    QuerySetup setup;
    setup.folder = RepWork ? RepWork() : std::string();
    setup.indexes = model::dossierIndexFiles();
    setup.codePage = CodePage::DefaultNumber;
    setup.sql = memoText();
    auto* result = new TQueryForm(QString::fromStdString(QueryName), std::move(setup), Exports);
    std::erase_if(m_results, [](const QPointer<TQueryForm>& w) { return w.isNull(); });
    m_results.emplace_back(result);
    result->Show();
    result->Execute();
    raise();
    activateWindow();
}

bool TAdhocForm::FormCloseQuery() { return CheckSaved(); }

void TAdhocForm::TablesTreeDblClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QueryEdit->insertPlainText(item->text(0));
    QueryEdit->setFocus(Qt::OtherFocusReason);
}

std::vector<TQueryForm*> TAdhocForm::ResultWindows() const
{
    std::vector<TQueryForm*> windows;
    for (const QPointer<TQueryForm>& w : m_results)
        if (!w.isNull())
            windows.push_back(w.data());
    return windows;
}

} // namespace korbal::query
