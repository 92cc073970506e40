/*
 * Builds a reproducible demo dossier in a folder. It writes the account, catalogue and payer
 * tables, then draws each subscriber in turn from one seeded Random. Each subscriber is written
 * with an optional complement, direct debit, orders and journal copies, through writers that are
 * all open at once in Tables. The writers are then closed and the indexes built. Every draw
 * advances the same engine, so adding, removing or reordering any call on r changes every later
 * value for a given seed, short-circuited draws included.
 */
#include "demo_dossier.h"

#include "table_writer.h"

#include "model/catalogue.h"
#include "storage/dbf_date.h"
#include "storage/dbf_handler.h"
#include "storage/index_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace korbal::setup {
namespace {

// The demo publication: a bimonthly at its issue 152, whose deposits of
// cheques are numbered weekly, seen on a fixed day so that the same seed
// always gives the same dossier.
constexpr int CurrentIssue = 152;
// This is account 1's deposit number this week; OrderWriter counts back one deposit per week from
// it, while account 2 counts back from 58.
constexpr int CurrentDeposit = 212;
// Every lastChange and order date is counted back from this day.
const std::int32_t Today = dbfdate::toJulian(2026, 11, 30);

// One row of PRIX.DBF. The row also drives the drawing: issues sets the length of a subscription,
// and a non-null product makes the main loop write subscription orders.
struct PriceTable {
    int code;
    double price;
    int issues; //!< 99: open-ended
    const char* origin;
    const char* comment;
    // Copied into the subscriber's HS field.
    int specialIssues;
    const char* product; //!< product code of account 1
};

// Every class of price code: free services (0 to 9), reminded tariffs (10
// to 89), paid without reminders (90 to 98) and direct debit (99).
constexpr PriceTable PriceTables[] = {
    {0, 0.0, 99, "SPR", "SERVICE DE PRESSE", 99, nullptr},
    {1, 0.0, 6, "ECH", "ECHANGE ENTRE REVUES", 0, nullptr},
    {2, 0.0, 99, "AUT", "AUTEURS ET COLLABORATEURS", 0, nullptr},
    {10, 45.0, 6, "ABO", "1 AN 6 NUMEROS", 0, "0001"},
    {11, 82.0, 12, "ABO", "2 ANS 12 NUMEROS", 0, "0002"},
    {12, 36.0, 6, "ETU", "1 AN TARIF ETUDIANT", 0, "0003"},
    {13, 55.0, 6, "ABO", "1 AN AVEC 2 HORS-SERIE", 2, "0004"},
    {20, 58.0, 6, "ETR", "1 AN ETRANGER", 0, "0005"},
    {30, 22.0, 3, "DEC", "DECOUVERTE 3 NUMEROS", 0, "0006"},
    {90, 60.0, 6, "COL", "COLLECTIVITES SANS RELANCE", 0, "0007"},
    {91, 110.0, 12, "BIB", "BIBLIOTHEQUES 2 ANS", 0, "0008"},
    {99, 4.5, 99, "PRL", "PRELEVEMENT MENSUEL", 0, "0009"},
};

// One row of PRODUITS.DBF; productPrice sums the price per order line into an order's amount.
struct Product {
    const char* reference;
    const char* description;
    double price;
    const char* labels;
    double vat;
};

// References beginning with 0001 are the subscription products. The main loop builds "0001" +
// PriceTable::product, so code 10, whose product is "0001", orders "00010001" at 45.
constexpr Product Products[] = {
    {"00010001", "ABONNEMENT 1 AN", 45.0, "N", 2.1},
    {"00010002", "ABONNEMENT 2 ANS", 82.0, "N", 2.1},
    {"00010003", "ABONNEMENT ETUDIANT", 36.0, "N", 2.1},
    {"00010004", "ABONNEMENT + HORS-SERIE", 55.0, "N", 2.1},
    {"00010005", "ABONNEMENT ETRANGER", 58.0, "N", 2.1},
    {"00010006", "DECOUVERTE 3 NUMEROS", 22.0, "N", 2.1},
    {"00010007", "ABONNEMENT COLLECTIVITE", 60.0, "N", 2.1},
    {"00010008", "ABONNEMENT BIBLIOTHEQUE", 110.0, "N", 2.1},
    {"00010009", "PRELEVEMENT MENSUEL", 4.5, "N", 2.1},
    {"00010010", "FRAIS DE PORT ETRANGER", 12.0, "N", 20.0},
    {"00010011", "REGLEMENT DE FACTURE", 0.0, "N", 0.0},
    {"00020001", "ANCIEN NUMERO", 8.5, "O", 2.1},
    {"00020002", "HORS-SERIE", 9.9, "O", 2.1},
    {"00020003", "RELIURE", 15.0, "O", 20.0},
    {"00020004", "FRAIS DE PORT", 3.5, "N", 20.0},
};

// The names are UTF-8 with accents and may contain spaces, as in "DE LA FONTAINE"; mailPart turns
// them into ASCII for addresses.
const char* const Surnames[] = {
    "MARTIN",   "BERNARD",  "THOMAS",    "PETIT",     "ROBERT",   "RICHARD",  "DURAND",    "DUBOIS",
    "MOREAU",   "LAURENT",  "SIMON",     "MICHEL",    "LEFÈVRE",  "LEROY",    "ROUX",      "DAVID",
    "BERTRAND", "MOREL",    "FOURNIER",  "GIRARD",    "BONNET",   "DUPONT",   "LAMBERT",   "FONTAINE",
    "ROUSSEAU", "VINCENT",  "MULLER",    "LEFEBVRE",  "FAURE",    "ANDRÉ",    "MERCIER",   "BLANC",
    "GUÉRIN",   "BOYER",    "GARNIER",   "CHEVALIER", "FRANÇOIS", "LEGRAND",  "GAUTHIER",  "GARCIA",
    "PERRIN",   "ROBIN",    "CLÉMENT",   "MORIN",     "NICOLAS",  "HENRY",    "ROUSSEL",   "MATHIEU",
    "GAUTIER",  "MASSON",   "MARCHAND",  "DUVAL",     "DENIS",    "DUMONT",   "LEMAIRE",   "NOËL",
    "MEYER",    "DUFOUR",   "MEUNIER",   "BRUN",      "BLANCHARD", "GIRAUD",  "JOLY",      "RIVIÈRE",
    "LUCAS",    "BRUNET",   "GAILLARD",  "BARBIER",   "ARNAUD",   "MARTINEZ", "GÉRARD",    "ROCHE",
    "RENARD",   "SCHMITT",  "ROY",       "LEROUX",    "COLIN",    "VIDAL",    "CARON",     "PICARD",
    "ROGER",    "FABRE",    "AUBERT",    "LEMOINE",   "RENAUD",   "DUMAS",    "LACROIX",   "OLIVIER",
    "PHILIPPE", "BOURGEOIS", "PIERRE",   "BENOÎT",    "REY",      "LECLERC",  "PAYET",     "ROLLAND",
    "LECLERCQ", "GUILLAUME", "LECOMTE",  "DE LA FONTAINE", "LE GOFF", "QUÉRÉ", "THÉVENIN",  "BOUCHARD",
};
const char* const WomenFirstNames[] = {"MARIE", "NATHALIE", "ISABELLE", "SYLVIE", "CATHERINE", "FRANÇOISE",
                                       "HÉLÈNE", "CHRISTINE", "ÉLODIE", "ANAÏS", "CÉLINE", "CLAIRE",
                                       "AGNÈS", "SOPHIE", "CAMILLE", "INÈS", "GAËLLE", "MARIE-CLAUDE"};
const char* const MenFirstNames[] = {"JEAN", "PIERRE", "MICHEL", "ANDRÉ", "PHILIPPE", "JACQUES",
                                     "FRANÇOIS", "BERNARD", "JÉRÔME", "LOÏC", "THOMAS", "NICOLAS",
                                     "BENOÎT", "LUC", "PAUL", "JEAN-MARIE", "HERVÉ", "NOËL"};
const char* const StreetKinds[] = {"RUE", "RUE", "RUE", "AVENUE", "BOULEVARD", "PLACE", "CHEMIN",
                                   "IMPASSE", "ALLÉE", "ROUTE", "QUAI", "LIEU-DIT"};
const char* const StreetNames[] = {
    "DE LA RÉPUBLIQUE", "JEAN JAURÈS", "VICTOR HUGO", "DU GÉNÉRAL LECLERC", "PASTEUR", "GAMBETTA",
    "DE LA GARE", "DES ÉCOLES", "DU MARCHÉ", "FOCH", "DE LA LIBÉRATION", "DES TILLEULS", "DE VERDUN",
    "CARNOT", "ÉMILE ZOLA", "DE LA PAIX", "DU CHÂTEAU", "SAINT-MICHEL", "DES LILAS", "JULES FERRY",
    "DE L'ÉGLISE", "DES ROSIERS", "DU MOULIN", "DES ACACIAS", "PIERRE CURIE", "DES PRÉS", "DES VIGNES",
    "DU STADE", "DES CERISIERS", "DE BELLEVUE",
};
const char* const Complements[] = {"BÂTIMENT B",       "RÉSIDENCE LES PINS", "ESCALIER 3",    "APPARTEMENT 12",
                                   "LE CLOS FLEURI",   "RÉSIDENCE DU PARC",  "BÂTIMENT A2",   "CHEZ M. ET MME LEROY",
                                   "LOGEMENT 104",     "HAMEAU DES BOIS"};
const char* const CompanyKinds[] = {"SARL", "SA", "STE", "EURL"};
const char* const CompanyNames[] = {"JARDINERIE",  "PÉPINIÈRES",   "PAYSAGES",      "SERRES",
                                    "GRAINETERIE", "ESPACES VERTS", "ARBORICULTURE", "HORTICULTURE"};
const char* const Departments[] = {"SERVICE ABONNEMENTS", "SERVICE DOCUMENTATION", "DIRECTION",
                                   "COMPTABILITÉ FOURNISSEURS", "BIBLIOTHÈQUE"};
const char* const MailDomains[] = {"orange.fr", "free.fr", "laposte.net", "gmail.com", "wanadoo.fr", "sfr.fr"};
const char* const ClassOrigins[] = {"PUB", "RED", "DIR", "SAL"};

struct ForeignAddress {
    const char* code; //!< 99 + ISO 3166 numeric code
    const char* line;
};
// The code is used as the subscriber's postcode and as the fallback town; makeSubscriber replaces
// the town with the name of the country that has the same code.
constexpr ForeignAddress ForeignAddresses[] = {
    {"99056", "B 1000 BRUXELLES"}, {"99056", "B 4000 LIÈGE"},     {"99756", "CH 1201 GENÈVE"},
    {"99756", "CH 2000 NEUCHÂTEL"}, {"99442", "L 1009 LUXEMBOURG"}, {"99276", "D 10115 BERLIN"},
    {"99124", "CA H2X 1Y4 MONTRÉAL"}, {"99380", "I 10121 TORINO"}, {"99724", "E 08001 BARCELONA"},
};

// A wrapper that takes every draw from one seeded mt19937_64. between takes the engine value
// modulo the width of the range; between(1, 100), for example, is that value mod 100 plus 1.
// chance compares a 53-bit fraction in [0, 1) with p, so chance(0) is never true and chance(1) is
// always true.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    //! In [low, high].
    int between(int low, int high) { return low + int(m_engine() % std::uint64_t(high - low + 1)); }
    bool chance(double p) { return double(m_engine() >> 11) * 0x1.0p-53 < p; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        // N is the array's length, fixed at compile time.
        return items[m_engine() % N];
    }
    template <typename T>
    const T& pick(const std::vector<T>& items)
    {
        // Requires a non-empty vector, so the communes and payers passed in must hold at least one
        // entry.
        return items[m_engine() % items.size()];
    }

private:
    std::mt19937_64 m_engine;
};

// count random decimal digits, leading zeros included, used for cheque and bank numbers.
std::string digits(Random& r, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += char('0' + r.between(0, 9));
    return out;
}

// For example, zeroPadded(42, 9) gives "000000042"; a value already as wide as width or wider is
// returned unchanged.
std::string zeroPadded(int value, int width)
{
    std::string s = std::to_string(value);
    if (int(s.size()) < width)
        s.insert(0, std::size_t(width - int(s.size())), '0');
    return s;
}

// The ASCII e-mail form of a name: accents dropped, lower case.
std::string mailPart(std::string_view utf8)
{
    // Multi-byte capitals are matched byte for byte before the single-byte step, so 'É' becomes
    // 'e' instead of being dropped as two stray bytes.
    static const std::pair<std::string_view, char> accents[] = {
        {"À", 'a'}, {"Â", 'a'}, {"Ç", 'c'}, {"É", 'e'}, {"È", 'e'}, {"Ê", 'e'}, {"Ë", 'e'},
        {"Î", 'i'}, {"Ï", 'i'}, {"Ô", 'o'}, {"Û", 'u'}, {"Ù", 'u'}, {"Ü", 'u'},
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (auto [from, to] : accents)
            if (utf8.substr(i, from.size()) == from) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        if (replaced)
            continue;
        // The bytes of other characters are dropped, apostrophes included, and spaces and hyphens
        // become '-'. So "JEAN-MARIE" gives "jean-marie" and "DE LA FONTAINE" gives
        // "de-la-fontaine".
        const char c = utf8[i++];
        if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c == ' ' || c == '-')
            out += '-';
    }
    return out;
}

// An unknown code falls back to row 3, which is code 10.
const PriceTable& priceTable(int code)
{
    for (const PriceTable& p : PriceTables)
        if (p.code == code)
            return p;
    return PriceTables[3];
}

// Returns 0 for a reference that is not in Products, so such a line adds nothing to an order's
// amount.
double productPrice(std::string_view reference)
{
    for (const Product& p : Products)
        if (reference == p.reference)
            return p.price;
    return 0;
}

struct Payer {
    int number;
    std::string name;
};

// The six writers are opened together because one pass over the subscribers appends to all of
// them. Their close() calls follow that loop.
struct Tables {
    explicit Tables(const std::filesystem::path& folder)
        : subscribers(path(folder, "ABONNES.DBF")), complements(path(folder, "ABONCPL.DBF")),
          orders(path(folder, "ENTETE.DBF")), lines(path(folder, "COMMANDE.DBF")), journal(path(folder, "MAJ.DBF")),
          debits(path(folder, "ABOPRELE.DBF"))
    {
    }
    static std::string path(const std::filesystem::path& folder, const char* file) { return (folder / file).string(); }
    TableWriter subscribers, complements, orders, lines, journal, debits;
};

// Writes two rows: account 1 for subscriptions and account 2 for single-issue sales, differing in
// name, bank numbers and deposit counter.
void writeAccounts(const std::filesystem::path& folder, std::int32_t subscribers)
{
    TableWriter w((folder / "DESCPT.DBF").string());
    struct Account {
        int number;
        const char* name;
        int deposit;
    };
    for (const Account& a : {Account{1, "LA REVUE DU JARDIN", CurrentDeposit},
                             Account{2, "LA REVUE DU JARDIN - AU NUMÉRO", 58}}) {
        w.begin();
        w.text("SOCIETEE", a.name);
        w.number("NOCOMPTE", a.number);
        w.text("DESTINAT", "ÉDITIONS DU POTAGER");
        w.text("ADRESS1", "12 RUE DES SEMIS");
        w.text("ADRESS2", "BP 214");
        w.text("CODEPOS", "25000");
        w.text("VILLE", "BESANCON");
        w.text("BANQUE", "BANQUE RÉGIONALE DE L'EST");
        w.text("LABEL", "ÉDITIONS DU POTAGER ABONNEMENTS");
        w.text("NUMCPTE", a.number == 1 ? "00012345678" : "00087654321");
        w.text("RIB", a.number == 1 ? "42" : "17");
        w.text("CODEGUIC", "00123");
        w.text("CODEBQUE", "10278");
        w.text("DESTBQUE", "SERVICE DES REMISES");
        w.text("AD1BQ", "4 PLACE DU MARCHÉ");
        w.text("CPBQ", "25000");
        w.text("VILLEBQ", "BESANCON");
        w.number("NODEPOT", a.deposit);
        w.number("NBLIGNE", 0);
        w.text("COMMENT1", "Bimestriel, six numéros par an.");
        w.text("COMMENT2", "Chèques à l'ordre des Éditions du Potager.");
        w.text("TELEPHONE", "03 81 00 12 34");
        w.text("FAX", "03 81 00 12 35");
        w.text("TVAINTER", "FR 00 123456789");
        w.text("PNOM", "SERVICE ABONNEMENTS");
        w.text("PADRESSE1", "12 RUE DES SEMIS");
        w.text("PCP", "25000");
        w.text("PVILLE", "BESANCON");
        w.text("PTELEPHONE", "03 81 00 12 36");
        w.number("NOREV", CurrentIssue);
        w.number("POIDS", 320);
        w.number("RELANCE", 3);
        w.number("RANG", 1);
        // NOFINMOI keeps the width of older dossiers, five digits.
        w.number("NOFINMOI", std::min(99999, subscribers - subscribers / 50));
        w.append();
    }
    w.close();
}

// The inner block closes PRODUITS.DBF before PRIX.DBF is opened under the same name w.
void writeCatalogue(const std::filesystem::path& folder)
{
    {
        TableWriter w((folder / "PRODUITS.DBF").string());
        for (const Product& p : Products) {
            w.begin();
            w.text("DESCRI", p.description);
            w.text("REFERE", p.reference);
            w.number("PRIX", p.price);
            w.text("ETQ", p.labels);
            w.number("TVA", p.vat);
            w.text("STATE", "O");
            w.append();
        }
        w.close();
    }
    TableWriter w((folder / "PRIX.DBF").string());
    for (const PriceTable& p : PriceTables) {
        w.begin();
        w.number("TABPRIX", p.code);
        w.number("PRIX", p.price);
        w.number("NBNUMERO", p.issues);
        w.text("PORG", p.origin);
        w.text("COMMENTAIR", p.comment);
        w.number("PRIXREVUE", 7.5);
        w.number("TVA", 2.1);
        w.number("HS", p.specialIssues);
        w.append();
    }
    w.close();
}

// Writes at least five payers, or one per 400 subscribers when that is more, so 10000 subscribers
// give 25. The numbers run from 1 to count, which lets OrderWriter find payer n at index n - 1.
std::vector<Payer> writePayers(const std::filesystem::path& folder, Random& r, std::int32_t subscribers,
                               const std::vector<Commune>& communes)
{
    const char* const kinds[] = {"AGENCE D'ABONNEMENTS", "LIBRAIRIE", "BIBLIOTHÈQUE MUNICIPALE DE",
                                 "COMITÉ D'ENTREPRISE", "LYCÉE AGRICOLE DE", "CONSEIL DÉPARTEMENTAL"};
    std::vector<Payer> payers;
    TableWriter w((folder / "TIERS2.DBF").string());
    const int count = std::max(5, subscribers / 400);
    for (int n = 1; n <= count; ++n) {
        const Commune& town = r.pick(communes);
        const std::string kind = r.pick(kinds);
        // Communes without a separate office use their locality as the town.
        const std::string office = town.office.empty() ? town.locality : town.office;
        // Kinds that end in "DE" are followed by the town and the others by a surname, giving for
        // example "LIBRAIRIE MARTIN".
        const std::string name = kind.ends_with("DE") ? kind + " " + office : kind + " " + r.pick(Surnames);
        w.begin();
        w.text("TADR1", name);
        w.text("TADR2", r.chance(0.5) ? "SERVICE DES PÉRIODIQUES" : "");
        w.text("TADR3", std::to_string(r.between(1, 90)) + " " + r.pick(StreetKinds) + " " + r.pick(StreetNames));
        w.text("TADR4", "");
        w.text("TADR5", town.cp);
        w.text("TADR6", office);
        w.number("TNUMERO", n);
        w.append();
        payers.push_back({n, name});
    }
    w.close();
    return payers;
}

// One subscriber's values, kept to write his complement, orders and
// journal copies.
struct Subscriber {
    int number = 0;
    std::string title, name, firstName, complement, street, locality, cp, town, origin, email;
    // The defaults are price code 10, routing 1 and one copy; makeSubscriber overrides them as it
    // draws.
    int priceCode = 10, firstIssue = 0, lastIssue = 0, renewals = 0, reminder = 0, routing = 1, copies = 1;
    int previous1 = 0, previous2 = 0, specialIssues = 0;
    std::int32_t lastChange = 0;
    bool company = false, foreign = false, deleted = false;
    std::string longName, longName2;
    int payer = 0;
};

// deleted is passed on its own so that the journal can write the same subscriber once live and
// once deleted.
void writeSubscriber(TableWriter& w, const Subscriber& s, bool deleted)
{
    w.begin();
    w.text("ADR01", s.title);
    w.text("ADR02", s.name);
    w.text("ADR03", s.firstName);
    w.text("ADR04", s.complement);
    w.text("ADR05", s.street);
    w.text("ADR06", s.locality);
    w.text("ADR07", s.cp);
    w.text("ADR08", s.town);
    w.number("ROUTA", s.routing);
    w.number("TABPRIX", s.priceCode);
    w.number("PRENUSERVI", s.firstIssue);
    w.number("NBEXP", s.copies);
    w.date("DATE", s.lastChange);
    w.number("NOABO", s.number);
    w.number("RELANCE", s.reminder);
    w.text("ORIGINE", s.origin);
    w.number("DERNUSERVI", s.lastIssue);
    w.number("AC", s.renewals);
    w.number("TABPRIX1", s.previous1);
    w.number("TABPRIX2", s.previous2);
    w.number("NUMTD", 0);
    w.text("EMAIL", s.email);
    w.number("HS", s.specialIssues);
    w.append(deleted);
}

// Cumulative thresholds on 1..100. For example, x = 60 falls in 52..64 and gives 11. Codes 0, 1
// and 2 get 1% each, 10 gets 48%, and 99 gets 11%. A foreign subscriber gets 20 with probability
// 0.85 and otherwise 99.
int drawPriceCode(Random& r, bool foreign)
{
    if (foreign)
        return r.chance(0.85) ? 20 : 99;
    const int x = r.between(1, 100);
    if (x <= 1) return 0;
    if (x <= 2) return 1;
    if (x <= 3) return 2;
    if (x <= 51) return 10;
    if (x <= 64) return 11;
    if (x <= 69) return 12;
    if (x <= 75) return 13;
    if (x <= 79) return 30;
    if (x <= 84) return 90;
    if (x <= 89) return 91;
    return 99;
}

Subscriber makeSubscriber(Random& r, int number, const std::vector<Commune>& communes,
                          const std::vector<Country>& countries, const std::vector<Payer>& payers)
{
    Subscriber s;
    s.number = number;
    s.company = r.chance(0.08);
    s.foreign = r.chance(0.03);
    const bool woman = r.chance(0.55);
    if (s.company) {
        s.title = r.pick(CompanyKinds);
        const std::string activity = r.pick(CompanyNames);
        const std::string owner = r.pick(Surnames);
        s.name = activity;
        s.longName = activity + " " + owner;
        if (r.chance(0.5))
            s.longName2 = r.pick(Departments);
        s.copies = r.between(1, 5);
    } else {
        s.title = woman ? (r.chance(0.1) ? "MLLE" : "MME") : "MR";
        s.name = r.pick(Surnames);
        s.firstName = woman ? r.pick(WomenFirstNames) : r.pick(MenFirstNames);
        if (r.chance(0.03)) // a double name longer than the name field
            s.longName = s.title + " " + s.name + "-" + r.pick(Surnames) + " " + s.firstName;
    }
    if (r.chance(0.2))
        s.complement = r.pick(Complements);
    std::string kind = r.pick(StreetKinds);
    // A LIEU-DIT has no house number; other streets get 1 to 180, with "BIS" 5% of the time.
    s.street = kind == "LIEU-DIT" ? kind + " " + r.pick(StreetNames)
                                  : std::to_string(r.between(1, 180)) + (r.chance(0.05) ? " BIS " : " ") + kind + " "
                                        + r.pick(StreetNames);
    if (s.foreign) {
        const ForeignAddress& a = r.pick(ForeignAddresses);
        s.cp = a.code;
        s.locality = a.line;
        // The code stands as the town until a country with the same code is found.
        s.town = a.code;
        for (const Country& c : countries)
            if (c.code == a.code)
                s.town = c.name;
    } else {
        const Commune& c = r.pick(communes);
        s.cp = c.cp;
        s.town = c.office.empty() ? c.locality : c.office;
        // Where the office differs, some operators keep the commune on the
        // locality line.
        if (!c.office.empty() && r.chance(0.3))
            s.locality = c.locality;
    }

    s.priceCode = drawPriceCode(r, s.foreign);
    const PriceTable& p = priceTable(s.priceCode);
    s.origin = p.origin;
    s.specialIssues = p.specialIssues;
    // Open-ended tariffs get lastIssue 9999 and keep zero renewals, reminders and previous codes.
    if (p.issues == 99) {
        s.firstIssue = r.between(40, CurrentIssue);
        s.lastIssue = 9999;
    } else {
        s.renewals = r.chance(0.45) ? 0 : r.between(1, 6);
        // lastIssue runs from CurrentIssue - 12 to CurrentIssue + issues + 2. For code 10 (6
        // issues) that is 140 to 160, and firstIssue is five below it.
        s.lastIssue = CurrentIssue - 12 + r.between(0, p.issues + 14);
        s.firstIssue = s.lastIssue - p.issues + 1;
        const bool reminded = s.priceCode >= 10 && s.priceCode <= 89;
        // A subscription that ended before the previous issue stops routing and, on a reminded
        // tariff, gets reminder 5. One that ends before issue 156 counts down instead, so
        // lastIssue 152 gives 4 and 155 gives 1.
        if (s.lastIssue < CurrentIssue - 1) {
            s.reminder = reminded ? 5 : 0;
            s.routing = 0;
        } else if (s.lastIssue < CurrentIssue + 4 && reminded) {
            s.reminder = CurrentIssue + 4 - s.lastIssue;
        }
    }
    // A code 11 subscriber who renewed may have been on code 10 before; the second earlier code is
    // 30 in 20% of cases, otherwise the same as the first.
    if (s.renewals >= 1)
        s.previous1 = s.priceCode == 11 && r.chance(0.3) ? 10 : s.priceCode;
    if (s.renewals >= 2)
        s.previous2 = r.chance(0.2) ? 30 : s.previous1;

    // Statuses set by the operator.
    const int status = r.between(1, 1000);
    if (status <= 30) {
        s.origin = "ANN";
        s.routing = 0;
    } else if (status <= 40) {
        s.origin = "NPA";
        s.routing = 0;
    } else if (status <= 50) {
        s.origin = "SRL";
    } else if (status <= 55) {
        s.origin = "RBF";
        s.routing = 0;
    } else if (status <= 75) {
        s.origin = r.pick(ClassOrigins);
    } else if (status <= 95 && s.routing == 1) {
        s.routing = 2;
    }
    if (s.specialIssues == 0 && r.chance(0.02))
        s.specialIssues = 1;
    // The suffix number % 97 keeps subscribers with the same names from all sharing one address.
    if (!s.company && r.chance(0.45))
        s.email = mailPart(s.firstName) + "." + mailPart(s.name) + std::to_string(number % 97) + "@"
                + r.pick(MailDomains);
    s.lastChange = Today - r.between(0, 900);
    s.deleted = r.chance(0.005);
    // Third-party payers only cover paid tariffs other than 99: half of codes 90 and 91, and 4% of
    // codes 10 to 30.
    if (!payers.empty() && s.priceCode >= 10 && s.priceCode != 99 && r.chance(s.priceCode >= 90 ? 0.5 : 0.04))
        s.payer = r.pick(payers).number;
    return s;
}

// Holds Tables and the counts by reference. nextOrder keeps rising across all subscribers, so
// order numbers are unique in the dossier and match between ENTETE and COMMANDE.
struct OrderWriter {
    Tables& t;
    int nextOrder = 1;
    DemoCounts& counts;

    // One order of account `account` with its lines; the payment kind
    // follows the subscriber's situation.
    void write(Random& r, const Subscriber& s, int account, const std::vector<std::pair<std::string, std::string>>& lines,
               std::int32_t date, const std::vector<Payer>& payers)
    {
        const int order = nextOrder++;
        // For example, an order 14 days before Today on account 1 is 2 weeks old and gets deposit
        // 210. The deposit never goes below 1, and an order from this week has no deposit date.
        const int weeksAgo = int((Today - date) / 7);
        const int deposit = std::max(1, (account == 1 ? CurrentDeposit : 58) - weeksAgo);
        const bool current = weeksAgo == 0;
        std::string cheque, label = s.name;
        std::string outside = "N";
        int payer = 0;
        std::int32_t depositDate = current ? 0 : date + 3;
        // The payment kind is chosen in this order: a third-party invoice, then a direct debit
        // label, then a drawn cheque state. Only this last branch consumes draws from r.
        if (s.payer != 0 && account == 1) {
            payer = s.payer; // an invoice to the paying third party
            // Payer numbers start at 1, so payer n is at index n - 1.
            label = payers[std::size_t(payer - 1)].name;
        } else if (s.priceCode == 99 && account == 1) {
            label = "PRELEVEMENT";
        } else {
            const int kind = r.between(1, 100);
            if (s.origin == "RBF" && r.chance(0.5))
                cheque = "RMBT";
            else if (kind <= 5)
                cheque = "CREDIT";
            else if (kind <= 8) {
                cheque = "NONRECU";
                depositDate = 0;
            } else {
                cheque = digits(r, 7);
                if (s.foreign || kind <= 11)
                    outside = "O";
            }
        }
        // The amount is the sum of the catalogue prices of the lines; a foreign subscription adds
        // the 12 of the carriage line.
        double amount = 0;
        for (const auto& line : lines)
            amount += productPrice(line.first);
        TableWriter& h = t.orders;
        h.begin();
        h.number("NO_CLI", s.number);
        h.number("NO_CDE", order);
        h.text("NUM_CHQ", cheque);
        h.text("LIBELLE", label);
        h.date("DATE_CDE", date);
        h.date("DATE_DEP", depositDate);
        // DATE_EXP is two days after the deposit, or 0 when there is no deposit date.
        h.date("DATE_EXP", depositDate != 0 ? depositDate + 2 : 0);
        h.number("TIERS", payer);
        h.text("HORSPLAC", outside);
        h.number("MONTANT", amount);
        h.number("NODEPOT", deposit);
        h.number("NOCOMPTE", account);
        h.append();
        ++counts.orders;
        for (const auto& [reference, issue] : lines) {
            TableWriter& l = t.lines;
            l.begin();
            l.number("NO_CDE", order);
            l.text("REFERE", reference);
            l.text("NUMERO", issue);
            l.number("NODEPOT", deposit);
            l.number("NOCOMPTE", account);
            l.append();
            ++counts.orderLines;
        }
    }
};

// Routing 2 gets one or two gift codes in ORG1 and ORG2. Otherwise, in 10% of cases, ORG5 records
// a gift already sent.
void writeComplement(TableWriter& w, Random& r, const Subscriber& s)
{
    w.begin();
    w.number("NOABO", s.number);
    w.number("TIERSPAYE", s.payer);
    w.text("NOMLONG", s.longName);
    w.text("NOMLONG2", s.longName2);
    if (s.routing == 2) {
        const char* const gifts[] = {"CAD", "GUI", "ANC", "CAL"};
        w.text("ORG1", r.pick(gifts));
        if (r.chance(0.3))
            w.text("ORG2", r.pick(gifts));
    } else if (r.chance(0.1)) {
        w.text("ORG5", "CAD"); // a gift already sent
    }
    w.append();
}

// The bank numbers are random digits. C1 is PRL followed by the subscriber number on nine digits,
// so 42 gives PRL000000042.
void writeDirectDebit(TableWriter& w, Random& r, const Subscriber& s)
{
    w.begin();
    w.text("C2", s.title + " " + s.name + " " + s.firstName);
    w.text("D1", "BANQUE DE " + s.town);
    w.text("G1", digits(r, 5));
    w.text("D3", digits(r, 5));
    w.text("D4", digits(r, 11));
    w.text("RIB", digits(r, 2));
    w.number("E", 450);
    w.number("NA", r.chance(0.8) ? 1 : 3);
    w.text("NT", "A");
    w.number("NOABO", s.number);
    w.number("ND", 0);
    w.text("C1", "PRL" + zeroPadded(s.number, 9));
    w.text("F", "LA REVUE DU JARDIN ABONNEMENT");
    w.number("NR", 0);
    w.number("NP", r.between(1, 12));
    w.append();
}

} // namespace

// The accounts and the catalogue draw nothing from r, so the payers take the first draws. The
// inner block destroys Tables only after every writer has been closed, and before any index reads
// the files.
DemoCounts fillDemoDossier(const std::filesystem::path& folder, std::int32_t subscribers, std::uint64_t seed,
                           const std::vector<Commune>& communes, const std::vector<Country>& countries)
{
    Random r(seed);
    DemoCounts counts;
    writeAccounts(folder, subscribers);
    writeCatalogue(folder);
    const std::vector<Payer> payers = writePayers(folder, r, subscribers, communes);
    counts.payers = std::int32_t(payers.size());
    {
        Tables t(folder);
        OrderWriter orders{t, 1, counts};
        for (int number = 1; number <= subscribers; ++number) {
            const Subscriber s = makeSubscriber(r, number, communes, countries, payers);
            writeSubscriber(t.subscribers, s, s.deleted);
            ++counts.subscribers;
            counts.deleted += s.deleted ? 1 : 0;
            // Short-circuiting means that the 5% draw happens only for subscribers needing no
            // complement otherwise, which is part of the seed's fixed sequence.
            if (!s.longName.empty() || s.payer != 0 || s.routing == 2 || r.chance(0.05)) {
                writeComplement(t.complements, r, s);
                ++counts.complements;
            }
            if (s.priceCode == 99) {
                writeDirectDebit(t.debits, r, s);
                ++counts.directDebits;
            }
            // The subscription orders, the oldest first: one per period paid.
            const PriceTable& p = priceTable(s.priceCode);
            if (p.product != nullptr) {
                // At most three periods, the oldest first. For example, 4 renewals on code 10 give
                // first issues firstIssue - 12, firstIssue - 6 and firstIssue, dated about two
                // years, one year and zero years before lastChange. Each date is up to 20 days
                // earlier and capped at Today.
                const int periods = std::min(s.renewals, 2) + 1;
                for (int k = periods - 1; k >= 0; --k) {
                    const int step = p.issues == 99 ? 0 : p.issues;
                    const int first = std::max(1, s.firstIssue - k * step);
                    std::vector<std::pair<std::string, std::string>> lines{
                        {std::string("0001") + p.product, std::to_string(first % 1000)}};
                    if (s.foreign)
                        lines.push_back({"00010010", "1"});
                    const std::int32_t date = std::min(Today, s.lastChange - k * 365 + r.between(-20, 0));
                    orders.write(r, s, 1, lines, date, payers);
                }
            }
            // Back issues and special issues bought on the second account.
            if (r.chance(0.06)) {
                std::vector<std::pair<std::string, std::string>> lines;
                for (int n = r.between(1, 3); n > 0; --n)
                    lines.push_back({"00020001", std::to_string(r.between(100, CurrentIssue - 1))});
                if (r.chance(0.3))
                    lines.push_back({"00020002", "1"});
                lines.push_back({"00020004", "1"});
                orders.write(r, s, 2, lines, Today - r.between(0, 400), payers);
            }
            // The change journal: a copy per completed change, renewals
            // marked deleted at once.
            if (r.chance(0.15)) {
                writeSubscriber(t.journal, s, false);
                ++counts.journal;
                if (s.renewals > 0) {
                    // The deleted copy is written right after the live one with the same values.
                    writeSubscriber(t.journal, s, true);
                    ++counts.journal;
                }
            }
        }
        // Every table is closed before any index is built, so the index builders read complete
        // files.
        t.subscribers.close();
        t.complements.close();
        t.orders.close();
        t.lines.close();
        t.journal.close();
        t.debits.close();
    }

    // Indexes: each table read once for all its index files, as a dossier
    // opening leaves them, and the listing's order file.
    const std::string dir = folder.string();
    for (const model::TableDef* table : model::dossierTables())
        model::buildIndexes(*table, dir);
    DbfHandler subscribersTable((folder / "ABONNES.DBF").string(), true, false);
    // Keyed on name then first name.
    IndexFile::Build(subscribersTable, (folder / "Report.ndx").string(), "ADR02+ADR03", false, {});
    return counts;
}

} // namespace korbal::setup
