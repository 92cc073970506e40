#include "ui/db_controls.h"
#include "ui/edits.h"
#include "ui/form.h"
#include "ui_test_support.h"

#include <QToolButton>

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace korbal::ui {
namespace {

class EditTest : public test::WindowTest {};
class NavigatorTest : public test::WindowTest {};
class PageControlTest : public test::WindowTest {};
class RadioGroupTest : public test::WindowTest {};


class DbEditTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        test::makeSubscribers(m_dir, 3);
        test::openSubscribers(table, m_dir);
        edit.setDataSource(&source);
        edit.setDataField("NOM");
    }
    test::TempDir m_dir;
    TDbfTable table;
    DataSource source{&table};
    DBEdit edit;
};

TEST_F(DbEditTest, ShowsTheCurrentRecordAndWritesWhatIsTyped)
{
    EXPECT_EQ(edit.text(), QStringLiteral("NOM0001"));
    table.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("NOM0002"));
    EXPECT_EQ(edit.maxLength(), 20) << "the field's width";

    edit.setCharCase(CharCase::Upper);
    edit.selectAll();
    test::typeText(&edit, QStringLiteral("dupré é"));
    EXPECT_EQ(table.State(), DataSetState::dsEdit) << "typing edits the record";
    EXPECT_EQ(table.FieldByName("NOM").AsString(), "DUPRÉ É");
    table.Post();
    table.Last();
    EXPECT_EQ(edit.text(), QStringLiteral("NOM0003"));
    table.First();
    EXPECT_EQ(edit.text(), QStringLiteral("DUPRÉ É")) << "posted, and first in name order";
}

// A formatted number shows formatted while the edit is left and as it
// stands while it is typed in.
TEST_F(DbEditTest, FormattedNumbersAreTypedAsTheyStand)
{
    Form form{QStringLiteral("TTest"), QStringLiteral("Test")};
    auto* central = new QWidget(&form);
    auto* layout = new QVBoxLayout(central);
    auto* number = new DBEdit(central);
    auto* other = new QLineEdit(central);
    layout->addWidget(number);
    layout->addWidget(other);
    form.setCentralWidget(central);
    table.SetDisplayFormat("NOABO", "##,##0.00 €");
    number->setDataSource(&source);
    number->setDataField("NOABO");
    form.Show();
    QApplication::setActiveWindow(&form);
    other->setFocus();
    EXPECT_EQ(number->text(), QString::fromUtf8("3,00 €")) << "NOM0001 is number 3";
    number->setFocus();
    EXPECT_EQ(number->text(), QStringLiteral("3"));
    number->selectAll();
    test::typeText(number, QStringLiteral("1234"));
    EXPECT_EQ(table.FieldByName("NOABO").AsString(), "1234");
    EXPECT_EQ(number->text(), QStringLiteral("1234")) << "what is typed stays while typing";
    other->setFocus();
    EXPECT_EQ(number->text(), QString::fromUtf8("1\u00a0234,00 €"));
    table.Cancel();
}

TEST_F(DbEditTest, ARecordLockedElsewhereIsReportedAndTheTextPutBack)
{
    TDbfTable other;
    test::openSubscribers(other, m_dir);
    other.Edit();
    test::typeText(&edit, QStringLiteral("X"));
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Record is locked by another user")});
    EXPECT_EQ(table.State(), DataSetState::dsBrowse);
    EXPECT_EQ(edit.text(), QStringLiteral("NOM0001"));
    other.Cancel();
}

TEST_F(DbEditTest, ClosedOrEmptyTablesAndReadOnlyFieldsCannotBeTyped)
{
    edit.setMaxLength(4);
    table.Next();
    EXPECT_EQ(edit.maxLength(), 4) << "a length set on the edit wins over the field's width";
    edit.setReadOnlyField(true);
    EXPECT_TRUE(edit.isReadOnly());
    edit.setReadOnlyField(false);
    EXPECT_FALSE(edit.isReadOnly());
    table.Close();
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_TRUE(edit.text().isEmpty());

    test::TempDir emptyDir;
    test::makeSubscribers(emptyDir, 0);
    TDbfTable empty;
    test::openSubscribers(empty, emptyDir);
    DataSource emptySource(&empty);
    edit.setDataSource(&emptySource);
    EXPECT_TRUE(edit.isReadOnly()) << "no record to type into";
    empty.Append();
    EXPECT_FALSE(edit.isReadOnly());
    empty.Cancel();
}

TEST_F(EditTest, CaseForcingAndMasks)
{
    Edit lower;
    lower.setCharCase(CharCase::Lower);
    test::typeText(&lower, QStringLiteral("Jean.DUPONT@Exemple.FR"));
    EXPECT_EQ(lower.text(), QStringLiteral("jean.dupont@exemple.fr"));

    const struct {
        const char* editMask;
        const char* qtMask;
    } cases[] = {
        {">aaa", ">nnn; "},
        {"00/00/0000;1;_", "99/99/9999;_"},
        {"LLl", "AAa; "},
        {"<>Cc\\A", "!Xx\\A; "},
        {"99 NN", "00 \\N\\N; "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inputMaskFromEditMask(QString::fromUtf8(c.editMask)), QString::fromUtf8(c.qtMask)) << c.editMask;

    Edit masked;
    masked.setEditMask(QStringLiteral(">aaa"));
    test::typeText(&masked, QStringLiteral("ab1z"));
    EXPECT_EQ(masked.text(), QStringLiteral("AB1")) << "upper case, three characters";
}

TEST_F(NavigatorTest, ButtonsFollowThePositionAndDeletingAsksFirst)
{
    test::TempDir dir;
    test::makeSubscribers(dir, 2);
    TDbfTable table;
    test::openSubscribers(table, dir);
    DataSource source(&table);
    DBNavigator nav;
    nav.setDataSource(&source);
    EXPECT_FALSE(nav.button(NavButton::Prior)->isEnabled());
    EXPECT_TRUE(nav.button(NavButton::Next)->isEnabled());
    EXPECT_FALSE(nav.button(NavButton::Post)->isEnabled());
    nav.button(NavButton::Last)->click();
    EXPECT_EQ(table.FieldByName("NOM").AsString(), "NOM0002");
    EXPECT_FALSE(nav.button(NavButton::Next)->isEnabled());
    nav.button(NavButton::Edit)->click();
    EXPECT_TRUE(nav.button(NavButton::Post)->isEnabled());
    EXPECT_FALSE(nav.button(NavButton::Insert)->isEnabled());
    nav.button(NavButton::Cancel)->click();

    dialogs->answer(Answer::No);
    dialogs->answer(Answer::Yes);
    nav.button(NavButton::Delete)->click();
    EXPECT_EQ(table.FieldByName("NOM").AsString(), "NOM0002") << "No keeps the record";
    nav.button(NavButton::Delete)->click();
    EXPECT_EQ(table.FieldByName("NOM").AsString(), "NOM0001");
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("Supprimer l'enregistrement ?"),
                                             QStringLiteral("Supprimer l'enregistrement ?")}));
}

} // namespace
} // namespace korbal::ui

#include "ui/radio_group.h"

#include <QRadioButton>

namespace korbal::ui {
namespace {

TEST_F(RadioGroupTest, ItemsByPositionAndTheOperatorsClick)
{
    RadioGroup group(QStringLiteral("Tri"));
    group.setItems({QStringLiteral("Nom"), QStringLiteral("Code postal"), QStringLiteral("Numéro")});
    EXPECT_EQ(group.itemIndex(), -1);
    int clicks = 0;
    group.OnClick = [&] { ++clicks; };
    group.setItemIndex(2);
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_EQ(clicks, 0) << "setting by code is no click";
    group.button(0)->click();
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_EQ(clicks, 1);
    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    group.setItems({QStringLiteral("A")});
    EXPECT_EQ(group.items(), QStringList{QStringLiteral("A")});
}

} // namespace
} // namespace korbal::ui

#include "ui/page_control.h"

namespace korbal::ui {
namespace {

TEST_F(PageControlTest, PagesByNameShownEnabledAndActive)
{
    PageControl pages;
    pages.addPage(QStringLiteral("TabSheet1"), QStringLiteral("Ent:Adresse"));
    pages.addPage(QStringLiteral("TabSheet2"), QStringLiteral("F2:Commandes"));
    int changes = 0;
    pages.OnChange = [&] { ++changes; };
    EXPECT_EQ(pages.activePage(), QStringLiteral("TabSheet1"));
    pages.setPageEnabled(QStringLiteral("TabSheet2"), false);
    EXPECT_FALSE(pages.pageEnabled(QStringLiteral("TabSheet2")));
    pages.setPageVisible(QStringLiteral("TabSheet2"), false);
    pages.setActivePage(QStringLiteral("TabSheet2"));
    EXPECT_EQ(pages.activePage(), QStringLiteral("TabSheet2"));
    EXPECT_TRUE(pages.pageVisible(QStringLiteral("TabSheet2"))) << "made active, shown again";
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(pages.setActivePage(QStringLiteral("TabSheet9")), std::logic_error);
}

} // namespace
} // namespace korbal::ui
