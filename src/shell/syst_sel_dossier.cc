#include "shell/syst_sel_dossier.h"

#include "model/data_module.h"
#include "model/work_folder.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korbal::shell {
namespace {

QString fromText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString GridName = QStringLiteral("RxDBGrid1");

} // namespace

void DialogDossierMessages::Inform(std::string_view text)
{
    ui::dialogs().inform(fromText(text));
}

void DialogDossierMessages::ShowError(std::string_view text)
{
    ui::dialogs().error(fromText(text));
}

TSystSelDossier::TSystSelDossier(model::WorkFolder& workFolder, DataModule dataModule)
    : Form(QStringLiteral("TSystSelDossier"), QStringLiteral("Choix du dossier")),
      m_workFolder(workFolder),
      m_dataModule(std::move(dataModule))
{
    // A dialog with a fixed border.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    RxDBGrid1 = new ui::DBGrid(client);
    nameControl(RxDBGrid1, GridName, QStringLiteral("Dossiers"));
    RxDBGrid1->setColumns({{"DOSSIER", {}, 200}, {"REPERTOIRE", {}, 160}, {"DISQUE", {}, 50}});
    RxDBGrid1->setTitleButtons(true);
    RxDBGrid1->setDataSource(&DataSource1);
    RxDBGrid1->OnCellClick = [this](int column) { RxDBGrid1CellClick(column); };
    RxDBGrid1->OnTitleBtnClick = [this](int column, const std::string& field) {
        RxDBGrid1TitleBtnClick(column, field);
    };
    layout->addWidget(RxDBGrid1, 1);

    DBNavigator1 = new ui::DBNavigator(client);
    nameControl(DBNavigator1, QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSource(&DataSource1);
    layout->addWidget(DBNavigator1);

    // The progress row keeps its room while hidden, so that showing it in
    // the middle of an opening (with no event processed) moves nothing.
    auto* progressRow = new QHBoxLayout;
    LabelEtape = new QLabel(client);
    nameControl(LabelEtape, QStringLiteral("LabelEtape"));
    ProgressBar1 = new QProgressBar(client);
    nameControl(ProgressBar1, QStringLiteral("ProgressBar1"));
    for (QWidget* w : {static_cast<QWidget*>(LabelEtape), static_cast<QWidget*>(ProgressBar1)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }
    progressRow->addWidget(LabelEtape);
    progressRow->addWidget(ProgressBar1, 1);
    layout->addLayout(progressRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn2 = new QPushButton(QStringLiteral("OK"), client);
    nameControl(BitBtn2, QStringLiteral("BitBtn2"));
    BitBtn1 = new QPushButton(QStringLiteral("Cancel"), client);
    nameControl(BitBtn1, QStringLiteral("BitBtn1"));
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    setCentralWidget(client);
    setFixedSize(520, 340);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn2Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guarded([this] { BitBtn1Click(); }); });
    OnShow = [this] { FormShow(); };
    OnActivate = [this] { FormActivate(); };
}

TSystSelDossier::~TSystSelDossier()
{
    // The grid and the navigator let go of the registry before it closes.
    RxDBGrid1->setDataSource(nullptr);
    DBNavigator1->setDataSource(nullptr);
}

DossierOpening& TSystSelDossier::Opening()
{
    if (!m_opening) {
        m_opening = std::make_unique<DossierOpening>(m_dataModule(), m_workFolder, m_messages);
        m_opening->OnProgress = [this](std::string_view step, int done, int total) {
            showProgress(step, done, total);
        };
    }
    return *m_opening;
}

const std::string& TSystSelDossier::RepWork() const
{
    return m_workFolder.RepWork();
}

std::string TSystSelDossier::DriveLetter() const
{
    return m_opening ? m_opening->DriveLetter() : std::string();
}

std::string TSystSelDossier::SysDossier() const
{
    return m_opening ? m_opening->SysDossier() : std::string();
}

// Shown: the registry sorted by DOSSIER again, whatever column was chosen
// the last time. Without VELMOR.DBF the list stays empty.
void TSystSelDossier::FormShow()
{
    Opening();
    Registry.Show();
}

// Activated (also when a box over it closes): no dossier is open while the
// dialog is up. An opening under way is left alone: its boxes give the
// activation back in the middle of it; so is a dialog closed already, which
// a late activation of the window system may still reach.
void TSystSelDossier::FormActivate()
{
    if (m_inOpening || !isVisible())
        return;
    Opening().CloseSharedTables();
    focusControl(GridName);
}

void TSystSelDossier::BitBtn2Click()
{
    openCurrent();
}

void TSystSelDossier::BitBtn1Click()
{
    setModalResult(ui::mrCancel);
}

void TSystSelDossier::RxDBGrid1CellClick(int)
{
    // The grid has already moved the registry to the clicked row.
    openCurrent();
}

void TSystSelDossier::RxDBGrid1TitleBtnClick(int, const std::string& fieldName)
{
    Registry.SortBy(fieldName);
}

bool TSystSelDossier::Locate(const std::string& name)
{
    TDbfTable& registry = Registry.Registry;
    return registry.Active() && registry.Locate("DOSSIER", {FieldValue::Text(name)}, true);
}

void TSystSelDossier::openCurrent()
{
    if (m_inOpening)
        return;
    TDbfTable& registry = Registry.Registry;
    if (!registry.Active() || registry.IsEmpty()) {
        focusControl(GridName);
        return;
    }
    // A row typed in the grid or the navigator is saved before it is opened,
    // so that a dossier declared and opened at once stays in the registry.
    registry.CheckBrowseMode();
    const DossierEntry entry = Registry.Current();

    struct OpeningScope {
        TSystSelDossier& window;
        explicit OpeningScope(TSystSelDossier& w) : window(w)
        {
            window.m_inOpening = true;
            window.ProgressBar1->reset();
            window.m_openingClock.start();
        }
        ~OpeningScope()
        {
            window.m_inOpening = false;
            window.m_openingClock.invalidate();
            window.hideProgress();
        }
    };
    OpeningResult result;
    {
        OpeningScope scope(*this);
        result = Opening().Open(entry);
    }
    if (result == OpeningResult::Opened) {
        if (OnDossierName)
            OnDossierName(SysDossier());
        setModalResult(ui::mrOk);
        return;
    }
    // Unavailable drive or a table that did not open: the operator chooses
    // again.
    focusControl(GridName);
}

void TSystSelDossier::showProgress(std::string_view step, int done, int total)
{
    if (!m_openingClock.isValid() || m_openingClock.elapsed() < ProgressDelay)
        return;
    ProgressBar1->setRange(0, total);
    ProgressBar1->setValue(done);
    LabelEtape->setText(fromText(step));
    ProgressBar1->show();
    LabelEtape->show();
    // No event is processed during an opening: paint now.
    if (isVisible()) {
        LabelEtape->repaint();
        ProgressBar1->repaint();
    }
}

void TSystSelDossier::hideProgress()
{
    ProgressBar1->hide();
    LabelEtape->hide();
}

} // namespace korbal::shell
