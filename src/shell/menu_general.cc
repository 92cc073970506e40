#include "shell/menu_general.h"

#include "shell/background.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QMenu>

namespace korbal::shell {

TMenuGeneral::TMenuGeneral() : Form(QStringLiteral("TMenuGeneral"), QString::fromUtf8(menutext::Caption))
{
    auto* picture = new QLabel(this);
    ui::Form::nameControl(picture, QStringLiteral("Image1"));
    picture->setPixmap(backgroundPicture());
    picture->setFixedSize(BackgroundWidth, BackgroundHeight);
    setCentralWidget(picture);

    QMenu* maj = addMenuGroup(QStringLiteral("MiseJours1"), QString::fromUtf8("Mise à Jours"));
    addItem(maj, "Adresses1", "Adresses", Adresses);
    addMenuSeparator(maj);
    addItem(maj, "ComptesClients1", "Comptes Clients", ComptesClients);
    addItem(maj, "ComptesTiers1", "Comptes Tiers Payeurs", ComptesTiers);
    addItem(maj, "Produits2", "Tarifs Abonnement", TarifsAbonnement);
    addItem(maj, "Produits1", "Commande Produits", CommandeProduits);
    addMenuSeparator(maj);
    addItem(maj, "Query1", "Query", Query);
    addMenuSeparator(maj);

    QMenu* outils = addMenuGroup(QStringLiteral("Outils1"), QStringLiteral("Outils"));
    addItem(outils, "EtudedesRelances1", "Etude des Relances", EtudeDesRelances);
    addItem(outils, "MiseJoursHorsSrie1", "Mise à Jours Hors Série", HorsSerie);
    addMenuSeparator(outils);
    addItem(outils, "Archivage1", "Archivage", Archivage);
    addMenuSeparator(outils);
    addItem(outils, "MiseJoursdufichierAboncpl1", "Mise à Jours du fichier Aboncpl", MajAboncpl);

    QMenu* sauvegarde = addMenuGroup(QStringLiteral("Sauvegarde1"), QStringLiteral("Sauvegarde"));
    addItem(sauvegarde, "Paramtrage1", "Paramétrage", Parametrage);
    addItem(sauvegarde, "SauvegardedunDossier1", "Sauvegarde d'un Dossier", SauvegardeDossier);

    // Items whose window comes later: disabled, and saying so.
    for (QMenu* group : {maj, outils, sauvegarde}) {
        group->setToolTipsVisible(true);
        for (QAction* item : group->actions()) {
            if (item->isSeparator())
                continue;
            bool hasWindow = false;
            for (const char* name : ItemsWithWindow)
                hasWindow = hasWindow || item->objectName() == QLatin1String(name);
            if (hasWindow)
                continue;
            item->setEnabled(false);
            item->setToolTip(QString::fromUtf8(menutext::ComesLater));
            item->setStatusTip(QString::fromUtf8(menutext::ComesLater));
        }
    }

    addMenuItem(nullptr, QStringLiteral("SelectionDossier1"), QString::fromUtf8("Sélection d'un dossier"),
                [this] { SelectionDossier1Click(); });
    addMenuItem(nullptr, QStringLiteral("Quitte1"), QStringLiteral("Quitte"), [this] { Quitte1Click(); });

    setStatusPanels({{200, Qt::AlignLeft}, {50, Qt::AlignLeft}, {50, Qt::AlignLeft},
                     {50, Qt::AlignLeft}, {50, Qt::AlignLeft}, {50, Qt::AlignLeft}});

    OnActivate = [this] { FormActivate(); };
    OnCloseQuery = [this] { return FormCloseQuery(); };
    // Closing the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);
}

void TMenuGeneral::addItem(QMenu* group, const char* name, const char* caption, std::function<void()>& hook)
{
    addMenuItem(group, QString::fromUtf8(name), QString::fromUtf8(caption), [&hook] {
        if (hook)
            hook();
    });
}

// Coming back to the main window from another window or a box of the
// program means the dossier may have been left in another state by the
// window just closed: the data menus wait for a new dossier selection.
// Coming back from another program, or restoring the minimised window,
// changes nothing of the dossier and leaves the menus as they are.
void TMenuGeneral::FormActivate()
{
    ui::setHintHidePause(HintHidePause);
    if (ui::comesBackFromProgram(activationReason()))
        DisableDataMenus();
}

void TMenuGeneral::DisableDataMenus()
{
    setMenuEnabled(QStringLiteral("MiseJours1"), false);
    setMenuEnabled(QStringLiteral("Outils1"), false);
}

void TMenuGeneral::SelectionDossier1Click()
{
    if (!SelectionDossier)
        return;
    if (SelectionDossier() == ui::mrOk) {
        setMenuEnabled(QStringLiteral("MiseJours1"), true);
        setMenuEnabled(QStringLiteral("Outils1"), true);
        setMenuEnabled(QStringLiteral("Sauvegarde1"), false);
    }
}

void TMenuGeneral::Quitte1Click()
{
    close();
}

bool TMenuGeneral::FormCloseQuery()
{
    return ui::dialogs().confirm(QString::fromUtf8(menutext::CloseQuestion)) == ui::Answer::Yes;
}

} // namespace korbal::shell
