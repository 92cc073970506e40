#include "reference_data.h"

#include "table_writer.h"

#include "model/catalogue.h"
#include "storage/errors.h"

#include <fstream>

namespace korbal::setup {
namespace {

// Splits "A|B|C" into exactly `count` fields; false otherwise.
bool splitLine(const std::string& line, std::size_t count, std::vector<std::string>& out)
{
    out.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = line.find('|', start);
        out.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out.size() == count;
}

template <typename Row, typename Make>
std::vector<Row> readRows(const std::filesystem::path& file, std::size_t count, Make make)
{
    std::ifstream in(file);
    if (!in)
        throw EDbfError(formatMessage(msg::FileNotFound, {file.string()}));
    std::vector<Row> rows;
    std::vector<std::string> parts;
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty())
            continue;
        if (!splitLine(line, count, parts) || parts[0].size() != 5)
            throw EDbfError(formatMessage("Line %d of %s is not a reference row", {number, file.string()}));
        rows.push_back(make(parts));
    }
    return rows;
}

} // namespace

std::vector<Commune> readCommunes(const std::filesystem::path& dataFolder)
{
    return readRows<Commune>(dataFolder / "communes.txt", 3,
                             [](std::vector<std::string>& p) { return Commune{p[0], p[1], p[2]}; });
}

std::vector<Country> readCountries(const std::filesystem::path& dataFolder)
{
    return readRows<Country>(dataFolder / "pays.txt", 3,
                             [](std::vector<std::string>& p) { return Country{p[0], p[1], p[2]}; });
}

// The street file is in the order of the key word of each street, its
// last word (what the address entry searches): "VOLTAIRE (BOULEVARD)",
// "GARE (RUE DE LA)".
std::string streetLabel(const std::string& kind, const std::string& name)
{
    const std::size_t blank = name.rfind(' ');
    if (blank == std::string::npos)
        return name + " (" + kind + ")";
    return name.substr(blank + 1) + " (" + kind + " " + name.substr(0, blank) + ")";
}

std::vector<Street> generatedStreets()
{
    struct Town {
        int firstCode;
        int codes; //!< consecutive codes (arrondissements), 1 for a single code
        int step;
    };
    // Paris, Lyon and Marseille by arrondissement; Toulouse, Nice, Nantes,
    // Strasbourg, Bordeaux, Lille, Montpellier, Rennes and Besançon on their
    // main code.
    const Town towns[] = {{75001, 20, 1}, {69001, 9, 1}, {13001, 16, 1}, {31000, 1, 1}, {6000, 1, 1},
                          {44000, 1, 1},  {67000, 1, 1}, {33000, 1, 1},  {59000, 1, 1}, {34000, 1, 1},
                          {35000, 1, 1},  {25000, 1, 1}};
    const char* kinds[] = {"RUE", "AVENUE", "BOULEVARD", "PLACE", "IMPASSE", "ALLEE", "QUAI", "CHEMIN", "COURS"};
    const char* names[] = {
        "DE LA REPUBLIQUE", "JEAN JAURES",       "VICTOR HUGO",        "DU GENERAL LECLERC", "PASTEUR",
        "GAMBETTA",         "DE LA GARE",        "DES ECOLES",         "DU MARCHE",          "NATIONALE",
        "FOCH",             "DE LA LIBERATION",  "DU 8 MAI 1945",      "DES TILLEULS",       "DE VERDUN",
        "CARNOT",           "EMILE ZOLA",        "DE LA PAIX",         "DU CHATEAU",         "SAINT MICHEL",
        "DES LILAS",        "JULES FERRY",       "ANATOLE FRANCE",     "DE L EGLISE",        "DES ROSIERS",
        "DE LA MAIRIE",     "GEORGES CLEMENCEAU", "DU MOULIN",         "DES ACACIAS",        "PIERRE CURIE",
        "DE LA FONTAINE",   "DES PEUPLIERS",     "MARCEAU",            "DU PORT",            "DES CARMES",
        "LOUIS PASTEUR",    "DE LA LIBERTE",     "DES JARDINS",        "DU PONT NEUF",       "SADI CARNOT",
    };
    constexpr int kindCount = int(std::size(kinds));
    constexpr int nameCount = int(std::size(names));
    std::vector<Street> out;
    for (const Town& town : towns) {
        for (int i = 0; i < town.codes; ++i) {
            char cp[6];
            const int code = town.firstCode + i * town.step;
            for (int d = 4, v = code; d >= 0; --d, v /= 10)
                cp[d] = char('0' + v % 10);
            cp[5] = 0;
            // Each code gets its own mix of about thirty streets.
            for (int n = 0; n < nameCount; ++n) {
                if ((n * 7 + code) % 4 == 0)
                    continue;
                out.push_back({cp, streetLabel(kinds[(n * 3 + code / 7) % kindCount], names[n])});
            }
        }
    }
    // A few real streets, so that a known address finds its street.
    out.push_back({"75011", streetLabel("BOULEVARD", "VOLTAIRE")});
    out.push_back({"75001", streetLabel("RUE", "DE RIVOLI")});
    out.push_back({"69002", streetLabel("RUE", "DE LA REPUBLIQUE")});
    return out;
}

void writeReferenceTables(const std::filesystem::path& folder, const std::vector<Commune>& communes,
                          const std::vector<Country>& countries)
{
    const std::string dir = folder.string();
    for (const model::TableDef* table : model::referenceTables())
        model::createTable(*table, dir);

    const model::TableDef& communeDef = model::tableDef("COMMUNE.DBF");
    {
        TableWriter w((folder / communeDef.file).string(), communeDef.password);
        for (const Commune& c : communes) {
            w.begin();
            w.text("CP", c.cp);
            w.text("LOCALITE", c.locality);
            // "C": the distributing office differs from the commune, so that
            // the town line of an address takes the office.
            w.text("BUREAU", c.office.empty() ? c.locality : c.office);
            w.text("P", c.office.empty() ? "" : "C");
            w.append();
        }
        w.close();
    }
    const model::TableDef& countryDef = model::tableDef("ROU207.DBF");
    {
        TableWriter w((folder / countryDef.file).string(), countryDef.password);
        for (const Country& c : countries) {
            w.begin();
            w.text("COD_POSTAL", c.code);
            w.text("NOM_BUR", c.name);
            w.text("LIB_CASE", c.label);
            w.append();
        }
        w.close();
    }
    const model::TableDef& streetDef = model::tableDef("TRIDIS.DBF");
    {
        TableWriter w((folder / streetDef.file).string(), streetDef.password);
        for (const Street& s : generatedStreets()) {
            w.begin();
            w.text("CODEPOSTAL", s.cp);
            w.text("LIBELLVOIE", s.name);
            w.append();
        }
        w.close();
    }
    for (const model::TableDef* table : model::referenceTables())
        model::buildIndexes(*table, dir);
}

} // namespace korbal::setup
