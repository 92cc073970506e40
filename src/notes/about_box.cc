/*
 * Reads total and available memory from /proc/meminfo and turns them into the two texts the About
 * box shows. It also builds that box: a grid with the program title, the two memory values and an
 * OK button that sets the modal result to mrOk. The memory labels are filled by OnShow, so each
 * showing reads the figures afresh.
 */
#include "notes/about_box.h"

#include "notes/main_form.h"
#include "ui/dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <fstream>
#include <string>

namespace korbal::notes {

MemoryStatus readMemoryStatus()
{
    long long totalKb = 0;
    long long availableKb = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long value = 0;
    std::string unit;
    // Read as key, value and unit tokens; if the file can't be opened, the loop never runs and
    // both values stay 0.
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:")
            totalKb = value;
        else if (key == "MemAvailable:")
            availableKb = value;
    }
    MemoryStatus status;
    status.physicalKb = totalKb;
    // Per cent in use, truncated: a total of 16,000,000 with 4,000,000 available gives 75. A zero
    // total gives 0 instead of dividing by zero; a missing MemAvailable leaves 0 available and so
    // gives 100.
    status.load = totalKb > 0 ? int((totalKb - availableKb) * 100 / totalKb) : 0;
    return status;
}

// The English locale fixes the comma as the group separator, whatever the system locale.
QString physicalMemoryText(long long kilobytes)
{
    // "#,###": groups of three with commas, nothing at all for zero.
    const QString digits = kilobytes == 0 ? QString() : QLocale(QLocale::English).toString(kilobytes);
    return digits + QStringLiteral(" KB");
}

QString memoryLoadText(int load)
{
    return QStringLiteral("%1 %").arg(load);
}

TAboutBox::TAboutBox() : Form(QStringLiteral("AboutBox"), QStringLiteral("About"))
{
    auto* client = new QWidget(this);
    auto* grid = new QGridLayout(client);
    ProductName = new QLabel(TMainForm::applicationTitle(), client);
    nameControl(ProductName, QStringLiteral("ProductName"));
    grid->addWidget(ProductName, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Physical Memory:"), client), 1, 0);
    PhysMem = new QLabel(client);
    nameControl(PhysMem, QStringLiteral("PhysMem"));
    grid->addWidget(PhysMem, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Memory Load:"), client), 2, 0);
    MemLoad = new QLabel(client);
    nameControl(MemLoad, QStringLiteral("MemLoad"));
    grid->addWidget(MemLoad, 2, 1);
    OKButton = new QPushButton(QStringLiteral("OK"), client);
    nameControl(OKButton, QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    grid->addWidget(OKButton, 3, 0, 1, 2, Qt::AlignHCenter);
    setCentralWidget(client);
    connect(OKButton, &QPushButton::clicked, this, [this] { setModalResult(ui::mrOk); });

    // The memory as it is when the box opens.
    OnShow = [this] {
        const MemoryStatus status = readMemoryStatus();
        PhysMem->setText(physicalMemoryText(status.physicalKb));
        MemLoad->setText(memoryLoadText(status.load));
    };
}

} // namespace korbal::notes
