/*
 * Keeps one shared list of entries, each an id, a component name and a callback that points that
 * component at a folder. Register appends an entry and returns a Registration holding a weak
 * reference to the list and the entry's id. Destroying that Registration erases the entry, and
 * erases nothing once the WorkFolder owning the list is gone. SetRepWork stores the folder, then
 * calls the callbacks in list order.
 */
#include "model/work_folder.h"

#include <algorithm>

namespace korbal::model {

struct WorkFolder::Registration::Entries {
    struct Entry {
        std::uint64_t id;
        std::string name;
        Apply apply;
    };
    std::vector<Entry> list;
};

WorkFolder::Registration::Registration(Registration&& other) noexcept
    : m_entries(std::move(other.m_entries)), m_id(other.m_id)
{
    // Emptied so the moved-from object's destructor erases nothing.
    other.m_entries.reset();
}

WorkFolder::Registration& WorkFolder::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        // The entry this object held is erased before it takes over the other's.
        release();
        m_entries = std::move(other.m_entries);
        m_id = other.m_id;
        other.m_entries.reset();
    }
    return *this;
}

WorkFolder::Registration::~Registration() { release(); }

void WorkFolder::Registration::release()
{
    if (auto entries = m_entries.lock())
        std::erase_if(entries->list, [this](const Entries::Entry& e) { return e.id == m_id; });
    // Reset so a later call erases nothing and Registered() reports false.
    m_entries.reset();
}

WorkFolder::WorkFolder() : m_entries(std::make_shared<Registration::Entries>()) {}

WorkFolder::~WorkFolder() = default;

WorkFolder::Registration WorkFolder::Register(std::string name, Apply apply)
{
    // Ids start at 1 and only grow, so a stale id never matches a newer entry.
    const std::uint64_t id = m_nextId++;
    // Applied before the entry is added: if the callback throws, nothing is registered, though the
    // id is spent.
    if (m_set)
        apply(m_folder);
    m_entries->list.push_back({id, std::move(name), std::move(apply)});
    return Registration(m_entries, id);
}

void WorkFolder::SetRepWork(std::string_view folder)
{
    m_folder = std::string(folder);
    m_set = true;
    // A component may register or unregister others while it is pointed
    // (a window building its components): walk a copy of the ids.
    std::vector<std::uint64_t> ids;
    ids.reserve(m_entries->list.size());
    for (const auto& e : m_entries->list)
        ids.push_back(e.id);
    // Entries erased meanwhile are not found and are skipped. Entries added meanwhile are not in
    // ids, but Register already applied them because m_set is true.
    for (std::uint64_t id : ids) {
        auto& list = m_entries->list;
        const auto it = std::find_if(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
        if (it != list.end()) {
            const Apply apply = it->apply; // the entry may go away meanwhile
            apply(m_folder);
        }
    }
}

std::vector<std::string> WorkFolder::Names() const
{
    std::vector<std::string> out;
    for (const auto& e : m_entries->list)
        out.push_back(e.name);
    return out;
}

} // namespace korbal::model
