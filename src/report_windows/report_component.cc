#include "report_windows/report_component.h"

#include "report_windows/report_designer.h"
#include "report_windows/report_preview.h"

namespace korbal::reportwin {

void ReportComponent::ShowReport()
{
    ReportPreview preview(m_engine, m_owner);
    preview.start();
    preview.ShowModal();
}

void ReportComponent::DesignReport()
{
    ReportDesigner designer(m_engine.reportTemplate(), m_engine.fileName(), m_engine.bindings(), m_owner);
    designer.ShowModal();
    // What the operator saved is the definition from now on; unsaved edits
    // were refused or dropped at closing.
    if (!designer.modified())
        m_engine.setTemplate(designer.reportTemplate(), m_engine.fileName());
}

} // namespace korbal::reportwin
