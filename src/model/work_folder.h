#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::model {

//! The dossier folder every data component works in. Each component with a
//! database folder (table components, query components, anything showing
//! the folder) registers itself here for as long as it lives; setting the
//! folder points every registered component at it, in the order they
//! registered. A component registered while a folder is set is pointed at
//! it at once, so windows built after the dossier was opened work in it too.
//!
//! Components register by holding a Registration (RAII): it unregisters on
//! destruction, so no list of components is kept by hand anywhere.
class WorkFolder {
public:
    using Apply = std::function<void(const std::string& folder)>;

    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

        bool Registered() const { return !m_entries.expired(); }

    private:
        friend class WorkFolder;
        struct Entries;
        Registration(std::weak_ptr<Entries> entries, std::uint64_t id) : m_entries(std::move(entries)), m_id(id) {}
        void release();

        std::weak_ptr<Entries> m_entries;
        std::uint64_t m_id = 0;
    };

    WorkFolder();
    //! Registrations still alive are cut loose: they then unregister nothing.
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    //! Registers `apply`, which points one component at a folder; `name`
    //! says which component it is ("Table1", "TRapportCheques.Query1").
    [[nodiscard]] Registration Register(std::string name, Apply apply);
    //! Registers a component with SetDatabaseName (table and query
    //! components). The component must outlive the registration.
    template <typename Component>
    [[nodiscard]] Registration Register(std::string name, Component& component)
    {
        return Register(std::move(name),
                        [&component](const std::string& folder) { component.SetDatabaseName(folder); });
    }

    //! Points every registered component at `folder`, in registration order.
    //! The first component that refuses (an open table) stops the walk with
    //! its error; the folder is kept as set.
    void SetRepWork(std::string_view folder);
    //! The folder last set; empty before the first.
    const std::string& RepWork() const { return m_folder; }
    bool HasRepWork() const { return m_set; }

    //! The names of the registered components, in registration order.
    std::vector<std::string> Names() const;

private:
    std::shared_ptr<Registration::Entries> m_entries;
    std::uint64_t m_nextId = 1;
    std::string m_folder;
    bool m_set = false;
};

} // namespace korbal::model
