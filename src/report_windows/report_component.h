#pragma once

#include "reports/report_engine.h"

#include <string>

class QWidget;

namespace korbal::reportwin {

//! The report component a report window owns: bind its queries or tables
//! under their fixed data set names when the window is created; prepare
//! queries, filters and the process-wide variables (ReportVariables);
//! LoadFromFile; then ShowReport (modal preview) or DesignReport (modal
//! designer). Nothing returned needs checking.
class ReportComponent {
public:
    explicit ReportComponent(QWidget* owner = nullptr) : m_owner(owner) {}

    void bind(const std::string& name, DataSet& dataSet) { m_engine.bind(name, dataSet); }
    //! Clears the definition and reads the template; a missing file leaves an
    //! empty report without error.
    bool LoadFromFile(const std::string& path) { return m_engine.loadFromFile(path); }
    //! Builds the report from the current rows of the bound data sets and
    //! shows it in the modal preview (at zoom 1, first page).
    void ShowReport();
    //! Opens the modal designer on the loaded template; what it saves goes to
    //! the template's file and becomes the loaded definition.
    void DesignReport();

    reports::ReportEngine& engine() { return m_engine; }

private:
    QWidget* m_owner;
    reports::ReportEngine m_engine;
};

} // namespace korbal::reportwin
