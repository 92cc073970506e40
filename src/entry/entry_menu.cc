#include "entry/entry_menu.h"

#include "ui/application.h"
#include "ui/form.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include <stdexcept>

namespace korbal::entry {

bool entryItemHasWindow(std::string_view window)
{
    for (const char* name : EntryItemsWithWindow)
        if (window == name)
            return true;
    return false;
}

const std::vector<EntryCommand>& EntryMenu::commands()
{
    static const std::vector<EntryCommand> list = {
        {"TRapportCheques", "Editions1", "DepotdeChequesNationaux1", "Dépot de Chèques Nationaux", nullptr,
         "ToolButton1", "Depot de Chèques Nationaux"},
        {"TRapportChequesHP", "Editions1", "DepotdeChequesHorsPlace1", "Dépot de Chèques Hors Place", nullptr,
         "ToolButton2", "Depot de Chèques Hors Place"},
        {"TRapportCommandes", "Editions1", "RapportdesCommandes1", "Rapport des Commandes", nullptr, "ToolButton3",
         "Rapport des Commandes"},
        {"TRapportCommandesDetail", "Editions1", "DetaildesCommandes1", "Détail des Commandes", nullptr,
         "ToolButton4", "Détail des Commandes"},
        {"TRapportEtiquettes", "Editions1", "EtiquettesdesCommandes1", "Etiquettes des Commandes", nullptr,
         "ToolButton5", "Etiquettes des Commandes"},
        {nullptr, "Editions1", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"TLISTING", "Editions1", "Editions2", "Editions", "Editions des abonnes", "ToolButton6", "Editions"},
        {"TListingReexpedition", nullptr, nullptr, nullptr, nullptr, "ToolButton7", "Listing de Réexpédition"},
        {"TListingOrigine", "Editions1", "EtiquettesdOrigine1", "Etiquettes d'Origine", nullptr, "ToolButton8",
         "Edition des Produits"},
        {nullptr, "Editions1", nullptr, nullptr, nullptr, nullptr, nullptr},
        // The menu's re-forwarding listing is the toolbar's: one window.
        {"TListingReexpedition", "Editions1", "ListingReexpedition1", "Listing Réexpédition", nullptr, nullptr,
         nullptr},
        {"TListeChq", "Editions1", "ListedesCheques1", "Liste des Chèques", nullptr, nullptr, nullptr},
        {"Information", nullptr, "F1Information1", "F1 - Information", nullptr, nullptr, nullptr},
        {"TMainForm", nullptr, "AideDossier1", "Aide Dossier", nullptr, nullptr, nullptr},
        {"TSelectClient", "Comptes1", "SelectiondeCompte1", "Selection de Compte", nullptr, nullptr, nullptr},
        {"TQueryRepl", nullptr, "QueryReplace1", "Query Replace", nullptr, nullptr, nullptr},
        {"TAdhocForm", nullptr, "Routage1", "Routage", nullptr, nullptr, nullptr},
        {"Quitte", nullptr, "Quitte1", "Quitte", nullptr, nullptr, nullptr},
        // The ninth button has neither hint nor action.
        {"", nullptr, nullptr, nullptr, nullptr, "ToolButton9", nullptr},
    };
    return list;
}

EntryMenu::EntryMenu(ui::Form& window) : m_window(window)
{
    m_toolBar = new QToolBar(QStringLiteral("ToolBar1"), &window);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window.addToolBar(Qt::TopToolBarArea, m_toolBar);

    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_DialogApplyButton, QStyle::SP_DialogOkButton,      QStyle::SP_FileDialogListView,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogContentsView, QStyle::SP_FileIcon,
        QStyle::SP_ArrowForward,      QStyle::SP_DirIcon};
    const QString later = QString::fromUtf8(entrymenutext::ComesLater);
    std::map<std::string, QMenu*> groups;
    std::size_t buttons = 0;
    for (const EntryCommand& c : commands()) {
        const bool live = c.window && entryItemHasWindow(c.window);
        const std::string opened = c.window ? c.window : "";
        auto run = [this, opened] { open(opened); };
        QMenu* group = nullptr;
        if (c.group) {
            auto found = groups.find(c.group);
            if (found == groups.end()) {
                const QString name = QString::fromUtf8(c.group);
                const QString caption = name == QLatin1String("Editions1") ? QStringLiteral("Editions")
                                                                            : QStringLiteral("Comptes");
                group = window.addMenuGroup(name, caption);
                group->setToolTipsVisible(true);
                found = groups.emplace(c.group, group).first;
            }
            group = found->second;
        }
        if (!c.window && group) {
            window.addMenuSeparator(group);
            continue;
        }
        if (c.name) {
            QAction* item = window.addMenuItem(group, QString::fromUtf8(c.name), QString::fromUtf8(c.caption),
                                               live ? std::function<void()>(run) : std::function<void()>());
            if (c.hint) {
                item->setToolTip(QString::fromUtf8(c.hint));
                item->setStatusTip(QString::fromUtf8(c.hint));
            }
            if (!live) {
                item->setEnabled(false);
                item->setToolTip(later);
                item->setStatusTip(later);
            }
        }
        if (c.button) {
            // The button without a hint, which does nothing, shows no picture.
            const QIcon icon =
                c.buttonHint ? window.style()->standardIcon(icons[buttons++ % std::size(icons)]) : QIcon();
            QAction* button = m_toolBar->addAction(icon, c.buttonHint ? QString::fromUtf8(c.buttonHint) : QString());
            button->setObjectName(QString::fromUtf8(c.button));
            if (live) {
                button->setToolTip(QString::fromUtf8(c.buttonHint));
                button->setStatusTip(QString::fromUtf8(c.buttonHint));
                QObject::connect(button, &QAction::triggered, button, [run] { ui::guarded(run); });
            } else {
                button->setEnabled(false);
                // The button that does nothing has no hint; the others say
                // what they will open, and that it comes later.
                const QString hint = c.buttonHint ? QString::fromUtf8(c.buttonHint) + QLatin1Char('\n') + later : QString();
                button->setToolTip(hint);
                button->setStatusTip(hint);
            }
        }
    }
}

void EntryMenu::setAction(std::string_view window, std::function<void()> action)
{
    m_actions[std::string(window)] = std::move(action);
}

void EntryMenu::open(std::string_view window)
{
    const auto found = m_actions.find(window);
    if (found == m_actions.end() || !found->second)
        throw std::logic_error("the entry window's menu has no action for " + std::string(window));
    found->second();
}

QAction* EntryMenu::button(const QString& name) const
{
    for (QAction* action : m_toolBar->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

} // namespace korbal::entry
