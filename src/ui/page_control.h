#pragma once

#include <QTabWidget>

#include <functional>

namespace korbal::ui {

//! Tab pages reached by their described names ("TabSheet3"): shown or
//! hidden, enabled or not, made the active page by code or by the operator.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent = nullptr);
    //! Adds a page (a new empty one when `page` is null) and returns it.
    QWidget* addPage(const QString& name, const QString& caption, QWidget* page = nullptr);
    QWidget* page(const QString& name) const;
    //! Makes a page active. Asked for by a handler of a change of page (a
    //! page left ends an entry, which puts the focus elsewhere), it is done
    //! once that change is over: a switch inside a switch would leave two
    //! pages shown under one tab.
    void setActivePage(const QString& name);
    //! The active page's name, empty when none.
    QString activePage() const;
    void setPageVisible(const QString& name, bool visible);
    bool pageVisible(const QString& name) const;
    void setPageEnabled(const QString& name, bool enabled);
    bool pageEnabled(const QString& name) const;
    //! The operator or the code changed the active page.
    std::function<void()> OnChange;

private:
    int pageIndex(const QString& name) const;
    //! Gives the focus to the first control of `page` in tab order, if any.
    static void focusFirstControl(QWidget& page);
    //! Whether the handlers of a change of page are running.
    bool m_changing = false;
    //! A tab was clicked while its page's predecessor held the focus.
    bool m_focusAfterClick = false;
};

} // namespace korbal::ui
