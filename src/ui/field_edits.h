#pragma once

#include "ui/db_controls.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace korbal::ui {

//! The data-aware edits of a window by field name: found by name, bound to
//! a data source together. Asking for a field the window has no edit for is
//! a fault of the program, not of the operator.
class FieldEdits {
public:
    explicit FieldEdits(std::string window) : m_window(std::move(window)) {}

    void add(const std::string& field, DBEdit* edit) { m_edits.emplace(field, edit); }
    DBEdit* at(const std::string& field) const
    {
        const auto it = m_edits.find(field);
        if (it == m_edits.end())
            throw std::logic_error("no edit for " + field + " in " + m_window);
        return it->second;
    }
    //! Every edit reads and writes `source`.
    void bind(DataSource* source)
    {
        for (auto& [field, edit] : m_edits)
            edit->setDataSource(source);
    }
    auto begin() const { return m_edits.begin(); }
    auto end() const { return m_edits.end(); }

private:
    std::string m_window;
    std::map<std::string, DBEdit*> m_edits;
};

} // namespace korbal::ui
