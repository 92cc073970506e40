#pragma once

#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/test_support.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korbal::test {

//! Installs a scripted dialog service for the life of the object.
class ScriptedScope {
public:
    ScriptedScope()
    {
        auto service = std::make_unique<ui::ScriptedDialogs>();
        m_dialogs = service.get();
        m_previous = ui::setDialogService(std::move(service));
    }
    ~ScriptedScope() { ui::setDialogService(std::move(m_previous)); }
    ui::ScriptedDialogs& operator*() { return *m_dialogs; }
    ui::ScriptedDialogs* operator->() { return m_dialogs; }
    //! The end of every window test (a fixture's TearDown): fails the test
    //! when an answer, a file name or a modal script was never used, so that
    //! a box or window that did not come, and the checks of a modal script
    //! that never ran, are noticed.
    void expectAllUsed() const
    {
        EXPECT_TRUE(m_dialogs->allUsed()) << m_dialogs->unusedScripts().toStdString();
    }

private:
    ui::ScriptedDialogs* m_dialogs;
    std::unique_ptr<ui::DialogService> m_previous;
};

//! The base of every window test: a scripted dialog service for the life of
//! the test, whose scripts must all have been used when the test ends.
//! A fixture that has its own TearDown calls this one.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override { dialogs.expectAllUsed(); }
    ScriptedScope dialogs;
};

//! A subscriber table ABONNES.DBF (NOABO, NOM, CP) with `count` records
//! numbered 1.. whose names are NOM0001, NOM0002 ... in reverse physical
//! order, and the index files NOM.NDX and NOABO.NDX.
inline void makeSubscribers(const TempDir& dir, int count)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "NOM%04d", count + 1 - i);
        rows.push_back({std::to_string(i), name, "75000"});
    }
    makeTable(dir.file("ABONNES.DBF"), "NOABO:N:7,NOM:C:20,CP:C:5", rows);
    DbfHandler t(dir.file("ABONNES.DBF"), true, true);
    t.IndexTo("NOM", "NOM");
    t.IndexTo("NOABO", "NOABO");
}

inline void openSubscribers(TDbfTable& t, const TempDir& dir, const std::string& tag = "NOM")
{
    t.SetDatabaseName(dir.path().string());
    t.SetTableName("ABONNES");
    t.SetIndexFiles({"NOM.NDX", "NOABO.NDX"});
    t.SetIndexName(tag);
    t.Open();
}

//! Sends a key press and its release to a widget, as the keyboard would.
inline void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

//! Types text into a widget, one key event per character (accents
//! included, which QTest::keyClicks cannot send).
inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace korbal::test
