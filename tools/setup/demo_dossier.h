#pragma once

#include "reference_data.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace korbal::setup {

//! What the demo generator made, for the tool's summary.
struct DemoCounts {
    std::int32_t subscribers = 0;
    std::int32_t complements = 0;
    std::int32_t orders = 0;
    std::int32_t orderLines = 0;
    std::int32_t journal = 0;
    std::int32_t directDebits = 0;
    std::int32_t payers = 0;
    std::int32_t deleted = 0;
};

//! Fills the dossier tables of `folder` (created empty from the templates
//! beforehand) with a plausible publication: two accounts, products, price
//! tables of every code class, paying third parties, `subscribers`
//! subscribers at real postal codes with their complements, orders with
//! lines and payments of every kind, direct-debit details and a change
//! journal; some subscribers cancelled, lapsed, reminded or deleted. The
//! same seed gives the same dossier. Index files are built at the end, all
//! at once.
DemoCounts fillDemoDossier(const std::filesystem::path& folder, std::int32_t subscribers, std::uint64_t seed,
                           const std::vector<Commune>& communes, const std::vector<Country>& countries);

} // namespace korbal::setup
