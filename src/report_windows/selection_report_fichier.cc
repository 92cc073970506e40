#include "report_windows/selection_report_fichier.h"

#include "storage/disk_file.h"
#include "storage/errors.h"
#include "storage/paths.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korbal::report_windows {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CannotRename = "Impossible de renommer le fichier %s en %s : %s";

bool acceptableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

} // namespace

bool moveWithoutReplacing(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncFolder(to.parent_path());
        return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a new link fails the same way
        // on a taken name.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            syncFolder(to.parent_path());
            return true;
        }
        error = errno;
    }
    if (error == EEXIST)
        return false;
    throw KorbalError(formatMessage(CannotRename, {from.string(), to.string(), std::strerror(error)}));
}

TSelectionReportFichier::TSelectionReportFichier()
    : Form(QStringLiteral("TSelectionReportFichier"), QStringLiteral("Saisir un nom de fichier"))
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    NomFichier = new QLineEdit(client);
    nameControl(NomFichier, QStringLiteral("NomFichier"));
    NomFichier->setMinimumWidth(260);
    Button1 = new QPushButton(QStringLiteral("Ok"), client);
    nameControl(Button1, QStringLiteral("Button1"));
    Button1->setDefault(true);
    layout->addWidget(NomFichier);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    setCentralWidget(client);

    onEnter(NomFichier, [this] { NomFichierEnter(); });
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(NomFichier, &QLineEdit::returnPressed, this, [this] { Button1Click(); });
    OnActivate = [this] { FormActivate(); };
}

void TSelectionReportFichier::FormActivate()
{
    NomFichier->setFocus(Qt::OtherFocusReason);
    // The field may already hold the focus: it is entered all the same.
    NomFichierEnter();
}

void TSelectionReportFichier::NomFichierEnter()
{
    if (NomFichier->text().isEmpty() && DossierName)
        NomFichier->setText(QString::fromStdString(DossierName()));
}

void TSelectionReportFichier::Button1Click()
{
    setModalResult(ui::mrOk);
}

fs::path exportFolder()
{
    return paths::matchCase(paths::installationRoot() / "EXPORT");
}

std::optional<fs::path> askExportName(TSelectionReportFichier& dialog, std::string_view extension)
{
    for (;;) {
        if (dialog.ShowModal() != ui::mrOk)
            return std::nullopt;
        const std::string name = dialog.NomFichier->text().toStdString();
        if (!acceptableName(name)) {
            ui::dialogs().inform(QString::fromStdString(formatMessage(exportmsg::BadName, {name})));
            continue;
        }
        // The names of the folder are matched without regard to case, as
        // the operators' systems do.
        const fs::path target = paths::matchCase(exportFolder() / (name + std::string(extension)));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) {
            ui::dialogs().inform(QString::fromUtf8(exportmsg::NameUsed.data(), qsizetype(exportmsg::NameUsed.size())));
            continue;
        }
        return target;
    }
}

std::optional<fs::path> nameExportFile(TSelectionReportFichier& dialog, const fs::path& temporary,
                                       std::string_view extension, const std::string& remark)
{
    for (;;) {
        const auto target = askExportName(dialog, extension);
        if (!target)
            return std::nullopt;
        if (!moveWithoutReplacing(temporary, *target)) {
            ui::dialogs().inform(QString::fromUtf8(exportmsg::NameUsed.data(), qsizetype(exportmsg::NameUsed.size())));
            continue;
        }
        std::string text(exportmsg::Created);
        if (!remark.empty())
            text += "\n" + remark;
        ui::dialogs().inform(QString::fromStdString(text));
        return target;
    }
}

} // namespace korbal::report_windows
