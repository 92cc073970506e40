#include "tools/reminder_study.h"

namespace korbal::tools {
namespace {

constexpr const char* Reset = "Update abonnes set Relance=0 ";
constexpr const char* Tail = "' and origine not in (\"ANN\",\"SRL\") and Tabprix >9 and Tabprix < 90";

std::string mark(int value, std::int64_t issue)
{
    return "Update abonnes set Relance=" + std::to_string(value) + " where routa>0 and Dernuservi" +
           (value == 5 ? "<'" : "='") + std::to_string(issue) + Tail;
}

} // namespace

std::vector<std::string> reminderStatements(std::int64_t norev, int scheme, int rank)
{
    std::vector<std::string> out{Reset};
    if (scheme < 1 || scheme > 6 || rank < 1 || rank > 3)
        return out;
    const std::int64_t t = norev + rank;
    // Column "Relance=1": T+1 first for the schemes with two first reminders.
    if (scheme >= 5)
        out.push_back(mark(1, t + 1));
    out.push_back(mark(1, t));
    // Columns 2 to 4, as far as the scheme goes.
    for (int value = 2; value <= std::min(scheme, 4); ++value)
        out.push_back(mark(value, t - (value - 1)));
    if (scheme == 6)
        out.push_back(mark(4, t - 4));
    // Column 5: below the oldest reminder's issue.
    const std::int64_t oldest = scheme == 6 ? t - 4 : t - (std::min(scheme, 4) - 1);
    out.push_back(mark(5, oldest));
    return out;
}

} // namespace korbal::tools
