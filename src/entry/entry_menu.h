#pragma once

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QToolBar;

namespace korbal::ui {
class Form;
}

namespace korbal::entry {

//! The windows the entry window's toolbar and menu open, by their class
//! names, and its own items ("Information", "Quitte"), for which a window
//! exists. Every item of another window stays disabled and says that it
//! comes in a later version: a new window adds its name here (and start-up
//! gives its action), which enables its toolbar button and menu items, and
//! for the letter window "TReportCourrier" the "Courrier" buttons of the
//! tabs' tool columns.
inline const char* const EntryItemsWithWindow[] = {
    "Information", "TMainForm", "TSelectClient", "TQueryRepl", "TAdhocForm", "Quitte",
    "TListingOrigine", "TListingReexpedition",
    "TRapportEtiquettes", "TListeChq",
    "TLISTING",
    "TRapportCheques", "TRapportChequesHP", "TRapportCommandes", "TRapportCommandesDetail", "TReportCourrier",
};

//! Whether `window` is in EntryItemsWithWindow.
bool entryItemHasWindow(std::string_view window);

//! One command of the entry window's toolbar and menu: the window it opens
//! (or the entry window's own command), its menu item and toolbar button.
struct EntryCommand {
    const char* window;  //!< class name of the window opened, or "Information", "Quitte"; null for a
                         //!< separator of the group's menu, empty for a button that does nothing
    const char* group;   //!< menu group's name; null for an item of the menu bar, or no menu item
    const char* name;    //!< menu item's name; null when only on the toolbar
    const char* caption; //!< menu item's caption
    const char* hint;    //!< menu item's hint, if any
    const char* button;  //!< toolbar button's name; null when only in the menu
    const char* buttonHint;
};

//! The toolbar and the menu of the entry window. What an item does is
//! given by setAction(): the entry window gives its own, start-up those of
//! the windows it creates.
class EntryMenu {
public:
    //! Builds the toolbar and the menu on `window`.
    explicit EntryMenu(ui::Form& window);

    //! The action of every item that opens `window`.
    void setAction(std::string_view window, std::function<void()> action);
    //! Runs the action of `window`'s items; an error when it was never given.
    void open(std::string_view window);

    QToolBar* toolBar() const { return m_toolBar; }
    //! A toolbar button's action by its name; nullptr when none.
    QAction* button(const QString& name) const;

    //! The commands, in the order of the menu and the toolbar.
    static const std::vector<EntryCommand>& commands();

private:
    ui::Form& m_window;
    QToolBar* m_toolBar = nullptr;
    std::map<std::string, std::function<void()>, std::less<>> m_actions;
};

namespace entrymenutext {
//! The hint of an item whose window is not there yet.
inline const char* const ComesLater =
    "Bientôt disponible : la fenêtre de cette fonction viendra dans une prochaine version";
} // namespace entrymenutext

} // namespace korbal::entry
