#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korbal::setup {

//! One French postal code and commune of the installed reference data.
struct Commune {
    std::string cp;
    std::string locality;
    std::string office; //!< empty when written as the commune
};

//! One foreign destination: code from 99000 upwards, envelope name, label.
struct Country {
    std::string code;
    std::string name;
    std::string label;
};

//! The files under install/reference (communes.txt, pays.txt); EDbfError
//! naming the file when one is missing or holds a malformed line.
std::vector<Commune> readCommunes(const std::filesystem::path& dataFolder);
std::vector<Country> readCountries(const std::filesystem::path& dataFolder);

//! A street of the street file: its key word (the last word of the name)
//! first, then the kind and the rest of the name in brackets, as the
//! address entry searches it: ("BOULEVARD", "VOLTAIRE") gives
//! "VOLTAIRE (BOULEVARD)", ("RUE", "DE LA GARE") gives "GARE (RUE DE LA)".
std::string streetLabel(const std::string& kind, const std::string& name);

//! The generated street file: a few dozen plausible streets for each postal
//! code of some large towns (there is no open street file to install), in
//! the layout of streetLabel.
struct Street {
    std::string cp;
    std::string name;
};
std::vector<Street> generatedStreets();

//! Writes COMMUNE.DBF, ROU207.DBF and TRIDIS.DBF with their index files,
//! scrambled with the reference key, into `folder` (FICPTT).
void writeReferenceTables(const std::filesystem::path& folder, const std::vector<Commune>& communes,
                          const std::vector<Country>& countries);

} // namespace korbal::setup
