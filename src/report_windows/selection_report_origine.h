#pragma once

#include "ui/form.h"

#include <optional>
#include <string>
#include <string_view>

class QPushButton;

namespace korbal::ui {
class Edit;
}

namespace korbal::report_windows {

//! A range of origin codes as the operator typed it: the first and the last
//! code (upper case, at most 3 characters, compared as text) and the title
//! of the output ("COMMENTAIRE").
struct OriginRange {
    std::string ReportOrigine1; //!< from
    std::string ReportOrigine2; //!< to
    std::string title;
};

//! The small modal dialog that asks a range of origin codes and a title,
//! for the origin selection of the subscriber listing and for the origin
//! listing. The boxes keep their texts from one use to the next; opening
//! it puts the focus on the first code.
//!
//! Use: `if (auto range = dialog.Ask()) ...`. Ask() shows the dialog
//! modally and gives what "Ok" handed over, or nullopt when the operator
//! closed it without "Ok". LastRange() keeps what the last "Ok" handed over
//! until the next one (empty codes before any).
class TSelectionReportOrigine : public ui::Form {
public:
    TSelectionReportOrigine();

    ui::Edit* Edit1;      //!< first code, beside ">="
    ui::Edit* Edit2;      //!< last code, beside "et  <="
    ui::Edit* Edit3;      //!< title, under "COMMENTAIRE"
    QPushButton* Button1; //!< "Ok"

    std::optional<OriginRange> Ask();
    const OriginRange& LastRange() const { return m_last; }

    void FormActivate();
    void Button1Click();

private:
    OriginRange m_last;
};

//! A text literal of the table filters (single quotes, double quotes or
//! square brackets, without escapes) that holds `text` whatever it
//! contains: the first delimiter absent from the text, else the text built
//! with CHR() from pieces that fit.
std::string filterLiteral(std::string_view text);

//! The subscriber filter of an origin range:
//! Origine>='from' AND Origine<='to', each code kept inside its literal.
std::string originFilter(const OriginRange& range);

} // namespace korbal::report_windows
