#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korbal::tools {

//! The counters of the complement check, as its window shows them.
struct ComplementCounters {
    std::int64_t current = 0;   //!< NOABO of the element being handled ("Elément en cours")
    std::int64_t notFound = 0;  //!< subscribers without complement ("Nb Non trouvés")
    std::int64_t restored = 0;  //!< complements taken back from ACPLARC ("Récupéré des Archives")
    std::int64_t created = 0;   //!< empty complements created ("Eléments créés")
    std::int64_t orphans = 0;   //!< complements without subscriber ("Eléments  Orphelins")
};

//! The complement check of the dossier in `folder`: every subscriber gets a
//! complement (ABONCPL), taken back whole from the complement archive
//! ACPLARC when it is there, else a new one holding only NOABO; every
//! complement whose subscriber is missing gets NOMLONG "NON TROUVE!".
//! Nothing is deleted. ABONCPL is held exclusively while it is checked
//! (the shared tables must be closed first); the archive is read through a
//! temporary index TEMPARC.NDX, erased at the end.
//!
//! Running it again does no harm: a subscriber given a complement is found
//! with it the next time, and a marked orphan is marked again. A check
//! stopped half-way is finished by the next one.
class ComplementCheck {
public:
    explicit ComplementCheck(std::string folder) : m_folder(std::move(folder)) {}

    //! Shown every few hundred elements and at the end of each pass.
    std::function<void(const ComplementCounters&)> OnProgress;

    //! Runs the check; the engine's errors go to the caller.
    void Run();
    const ComplementCounters& Counters() const { return m_counters; }

private:
    void show();
    std::string m_folder;
    ComplementCounters m_counters;
};

//! Why the check did not start: another program uses the complements.
inline constexpr const char* ComplementsHeld = "La table ABONCPL.DBF est utilisée par un autre programme : la "
                                               "vérification n'a pas été faite. Fermez l'autre programme puis "
                                               "relancez la vérification.";

//! The text set in NOMLONG of a complement whose subscriber is missing.
inline constexpr const char* OrphanMark = "NON TROUVE!";

} // namespace korbal::tools
