#include "query/adhoc_form.h"

#include "query/query_form.h"
#include "query/save_query_as.h"
#include "query_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

namespace korbal::query {
namespace {

using test::ScriptedScope;
using ui::Answer;

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AdhocFormTest : public test::WindowTest {
protected:
    std::filesystem::path ini() const { return dir.path() / "BKQUERY.INI"; }
    void writeIni(const std::string& text) { std::ofstream(ini(), std::ios::binary) << text; }
    //! The query window on the test's file, with its name dialog.
    std::unique_ptr<TAdhocForm> open()
    {
        auto form = std::make_unique<TAdhocForm>(ini());
        form->SaveQueryAs = &saveAs;
        return form;
    }
    QStringList listed(const TAdhocForm& form) const
    {
        QStringList names;
        for (int i = 0; i < form.SavedQueryCombo->count(); ++i)
            names << form.SavedQueryCombo->itemText(i);
        return names;
    }
    //! Replaces the memo's text as the operator types it (the memo is then
    //! modified).
    static void type(TAdhocForm& form, const QString& text)
    {
        form.QueryEdit->selectAll();
        form.QueryEdit->insertPlainText(text);
    }
    //! Picks a list entry as the operator does.
    static void pick(TAdhocForm& form, int index)
    {
        form.SavedQueryCombo->setCurrentIndex(index);
        form.SavedQueryComboChange();
    }
    //! The name dialog answered with `name` and OK.
    void nameWith(const QString& name)
    {
        dialogs->modal([name](ui::Form& f) {
            auto& d = static_cast<TSaveQueryAs&>(f);
            d.NameEdit->setText(name);
            d.OKBtn->click();
        });
    }

    test::TempDir dir;
    TSaveQueryAs saveAs;
};

TEST_F(AdhocFormTest, OpensOnTheFirstSavedQueryInFileOrder)
{
    writeIni("[Zeta]\r\nQuery=SELECT *\\nFROM ABONNES\\nWHERE ROUTA > 0\r\n[Alpha]\r\nQuery=SELECT 2\r\n");
    auto form = open();
    EXPECT_EQ(listed(*form), (QStringList{"Zeta", "Alpha"}));
    EXPECT_EQ(form->SavedQueryCombo->currentIndex(), 0);
    EXPECT_EQ(form->QueryName, "Zeta");
    EXPECT_FALSE(form->Unnamed);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT *\nFROM ABONNES\nWHERE ROUTA > 0"));
    EXPECT_FALSE(form->QueryEdit->document()->isModified());
}

// Without a file, or with an empty one, the window is ready for a new query.
TEST_F(AdhocFormTest, MissingOrEmptyFileGivesAnEmptyListAndANewQuery)
{
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        if (exists)
            writeIni("");
        auto form = open();
        EXPECT_TRUE(listed(*form).isEmpty());
        EXPECT_EQ(form->QueryName, "Query1");
        EXPECT_TRUE(form->Unnamed);
        // Saving it asks for a name and creates the file.
        type(*form, QStringLiteral("SELECT 1"));
        nameWith(QStringLiteral("Premiere"));
        EXPECT_TRUE(form->SaveBtnClick());
        EXPECT_EQ(listed(*form), QStringList{"Premiere"});
        EXPECT_EQ(fileText(ini()), "[Premiere]\r\nQuery=SELECT 1\r\n");
        std::filesystem::remove(ini());
    }
}

TEST_F(AdhocFormTest, NewQueryTakesTheFirstFreeNumber)
{
    struct Case {
        std::string sections;
        std::string proposed;
    };
    const Case cases[] = {
        {"[Query1]\r\n[Query2]\r\n", "Query3"},
        {"[Query2]\r\n", "Query1"},
        {"[query1]\r\n[Query3]\r\n[Autre]\r\n", "Query2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections);
        writeIni(c.sections);
        auto form = open();
        form->NewBtnClick();
        EXPECT_EQ(form->QueryName, c.proposed);
        EXPECT_TRUE(form->Unnamed);
        EXPECT_EQ(form->SavedQueryCombo->currentIndex(), -1);
        EXPECT_TRUE(form->QueryEdit->toPlainText().isEmpty());
    }
}

TEST_F(AdhocFormTest, SaveAsOverAnExistingNameReplacesItsTextWithoutAsking)
{
    writeIni("[Un]\r\nQuery=SELECT 1\r\n[Deux]\r\nQuery=SELECT 2\r\n");
    auto form = open();
    type(*form, QStringLiteral("SELECT 11\nFROM X"));
    nameWith(QStringLiteral("Deux"));
    EXPECT_TRUE(form->SaveAsBtnClick());
    EXPECT_EQ(listed(*form), (QStringList{"Un", "Deux"})) << "no second entry";
    EXPECT_EQ(form->SavedQueryCombo->currentText(), QStringLiteral("Deux"));
    EXPECT_EQ(form->QueryName, "Deux");
    EXPECT_EQ(fileText(ini()), "[Un]\r\nQuery=SELECT 1\r\n\r\n[Deux]\r\nQuery=SELECT 11\\nFROM X\r\n");
    EXPECT_FALSE(form->QueryEdit->document()->isModified());

    // Cancel in the dialog changes nothing; OK waits for a name.
    type(*form, QStringLiteral("SELECT 3"));
    dialogs->modal([](ui::Form& f) {
        auto& d = static_cast<TSaveQueryAs&>(f);
        EXPECT_EQ(d.NameEdit->text(), QStringLiteral("Deux")) << "the current name proposed";
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.NameEdit->clear();
        EXPECT_FALSE(d.OKBtn->isEnabled());
        d.OKBtn->click();
        EXPECT_TRUE(d.isVisible()) << "no name, no closing";
        d.CancelBtn->click();
    });
    EXPECT_FALSE(form->SaveAsBtnClick());
    EXPECT_EQ(form->QueryName, "Deux");
    EXPECT_TRUE(form->QueryEdit->document()->isModified());
}

TEST_F(AdhocFormTest, SwitchingAfterAnEditAsksAndCancelKeepsEverything)
{
    writeIni("[Un]\r\nQuery=SELECT 1\r\n[Deux]\r\nQuery=SELECT 2\r\n");
    auto form = open();
    type(*form, QStringLiteral("SELECT 1 edited"));

    dialogs->answer(Answer::Cancel);
    pick(*form, 1);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 1 edited"));
    EXPECT_EQ(form->QueryName, "Un");
    EXPECT_EQ(form->SavedQueryCombo->currentIndex(), 0) << "the list shows the query still edited";

    dialogs->answer(Answer::No);
    pick(*form, 1);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 2"));
    EXPECT_EQ(form->QueryName, "Deux");
    EXPECT_EQ(form->SavedQueries.ReadString("Un", "Query"), "SELECT 1") << "No: not saved";

    type(*form, QStringLiteral("SELECT 22"));
    dialogs->answer(Answer::Yes);
    pick(*form, 0);
    EXPECT_EQ(form->SavedQueries.ReadString("Deux", "Query"), "SELECT 22") << "Yes: saved first";
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("Query Un modified, save?"),
                                             QStringLiteral("Query Un modified, save?"),
                                             QStringLiteral("Query Deux modified, save?")}));
}

// A new query, never named: Yes asks its name; cancelling the name keeps
// the window and the text. Closing asks the same question.
TEST_F(AdhocFormTest, UnsavedNewQueryIsNeverDroppedSilently)
{
    writeIni("[Un]\r\nQuery=SELECT 1\r\n");
    auto form = open();
    form->NewBtnClick();
    type(*form, QStringLiteral("SELECT 5"));

    dialogs->answer(Answer::Yes);
    dialogs->modal([](ui::Form& f) { static_cast<TSaveQueryAs&>(f).CancelBtn->click(); });
    pick(*form, 0);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 5"));
    EXPECT_TRUE(form->Unnamed);

    dialogs->answer(Answer::Cancel);
    EXPECT_FALSE(form->FormCloseQuery());
    dialogs->answer(Answer::Cancel);
    form->NewBtnClick();
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 5")) << "a new query does not wipe the text";

    dialogs->answer(Answer::Yes);
    nameWith(QStringLiteral("Cinq"));
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_EQ(form->SavedQueries.ReadString("Cinq", "Query"), "SELECT 5");
}

TEST_F(AdhocFormTest, TooLongTextIsRefusedAndTheFileStaysAsItWas)
{
    writeIni("[Un]\r\nQuery=SELECT 1\r\n");
    auto form = open();
    const std::string before = fileText(ini());
    type(*form, QString(int(IniValueLimit) + 1, QLatin1Char('x')));
    EXPECT_FALSE(form->SaveBtnClick());
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("String to large to save in INI file")});
    EXPECT_EQ(fileText(ini()), before);
    EXPECT_TRUE(form->QueryEdit->document()->isModified());

    // A stored value over the limit cannot be loaded.
    writeIni("[Un]\r\nQuery=" + std::string(IniValueLimit + 1, 'y') + "\r\n");
    dialogs->clear();
    auto other = open();
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("String to read from an INI file")});
    EXPECT_TRUE(other->QueryEdit->toPlainText().isEmpty());
}

TEST_F(AdhocFormTest, EraseRemovesTheSelectedQueryAndKeepsTheText)
{
    writeIni("[Un]\r\nQuery=SELECT 1\r\n[Deux]\r\nQuery=SELECT 2\r\n");
    auto form = open();
    form->DeleteBtnClick();
    EXPECT_EQ(listed(*form), QStringList{"Deux"});
    EXPECT_EQ(form->SavedQueryCombo->currentIndex(), -1);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(fileText(ini()), "[Deux]\r\nQuery=SELECT 2\r\n");
    form->DeleteBtnClick();
    EXPECT_EQ(listed(*form), QStringList{"Deux"}) << "nothing selected, nothing erased";

    // Saving the erased query writes it back and lists it again.
    type(*form, QStringLiteral("SELECT 1 again"));
    EXPECT_TRUE(form->SaveBtnClick());
    EXPECT_EQ(listed(*form), (QStringList{"Deux", "Un"}));
    EXPECT_EQ(form->SavedQueryCombo->currentText(), QStringLiteral("Un"));
    EXPECT_EQ(form->SavedQueries.ReadString("Un", "Query"), "SELECT 1 again");
}

// The tables beside the memo: a double-click writes the name at the cursor;
// key words and texts of the memo are coloured.
TEST_F(AdhocFormTest, TableListInsertsNamesAndTheTextIsColoured)
{
    auto form = open();
    type(*form, QStringLiteral("SELECT  FROM "));
    QTreeWidgetItem* abonnes = nullptr;
    for (int i = 0; i < form->TablesTree->topLevelItemCount(); ++i)
        if (form->TablesTree->topLevelItem(i)->text(0) == QStringLiteral("ABONNES"))
            abonnes = form->TablesTree->topLevelItem(i);
    ASSERT_NE(abonnes, nullptr);
    QTreeWidgetItem* noabo = nullptr;
    for (int i = 0; i < abonnes->childCount(); ++i)
        if (abonnes->child(i)->text(0) == QStringLiteral("NOABO"))
            noabo = abonnes->child(i);
    ASSERT_NE(noabo, nullptr);
    form->TablesTreeDblClick(abonnes);
    QTextCursor cursor = form->QueryEdit->textCursor();
    cursor.setPosition(7);
    form->QueryEdit->setTextCursor(cursor);
    form->TablesTreeDblClick(noabo);
    EXPECT_EQ(form->QueryEdit->toPlainText(), QStringLiteral("SELECT NOABO FROM ABONNES"));

    type(*form, QStringLiteral("select 'from' x"));
    const QList<QTextLayout::FormatRange> formats = form->QueryEdit->document()->firstBlock().layout()->formats();
    auto colourAt = [&](int position) {
        for (const auto& range : formats)
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color();
        return QColor();
    };
    EXPECT_TRUE(colourAt(0).isValid()) << "a key word";
    EXPECT_TRUE(colourAt(8).isValid()) << "a quoted text";
    EXPECT_NE(colourAt(0), colourAt(8)) << "the word inside quotes is no key word";
    EXPECT_FALSE(colourAt(14).isValid()) << "a name";
}

} // namespace
} // namespace korbal::query
