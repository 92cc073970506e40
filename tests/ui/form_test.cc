/*
 * Exercises the Form window class and the dialog service it reports through: the enter and exit
 * hooks on controls, the routing of keys, modal results, the reporting of errors, menus, status
 * panels, accessible names and where windows are placed. Most tests run against the fixture's
 * scripted dialogs. These record every message and play queued modal scripts in order. FocusTest
 * builds three named edits and logs each entry, and each of its tests adds its own exit hook on A
 * before moving the focus. The last tests install the real QtDialogService and answer its boxes
 * from a zero-delay timer.
 */
#include "storage/errors.h"
#include "ui/application.h"
#include "ui/form.h"
#include "ui_test_support.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QScreen>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace korbal::ui {
namespace {

// Adds nothing to WindowTest: the tests that need the scripted dialogs but not the three edits use
// it.
class FormTest : public test::WindowTest {};


// A window with three edits A, B, C in tab order, shown and active, the
// focus on A; every enter and exit is logged.
class FocusTest : public test::WindowTest {
protected:
    // The log is cleared last, so the entry into A caused by the initial setFocus is not counted
    // and each test starts from an empty log.
    void SetUp() override
    {
        auto* central = new QWidget(&form);
        auto* layout = new QVBoxLayout(central);
        for (const char* name : {"A", "B", "C"}) {
            auto* edit = new QLineEdit(central);
            Form::nameControl(edit, QString::fromUtf8(name));
            layout->addWidget(edit);
            // The lambda keeps the pointer to a string literal, which lives as long as the
            // program, not a copy of the name.
            form.onEnter(edit, [this, name] { log.push_back(std::string("enter ") + name); });
        }
        form.setCentralWidget(central);
        form.Show();
        QApplication::setActiveWindow(&form);
        edit("A")->setFocus(Qt::OtherFocusReason);
        log.clear();
    }
    // Looks the edit up by the name nameControl gave it; the static_cast holds only because SetUp
    // creates every named control as a QLineEdit.
    QLineEdit* edit(const char* name) { return static_cast<QLineEdit*>(form.control(QString::fromUtf8(name))); }

    // The form is a member, so it exists before SetUp runs and a fresh one is built for each test.
    Form form{QStringLiteral("TTest"), QStringLiteral("Test")};
    std::vector<std::string> log;
};

TEST_F(FocusTest, ExitRunsBeforeTheNextFieldIsEntered)
{
    // A null entered control inside the hook means that no field counts as entered while an exit
    // runs.
    form.onExit(edit("A"), [this] {
        log.push_back("exit A");
        // The exit still sees the values of the field it leaves.
        EXPECT_EQ(form.enteredControl(), nullptr);
    });
    test::pressKey(edit("A"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit("B"));
    EXPECT_EQ(log, (std::vector<std::string>{"exit A", "enter B"}));
}

TEST_F(FocusTest, ExitMayRefuseTheMoveOrSendTheFocusElsewhere)
{
    // With refuse set, the hook puts the focus back on A; otherwise it sends the focus to C
    // instead of the requested B.
    bool refuse = true;
    form.onExit(edit("A"), [&] {
        log.push_back("exit A");
        if (refuse)
            edit("A")->setFocus();
        else
            edit("C")->setFocus();
    });
    edit("B")->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), edit("A"));
    // The refused move logs the exit only, because B is never entered.
    EXPECT_EQ(log, (std::vector<std::string>{"exit A"})) << "refused: no entry anywhere";

    // Refusing again and again does not pile up: one exit per move.
    edit("B")->setFocus(Qt::MouseFocusReason);
    // A second refused move adds exactly one more exit, giving 2 entries, not a growing chain of
    // exits.
    EXPECT_EQ(log.size(), 2u);

    refuse = false;
    log.clear();
    // A tab reason goes through the same hook as the mouse reason above.
    edit("B")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), edit("C"));
    EXPECT_EQ(log, (std::vector<std::string>{"exit A", "enter C"})) << "the redirection wins over B";
}

TEST_F(FocusTest, WindowActivationAndBoxesAreNoExit)
{
    int exits = 0;
    form.onExit(edit("A"), [&] {
        ++exits;
        // The message shown from inside the exit must not itself count as leaving A, which the
        // single exit at the end checks.
        ui::dialogs().inform(QStringLiteral("Attention"));
    });
    Form other(QStringLiteral("TOther"), QStringLiteral("Autre"));
    other.setCentralWidget(new QLineEdit(&other));
    other.Show();
    // Focusing the other window and activating the form again must give the focus back to A
    // without running A's exit or logging a new entry.
    QApplication::setActiveWindow(&other);
    other.centralWidget()->setFocus();
    QApplication::setActiveWindow(&form);
    EXPECT_EQ(QApplication::focusWidget(), edit("A"));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(log.empty()) << "coming back to the window enters nothing again";

    test::pressKey(edit("A"), Qt::Key_Tab);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Attention")});
}

TEST_F(FocusTest, AFailingExitIsReportedAndTheFocusGoesOn)
{
    // The error thrown here is caught around the hook and shown as an Error message, and the move
    // to B still takes place.
    form.onExit(edit("A"), [] { throw KorbalError("Cannot find file X"); });
    test::pressKey(edit("A"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit("B"));
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0],
              (ScriptedDialogs::Message{ScriptedDialogs::Kind::Error, QStringLiteral("Cannot find file X")}));
}

TEST_F(FocusTest, KeysGoToTheWindowFirstThenToTheControl)
{
    std::vector<int> windowKeys, controlKeys;
    // Returning true consumes the key: the window handler takes F1, so F1 never reaches the
    // control handler; the control handler takes F2 to F12, and Insert passes through both.
    form.OnKeyDown = [&](int key, Qt::KeyboardModifiers) {
        windowKeys.push_back(key);
        return key == Qt::Key_F1;
    };
    form.onKeyDown(edit("A"), [&](int key, Qt::KeyboardModifiers) {
        controlKeys.push_back(key);
        return key >= Qt::Key_F1 && key <= Qt::Key_F12;
    });
    for (int key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F12, Qt::Key_Insert})
        test::pressKey(edit("A"), key);
    // Typed text reaches both handlers with key 0, which neither handler consumes, so the
    // character lands in the edit.
    test::typeText(edit("A"), QStringLiteral("é"));
    EXPECT_EQ(windowKeys, (std::vector<int>{Qt::Key_F1, Qt::Key_F2, Qt::Key_F12, Qt::Key_Insert, 0}));
    EXPECT_EQ(controlKeys, (std::vector<int>{Qt::Key_F2, Qt::Key_F12, Qt::Key_Insert, 0}));
    EXPECT_EQ(edit("A")->text(), QStringLiteral("é")) << "keys the handlers leave reach the control";
}

TEST_F(FormTest, ModalWindowsGiveTheirResult)
{
    Form dialog(QStringLiteral("TChoix"), QStringLiteral("Choix"));
    int shown = 0;
    dialog.OnShow = [&] { ++shown; };
    // Each ShowModal consumes the next queued script: the first sets mrOk while the window is up,
    // the second sets nothing so the result is mrCancel, and a third call finds no script and
    // throws ScriptError.
    dialogs->modal([](Form& f) {
        EXPECT_TRUE(f.isVisible());
        f.setModalResult(mrOk);
    });
    dialogs->modal([](Form&) {});
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ShowModal(), mrCancel) << "closed without a result";
    EXPECT_EQ(shown, 2);
    EXPECT_THROW(dialog.ShowModal(), ScriptedDialogs::ScriptError) << "a modal window nobody expected";
}

TEST_F(FormTest, TheRealModalLoopEndsWithTheResultSet)
{
    Form dialog(QStringLiteral("TChoix"), QStringLiteral("Choix"));
    bool refuse = true;
    // Returning false refuses the close, so setModalResult leaves the result at mrNone and keeps
    // the window up.
    dialog.OnCloseQuery = [&] { return !refuse; };
    // A zero timer fires only once runModalLoop is spinning its event loop, so the lambda acts on
    // the running dialog.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.setModalResult(mrOk);
        EXPECT_EQ(dialog.modalResult(), mrNone) << "a refused close keeps no result";
        EXPECT_TRUE(dialog.isVisible());
        refuse = false;
        dialog.setModalResult(mrYes);
    });
    EXPECT_EQ(dialog.runModalLoop(), mrYes);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FormTest, ErrorsEscapingAHandlerAreShownAndTheProgramGoesOn)
{
    Form form(QStringLiteral("TTest"), QStringLiteral("Test"));
    QMenu* group = form.addMenuGroup(QStringLiteral("Fichier1"), QStringLiteral("Fichier"));
    int after = 0;
    // The exception escapes the menu handler, is reported, and does not stop the next item from
    // running.
    form.addMenuItem(group, QStringLiteral("Ouvrir1"), QStringLiteral("Ouvrir"),
                     [] { throw EDbfError("Access denied to file ABONNES.DBF"); });
    form.addMenuItem(group, QStringLiteral("Autre1"), QStringLiteral("Autre"), [&] { ++after; });
    form.menuAction(QStringLiteral("Ouvrir1"))->trigger();
    form.menuAction(QStringLiteral("Autre1"))->trigger();
    EXPECT_EQ(after, 1);

    // An event handler of a widget failing outside the guarded handlers.
    struct Failing : QObject {
        // Throws from event dispatch itself, outside any menu or focus hook; the expected texts
        // show this error is reported as well, after the menu error.
        bool event(QEvent*) override { throw std::runtime_error("plain failure"); }
    } failing;
    QEvent event(QEvent::User);
    QApplication::sendEvent(&failing, &event);

    EXPECT_EQ(dialogs->texts(),
              (QStringList{QStringLiteral("Access denied to file ABONNES.DBF"), QStringLiteral("plain failure")}));
    for (const auto& m : dialogs->messages())
        EXPECT_EQ(m.kind, ScriptedDialogs::Kind::Error);
}

TEST_F(FormTest, MenusStatusPanelsAndNamesForAssistiveTechnology)
{
    Form form(QStringLiteral("TTest"), QStringLiteral("Test"));
    QMenu* group = form.addMenuGroup(QStringLiteral("Outils1"), QStringLiteral("Outils"));
    form.addMenuItem(group, QStringLiteral("Archivage1"), QStringLiteral("Archivage"), {});
    // Disabling the group leaves the item's own enabled state as it was, and an unknown name
    // throws std::logic_error.
    form.setMenuEnabled(QStringLiteral("Outils1"), false);
    EXPECT_FALSE(form.menuEnabled(QStringLiteral("Outils1")));
    EXPECT_TRUE(form.menuEnabled(QStringLiteral("Archivage1")));
    EXPECT_THROW(form.setMenuEnabled(QStringLiteral("Nothing1"), true), std::logic_error);

    form.setStatusPanels({{200, Qt::AlignLeft}, {50, Qt::AlignRight}});
    form.setPanelText(1, QStringLiteral("x"));
    EXPECT_EQ(form.statusPanelCount(), 2);
    EXPECT_EQ(form.statusPanel(0)->width(), 200);
    EXPECT_TRUE(form.statusPanel(1)->alignment() & Qt::AlignRight);
    EXPECT_EQ(form.panelText(1), QStringLiteral("x"));

    auto* edit = new QLineEdit(&form);
    auto* button = new QPushButton(QStringLiteral("&Recherche"), &form);
    // With a caption, the accessible name becomes "caption (name)"; the button has none, so its
    // name goes to the description and its text stays its accessible name.
    Form::nameControl(edit, QStringLiteral("Edit1"), QStringLiteral("Par Nom"));
    Form::nameControl(button, QStringLiteral("Button1"));
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Par Nom (Edit1)"));
    EXPECT_TRUE(button->accessibleName().isEmpty()) << "the button keeps its text as its name";
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Button1"));
    EXPECT_EQ(form.accessibleDescription(), QStringLiteral("TTest"));
    form.setControlEnabled(QStringLiteral("Button1"), false);
    EXPECT_FALSE(form.controlEnabled(QStringLiteral("Button1")));
}

// The program places its windows itself: over the window that opens them,
// within the screen, the first one over the screen; a window manager may
// not place them.
TEST_F(FormTest, WindowsOpenCentredOverTheWindowThatOpensThem)
{
    // Allows 2 pixels of difference in total over x and y for rounding.
    auto nearly = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    Form first(QStringLiteral("TPremiere"), QStringLiteral("Premiere"));
    first.resize(300, 200);
    // With no active window there is no opener, so the first window is centred on the screen.
    QApplication::setActiveWindow(nullptr);
    first.Show();
    // Its frame is not known before it is first shown: within the frame's
    // width of the middle.
    EXPECT_LE((first.frameGeometry().center() - screen.center()).manhattanLength(), 8) << "the first one over the screen";

    Form opener(QStringLiteral("TOuvre"), QStringLiteral("Ouvre"));
    opener.resize(400, 300);
    // The opener is put near the top-left corner, so centring a large window over it would push
    // that window off the screen.
    opener.move(screen.left() + 30, screen.top() + 20);
    opener.show();
    QApplication::setActiveWindow(&opener);
    Form child(QStringLiteral("TEnfant"), QStringLiteral("Enfant"));
    child.resize(200, 100);
    child.Show();
    EXPECT_TRUE(nearly(child.frameGeometry().center(), opener.frameGeometry().center()))
        << child.frameGeometry().center().x() << "," << child.frameGeometry().center().y();
    child.close();

    // Modal, through the dialog service: the same place.
    QApplication::setActiveWindow(&opener);
    Form modal(QStringLiteral("TModale"), QStringLiteral("Modale"));
    modal.resize(120, 80);
    QPoint modalCentre;
    // The script records the centre while the modal window is shown, since its frame is known only
    // then.
    dialogs->modal([&](Form& f) { modalCentre = f.frameGeometry().center(); });
    modal.ShowModal();
    EXPECT_TRUE(nearly(modalCentre, opener.frameGeometry().center()));

    // Larger than the room left beside its opener: kept within the screen.
    QApplication::setActiveWindow(&opener);
    Form large(QStringLiteral("TGrande"), QStringLiteral("Grande"));
    // Example on a 1920-pixel-wide screen: the window is 1820 wide, and centred on the opener
    // (centre about 230 from the left edge) its left edge would be about 680 pixels off the
    // screen, so it must be moved into the screen.
    large.resize(screen.width() - 100, screen.height() - 100);
    large.Show();
    EXPECT_TRUE(screen.contains(large.frameGeometry())) << "within the screen";
}

// A panel's text and a caption above a panel are shown whole: the panel
// widens where the bar has room, the caption's column is as wide as it.
TEST_F(FormTest, StatusPanelsAndCaptionsShowTheirWholeText)
{
    Form form(QStringLiteral("TTest"), QStringLiteral("Test"));
    form.setCentralWidget(new QWidget(&form));
    form.resize(900, 300);
    // Each spec gives a width, an alignment, an optional caption and an optional caption tooltip;
    // only the second panel has a tooltip.
    form.setStatusPanels({{200, Qt::AlignLeft, QStringLiteral("REVUE")},
                          {60, Qt::AlignHCenter, QString::fromUtf8("Prélèvemnt"), QStringLiteral("aide")},
                          {60, Qt::AlignHCenter, QStringLiteral("Exempl.")}});
    const QString name = QString::fromUtf8("LES ÉDITIONS DU JARDIN POTAGER ET FLEURI DE FRANCE");
    form.setPanelText(0, name);
    form.Show();
    // Lets the layout settle so the widths checked below are the final ones.
    QApplication::processEvents();
    const QFontMetrics metrics(form.statusPanel(0)->font());
    // The long name is much wider than 200 pixels, so the panel must have widened to show all of
    // it.
    EXPECT_GE(form.statusPanel(0)->contentsRect().width(), metrics.horizontalAdvance(name)) << "the name is whole";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QLabel* caption = form.statusCaption(i);
        ASSERT_NE(caption, nullptr);
        EXPECT_GE(caption->contentsRect().width(), QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
        EXPECT_EQ(caption->parentWidget(), form.statusPanel(i)->parentWidget()) << "one column with its panel";
        EXPECT_GE(form.statusPanel(i)->width(), 60);
    }
    EXPECT_EQ(form.statusCaption(1)->toolTip(), QStringLiteral("aide"));

    // Panels without captions have none; an empty panel keeps its width.
    form.setStatusPanels({{200, Qt::AlignLeft}, {50, Qt::AlignLeft}});
    QApplication::processEvents();
    EXPECT_EQ(form.statusCaption(0), nullptr);
    EXPECT_EQ(form.statusPanel(1)->width(), 50);
}

} // namespace
} // namespace korbal::ui

#include <QMessageBox>

namespace korbal::ui {
namespace {

//! Answers the next real message box once it is up: checks its title and
//! buttons, then presses the button whose text is `press`.
void answerRealBox(QStringList* buttons, QString* title, const QString& press)
{
    // The zero timer fires inside the box's own event loop, which starts when the following
    // confirm or inform call blocks; the pointers refer to the caller's locals, which are still
    // alive while that call is blocked.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT here only leaves the lambda, and the test then fails on the expectations
        // that follow.
        ASSERT_NE(box, nullptr);
        *title = box->windowTitle();
        for (QAbstractButton* b : box->buttons())
            *buttons << b->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press)
                b->click();
    });
}

TEST(QtDialogsTest, FrenchBoxesAndTheirAnswers)
{
    // These are real boxes; each answer comes from answerRealBox pressing the button with the
    // given text.
    QtDialogService service;
    QStringList buttons;
    QString title;
    answerRealBox(&buttons, &title, QStringLiteral("&Non"));
    EXPECT_EQ(service.confirm(QStringLiteral("Fermer l'application ?")), Answer::No);
    EXPECT_EQ(title, QStringLiteral("Confirmation"));
    // The list is sorted so the check does not depend on the order in which the box lays out its
    // buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Non"), QStringLiteral("&Oui")}));

    buttons.clear();
    answerRealBox(&buttons, &title, QStringLiteral("Annuler"));
    EXPECT_EQ(service.confirm3(QStringLiteral("Enregistrer ?")), Answer::Cancel);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Non"), QStringLiteral("&Oui"), QStringLiteral("Annuler")}));
}

TEST_F(FocusTest, ARealMessageBoxInAnExitCausesNoSecondExit)
{
    // The previous service is kept and put back below, so the rest of the test and teardown use
    // the scripted dialogs again.
    auto previous = setDialogService(std::make_unique<QtDialogService>());
    int exits = 0;
    form.onExit(edit("A"), [&] {
        ++exits;
        QStringList buttons;
        QString title;
        answerRealBox(&buttons, &title, QStringLiteral("OK"));
        ui::dialogs().inform(QStringLiteral("Code postal inconnu"));
        // The title was filled in while the box was up, so it can be read once inform has
        // returned.
        EXPECT_EQ(title, QStringLiteral("Information"));
    });
    test::pressKey(edit("A"), Qt::Key_Tab);
    setDialogService(std::move(previous));
    // The window comes back to the front once the box is gone.
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(QApplication::focusWidget(), edit("B"));
    // The log holds only the entry into B, because this hook counts exits without logging them.
    EXPECT_EQ(log, (std::vector<std::string>{"enter B"}));
}

} // namespace
} // namespace korbal::ui
