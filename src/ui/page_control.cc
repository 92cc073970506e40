#include "ui/page_control.h"

#include "ui/application.h"

#include <QApplication>
#include <QTabBar>
#include <QTimer>

#include <stdexcept>

namespace korbal::ui {

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    // Every tab stays in sight with its whole caption: the window is made
    // wide enough for them rather than scrolling the first ones away.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    // The tab bar tells its change to the page stack first, whose handlers
    // (this one first, then those of the windows) run before the tab bar's
    // own later receivers: the change is over when these run.
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        m_changing = true;
        if (OnChange)
            guarded(OnChange);
    });
    connect(tabBar(), &QTabBar::currentChanged, this, [this](int) {
        m_changing = false;
        if (m_focusAfterClick && QApplication::focusWidget() == tabBar() && currentWidget())
            focusFirstControl(*currentWidget());
        m_focusAfterClick = false;
    });
    // A click on another tab takes the focus off the page being left before
    // it is hidden: Qt would hand it to the window's next control (a search
    // box whose handlers ask for their own page). The page shown then gets
    // it on its first control.
    connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        QWidget* focus = QApplication::focusWidget();
        if (index < 0 || index == currentIndex() || !isTabEnabled(index) || !focus || !currentWidget()
            || !currentWidget()->isAncestorOf(focus))
            return;
        m_focusAfterClick = true;
        tabBar()->setFocus(Qt::MouseFocusReason);
    });
}

void PageControl::focusFirstControl(QWidget& page)
{
    for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain())
        if (page.isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

QWidget* PageControl::addPage(const QString& name, const QString& caption, QWidget* page)
{
    if (!page)
        page = new QWidget;
    page->setObjectName(name);
    page->setAccessibleDescription(name);
    addTab(page, caption);
    return page;
}

int PageControl::pageIndex(const QString& name) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name)
            return i;
    throw std::logic_error("no page " + name.toStdString() + " in " + objectName().toStdString());
}

QWidget* PageControl::page(const QString& name) const
{
    return widget(pageIndex(name));
}

void PageControl::setActivePage(const QString& name)
{
    const int i = pageIndex(name);
    // Inside a change the tab bar already stands on the new page while the
    // page stack still shows the old one (the focus leaving the old page
    // lands on a control that asks for its own page).
    const bool switching = m_changing || (currentWidget() && tabBar()->currentIndex() != indexOf(currentWidget()));
    if (switching) {
        QTimer::singleShot(0, this, [this, name] { setActivePage(name); });
        return;
    }
    // A hidden page shows again when it is made active by code.
    setTabVisible(i, true);
    setCurrentIndex(i);
}

QString PageControl::activePage() const
{
    return currentWidget() ? currentWidget()->objectName() : QString();
}

void PageControl::setPageVisible(const QString& name, bool visible)
{
    setTabVisible(pageIndex(name), visible);
}

bool PageControl::pageVisible(const QString& name) const
{
    return isTabVisible(pageIndex(name));
}

void PageControl::setPageEnabled(const QString& name, bool enabled)
{
    setTabEnabled(pageIndex(name), enabled);
}

bool PageControl::pageEnabled(const QString& name) const
{
    return isTabEnabled(pageIndex(name));
}

} // namespace korbal::ui
