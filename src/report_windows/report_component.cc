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

void ReportComponent::DesignReport() { ReportDesigner::designOver(m_engine, m_owner); }

} // namespace korbal::reportwin
