/*
 * Provides the single process-wide variable store and a by-name read that distinguishes an unset
 * name from a set one.
 */
#include "reports/report_variables.h"

namespace korbal::reports {

ReportVariables& ReportVariables::global()
{
    static ReportVariables variables;
    return variables;
}

std::optional<std::string> ReportVariables::value(std::string_view name) const
{
    const auto found = m_values.find(name);
    // An unset name yields nullopt.
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

} // namespace korbal::reports
