#include "model/temporary_index.h"

#include "storage/name_text.h"
#include "storage/errors.h"
#include "storage/paths.h"

#include <filesystem>
#include <system_error>

namespace korbal::model {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view CannotRemove = "Impossible de supprimer le fichier %s : %s";
}

TemporaryIndex::TemporaryIndex(TDbfTable& table, std::string file, std::string tag)
    : m_table(table), m_file(std::move(file)), m_tag(std::move(tag))
{
}

// The component is opened without any index for the build (the file may
// be damaged or built on a field that no longer exists), then closed and
// given the new file, so that its next opening reads the new order.
void TemporaryIndex::rebuild(std::string_view expression)
{
    m_table.Close();
    m_table.SetIndexFiles({});
    m_table.SetIndexName("");
    m_table.Open();
    try {
        m_table.IndexOn(m_file, m_tag, expression);
    } catch (...) {
        m_table.Close();
        m_table.SetIndexFiles({m_file});
        m_table.SetIndexName(m_tag);
        throw;
    }
    m_table.Close();
    m_table.SetIndexFiles({m_file});
    m_table.SetIndexName(m_tag);
}

void TemporaryIndex::SortBy(std::string_view expression)
{
    rebuild(expression);
    m_table.Open();
}

void TemporaryIndex::Build(std::string_view expression)
{
    rebuild(expression);
}

void TemporaryIndex::Settle()
{
    m_table.Close();
    m_table.SetIndexFiles({m_file});
    m_table.SetIndexName(m_tag);
}

bool TemporaryIndex::fileExists() const
{
    const fs::path folder = fs::path(m_table.FullTableName()).parent_path();
    std::error_code ec;
    return fs::exists(paths::matchCase(folder / m_file), ec);
}

void TemporaryIndex::Open(std::string_view expression)
{
    if (m_table.Active())
        return;
    if (!fileExists()) {
        rebuild(expression);
    } else {
        m_table.SetIndexFiles({m_file});
        m_table.SetIndexName(m_tag);
    }
    m_table.Open();
}

void TemporaryIndex::Remove()
{
    m_table.Close();
    const fs::path folder = fs::path(m_table.FullTableName()).parent_path();
    std::error_code ec;
    fs::remove(paths::matchCase(folder / m_file), ec);
    if (ec)
        throw KorbalError(formatMessage(CannotRemove, {(folder / m_file).string(), ec.message()}));
}

std::string TemporaryIndex::Expression() const
{
    return std::string(names::trimmed(m_table.IndexExpression(1)));
}

bool TemporaryIndex::IsSortedBy(std::string_view field) const
{
    return m_table.Active() && names::sameName(Expression(), names::trimmed(field));
}

} // namespace korbal::model
