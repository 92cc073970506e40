#pragma once

#include "ui/form.h"

#include <QString>

class QLabel;
class QPushButton;

namespace korbal::notes {

//! The machine's memory as the About box shows it.
struct MemoryStatus {
    long long physicalKb = 0; //!< physical memory, in kilobytes
    int load = 0;             //!< part of it in use, in per cent
};

//! Reads the memory of this machine (/proc/meminfo).
MemoryStatus readMemoryStatus();
//! "#,###" followed by " KB": "16,318,440 KB".
QString physicalMemoryText(long long kilobytes);
//! "%d %%": "42 %".
QString memoryLoadText(int load);

//! The notes editor's About box, shown modally: the program's title, the
//! physical memory and the memory load, read when the box is shown.
class TAboutBox : public ui::Form {
public:
    TAboutBox();

    QLabel* ProductName;
    QLabel* PhysMem;
    QLabel* MemLoad;
    QPushButton* OKButton;
};

} // namespace korbal::notes
