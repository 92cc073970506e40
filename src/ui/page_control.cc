#include "ui/page_control.h"

#include "ui/application.h"

#include <stdexcept>

namespace korbal::ui {

PageControl::PageControl(QWidget* parent) : QTabWidget(parent)
{
    // Every tab stays in sight with its whole caption: the window is made
    // wide enough for them rather than scrolling the first ones away.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (OnChange)
            guarded(OnChange);
    });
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
