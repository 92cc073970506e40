#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korbal::reports {

//! The process-wide report variables ("Titre", "REVUE", "NORMB"): setting a
//! name adds it or replaces its value; a value stays until set again, and
//! every template reads them as [Name]. Interface thread only.
class ReportVariables {
public:
    static ReportVariables& global();

    void set(const std::string& name, std::string value) { m_values[name] = std::move(value); }
    std::optional<std::string> value(std::string_view name) const;
    const std::map<std::string, std::string, std::less<>>& values() const { return m_values; }
    void clear() { m_values.clear(); }

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace korbal::reports
