/*
 * Generates a large subscriber table of fixed layout, and reuses it across runs when the file
 * already matches. Each record depends only on its index: fillSubscriber takes values from
 * draw(index, j), where j counts the draws made so far, and writes them at the byte offsets that
 * slots() derives from subscriberFields(). generate lets the engine write the header, fills
 * records in batches of about 4 MiB and writes them raw, then patches the record count and renames
 * the temporary file into place. Before a file is reused, isComplete checks its header, its size,
 * and its first and last records against fillSubscriber. ensureSubscriberTable ties these steps
 * together inside the folder benchFolder picks.
 */
#include "subscriber_table.h"

#include "storage/codepage.h"
#include "storage/dbf_date.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korbal::bench {
namespace {

constexpr int HeaderBytes = 32;
constexpr int DescriptorBytes = 32;
// Records per write are BatchBytes divided by the record length: with 251-byte records, 16710 per
// batch.
constexpr std::size_t BatchBytes = 4u << 20;
// Part of the generated file names: raised whenever the layout or the
// generated values change, so that no table of an older kind is reused.
constexpr int LayoutVersion = 2;

// Field numbers of subscriberFields().
enum Field : int {
    // Values equal the fields' 1-based positions in subscriberFields(), so they index slots()
    // directly; both lists must keep the same order.
    NOABO = 1, NOM, PRENOM, ADR02, ADR03, ADR04, ADR05, ADR06, ADR07,
    VILLE, TEL, EMAIL, TABPRIX, DERNUSERVI, RELANCE, DATEMAJ, ACTIF, MONTANT
};

struct Slot {
    int offset;
    int width;
};

// Offsets start at 1 because byte 0 of each record is the flag byte that fillSubscriber sets. Date
// fields take 8 bytes and logical fields 1, whatever width they declare. With the current fields,
// the last slot ends at 251, the record length.
const std::vector<Slot>& slots()
{
    static const std::vector<Slot> s = [] {
        std::vector<Slot> out{{0, 0}}; // 1-based
        int offset = 1;
        for (const FieldSpec& f : subscriberFields()) {
            const int width = f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.width;
            out.push_back({offset, width});
            offset += width;
        }
        return out;
    }();
    return s;
}

// Texts in UTF-8 as an operator types them, held in the table's code page.
std::vector<std::string> toOem(std::initializer_list<std::string_view> utf8)
{
    // Each text goes through the code page conversion once, when Texts is first built.
    const CodePage& page = CodePage::get();
    std::vector<std::string> out;
    for (std::string_view s : utf8)
        out.push_back(page.fromUtf8(s));
    return out;
}

struct Texts {
    // Frequent surnames, drawn for about one record in eight.
    std::vector<std::string> surnames = toOem({
        "MARTIN", "LEFÈVRE", "BERNARD", "DUBOIS", "THÉBAULT", "NOËL", "GAUTHIER", "BRÛLÉ",
        "ROUSSEL", "ÇELIK", "MERCIER", "MÉNARD", "LAMBERT", "FABRE", "JOURDAIN", "PÉRIER",
        "MOREAU", "GIRARD", "FONTAINE", "CHEVALIER", "ROBIN", "MASSON", "SANCHEZ", "MÜLLER",
    });
    // The other surnames are put together from a head, up to two middle
    // syllables and an ending: a few hundred thousand distinct names over a
    // million records, the short ones frequent, the long ones cut at the
    // field width as an operator would have typed them.
    std::vector<std::string> heads = toOem({
        "BA", "BE", "BO", "BRU", "CA", "CHA", "CHE", "CO", "DA", "DE", "DU", "FA", "FON", "GA",
        "GAU", "GI", "GRA", "JOU", "LA", "LE", "LÉ", "LU", "MA", "MAR", "MÉ", "MO", "MOU", "NA",
        "NO", "PA", "PE", "PÉ", "PI", "RA", "RE", "RO", "ROU", "SA", "SE", "TA", "TE", "THÉ",
        "VA", "VE", "VI", "BOU", "CLÉ", "GUI",
    });
    std::vector<std::string> middles = toOem({
        "BA", "BER", "CA", "DA", "DI", "FE", "GO", "LA", "LI", "LO", "MA", "MI", "NA", "NE",
        "NI", "RA", "RI", "RO", "SA", "TI", "TO", "VA", "VÉ", "ZA",
    });
    std::vector<std::string> endings = toOem({
        "BERT", "DIN", "GER", "LARD", "LIN", "LOT", "MANN", "NARD", "NET", "NIER", "NOT", "RAND",
        "RET", "RIER", "RIN", "ROT", "SON", "TIER", "VAL", "VIN", "CHON", "CHET", "GNON", "LEC",
        "ZAC", "ÇON", "ÈRE", "ELLE", "EAU", "ARD", "AUD", "ET", "IN", "Y",
    });
    std::vector<std::string> firstNames = toOem({
        "Élodie", "Jérôme", "François", "Anaïs", "Hélène", "Paul", "Marie", "Jean",
        "Zoé", "Loïc", "Céline", "Thomas", "Gaëlle", "André", "Luc", "Inès",
        "Nicolas", "Sophie", "Pierre", "Camille", "Benoît", "Claire", "Michel", "Agnès",
    });
    std::vector<std::string> streets = toOem({
        "rue des Écoles", "avenue Foch", "bd de la Libération", "place du Marché",
        "chemin des Prés", "allée des Tilleuls", "impasse Bellevue", "quai de la Gare",
        "rue Pasteur", "route de Besançon", "rue du Général Leclerc", "cours Mirabeau",
    });
    std::vector<std::string> buildings = toOem({"Bâtiment", "Résidence les Pins", "Escalier", "Tour"});
    std::vector<std::string> towns = toOem({
        "BESANÇON", "ORLÉANS", "NÎMES", "LYON", "PARIS", "SAINT-ÉTIENNE", "ÉVRY", "NANTES",
        "BÉZIERS", "LILLE", "CLERMONT-FERRAND", "ANGOULÊME", "STRASBOURG", "TOULOUSE",
        "AIX-EN-PROVENCE", "LE MANS",
    });
    std::vector<std::string> mailDomains = {"orange.fr", "free.fr", "laposte.net", "gmail.com", "wanadoo.fr"};
};

const Texts& texts()
{
    // Built on first use and shared by every record.
    static const Texts t;
    return t;
}

// Stateless pseudo-random draws: draw j of record i is always the same.
std::uint64_t draw(std::uint64_t index, std::uint64_t j)
{
    // The record index and the draw number both feed the mix, so each (index, j) pair gives its
    // own value with no state kept between calls. fillSubscriber draws in a fixed order, so adding
    // or moving a next() call changes every later field of every record.
    std::uint64_t z = index * 0x9E3779B97F4A7C15ULL + j * 0xBF58476D1CE4E5B9ULL + 0x632BE59BD9B4E5ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

template <typename T>
const T& pick(const std::vector<T>& from, std::uint64_t r)
{
    // r modulo the list size; from must not be empty.
    return from[std::size_t(r % from.size())];
}

// A surname in the table's code page (see Texts).
void surname(std::string& out, std::uint64_t r)
{
    const Texts& t = texts();
    out.clear();
    // The low four bits pick the shape: 0–1 take a frequent surname (one in eight), 2–6 a head and
    // an ending, 7–13 add one middle syllable, and 14–15 add two. Each pick divides r by its list
    // size, so later picks use fresh digits of r. Example: head BA, middle LI and ending NET give
    // BALINET.
    const std::uint64_t shape = r % 16;
    r /= 16;
    if (shape < 2) {
        out = pick(t.surnames, r);
        return;
    }
    out = pick(t.heads, r);
    r /= t.heads.size();
    const int middles = shape < 7 ? 0 : shape < 14 ? 1 : 2;
    for (int i = 0; i < middles; ++i) {
        out += pick(t.middles, r);
        r /= t.middles.size();
    }
    out += pick(t.endings, r);
    r /= t.endings.size();
    // One built name in 32 gets a frequent surname appended; putText later cuts the result at 15
    // bytes.
    if (r % 32 == 0) { // a double name, cut to the field
        out += '-';
        out += pick(t.surnames, r / 32);
    }
}

// Left-aligned text padded with spaces, cut at the field width.
void putText(std::uint8_t* record, Field f, std::string_view text)
{
    // Cuts by bytes. Shorter text is padded, so no byte of the slot keeps a value from an earlier
    // record.
    const Slot s = slots()[f];
    const std::size_t n = std::min(text.size(), std::size_t(s.width));
    std::memcpy(record + s.offset, text.data(), n);
    std::memset(record + s.offset + n, ' ', std::size_t(s.width) - n);
}

// Right-aligned integer with implied decimals (cents with decimals 2).
void putNumber(std::uint8_t* record, Field f, std::uint64_t value, int decimals = 0)
{
    const Slot s = slots()[f];
    char buf[32];
    char* end = buf;
    // With decimals 2, 12345 gives 123.45 and 5 gives 0.05: zeros follow the point until the
    // fraction has decimals digits.
    if (decimals == 0) {
        end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    } else {
        std::uint64_t scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        end = std::to_chars(buf, buf + sizeof buf, value / scale).ptr;
        *end++ = '.';
        char frac[32];
        char* fracEnd = std::to_chars(frac, frac + sizeof frac, value % scale).ptr;
        for (auto digits = fracEnd - frac; digits < decimals; ++digits)
            *end++ = '0';
        end = std::copy(frac, fracEnd, end);
    }
    const auto len = std::size_t(end - buf);
    // The text is right-aligned; text wider than the slot throws rather than being cut.
    if (len > std::size_t(s.width))
        throw std::logic_error("bench: number wider than its field");
    std::memset(record + s.offset, ' ', std::size_t(s.width) - len);
    std::memcpy(record + s.offset + (std::size_t(s.width) - len), buf, len);
}

// Appends exactly digits characters, zero-padded on the left, and keeps only the low digits of a
// longer value: 1234 with 5 digits gives 01234.
void putDigits(std::string& out, std::uint64_t value, int digits)
{
    char buf[24];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        buf[i] = char('0' + value % 10);
    out.append(buf, std::size_t(digits));
}

// Little-endian reads of header fields.
std::uint16_t u16At(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t u32At(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Appends the text of the current errno, so it is called right after the failing system call.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("bench: " + what + ": " + std::strerror(errno));
}

// pwrite writes at an explicit position, whatever the file offset. An interrupted call is retried;
// an error or a zero-byte write throws.
void writeAll(int fd, const void* data, std::size_t length, off_t position)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, bytes, length, position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write of the generated table");
        bytes += n;
        length -= std::size_t(n);
        position += n;
    }
}

// Whether `path` already holds the table of `records` records: header,
// size, and the first and last records as fillSubscriber() makes them now
// (a table left by an older generator with the same layout is not reused).
bool isComplete(const std::string& path, std::int32_t records)
{
    // A missing file counts as incomplete, so the caller generates it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::uint8_t header[HeaderBytes];
    struct stat st {};
    bool ok = ::pread(fd, header, HeaderBytes, 0) == HeaderBytes && ::fstat(fd, &st) == 0;
    // 32 + 32 × 18 + 1 = 609 bytes for the header, the 18 descriptors and one byte after them. The
    // file size adds one record length per record plus one end byte.
    const int expectedHead = HeaderBytes + DescriptorBytes * int(subscriberFields().size()) + 1;
    const auto recLen = std::int64_t(subscriberRecordLength());
    ok = ok && header[0] == 0x03 && u32At(header + 4) == std::uint32_t(records) && u16At(header + 8) == expectedHead
      && u16At(header + 10) == recLen && st.st_size == expectedHead + recLen * records + 1;
    const auto bytes = std::size_t(recLen);
    std::vector<std::uint8_t> stored(bytes), expected(bytes);
    // Checks record 1 and the last record, each rebuilt with fillSubscriber and compared byte for
    // byte, so a change in the generated values is caught there.
    for (std::int32_t n : {std::int32_t(1), records}) {
        if (!ok || n < 1)
            break;
        const off_t at = off_t(expectedHead + recLen * (n - 1));
        fillSubscriber(std::uint64_t(n - 1), expected.data());
        ok = ::pread(fd, stored.data(), stored.size(), at) == ssize_t(stored.size()) && stored == expected;
    }
    ::close(fd);
    return ok;
}

void generate(const std::string& path, std::int32_t records)
{
    // The header comes from the engine; the records are written raw.
    const std::string part = path.substr(0, path.size() - 4) + ".TMP";
    std::error_code ec;
    fs::remove(part, ec);
    DbfTableFile::Create(part, subscriberFields());

    const int fd = ::open(part.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("open of " + part);
    std::uint8_t header[HeaderBytes];
    if (::pread(fd, header, HeaderBytes, 0) != HeaderBytes)
        fail("header of " + part);
    const off_t headLen = u16At(header + 8);
    const auto recLen = std::size_t(subscriberRecordLength());
    // The raw records must have the length the engine put in its header, or every later offset
    // would be wrong.
    if (u16At(header + 10) != recLen)
        throw std::logic_error("bench: record length differs from the engine's");

    const std::size_t perBatch = BatchBytes / recLen;
    // One spare byte holds the end mark after the final batch.
    std::vector<std::uint8_t> batch(perBatch * recLen + 1);
    off_t position = headLen;
    for (std::int32_t first = 0; first < records;) {
        const auto count = std::size_t(std::min<std::int64_t>(std::int64_t(perBatch), records - first));
        for (std::size_t k = 0; k < count; ++k)
            fillSubscriber(std::uint64_t(first) + k, batch.data() + k * recLen);
        const bool last = first + std::int32_t(count) == records;
        // The end mark goes out with the last batch, but position advances only past the records,
        // so the mark sits right after the final record.
        if (last)
            batch[count * recLen] = DbfTableFile::EofMark;
        writeAll(fd, batch.data(), count * recLen + (last ? 1 : 0), position);
        position += off_t(count * recLen);
        first += std::int32_t(count);
    }
    // With no records the loop writes nothing, so the end mark is written alone right after the
    // header.
    if (records == 0)
        writeAll(fd, &DbfTableFile::EofMark, 1, position);
    std::uint8_t count[4];
    for (int i = 0; i < 4; ++i)
        count[i] = std::uint8_t(std::uint32_t(records) >> (8 * i));
    // The count goes at header offset 4, little-endian.
    writeAll(fd, count, 4, 4);
    // Truncating at position + 1 keeps the records and the end mark, and drops any bytes beyond
    // them.
    if (::ftruncate(fd, position + 1) != 0)
        fail("truncate of " + part);
    ::close(fd);
    fs::rename(part, path);
}

} // namespace

std::vector<FieldSpec> subscriberFields()
{
    std::vector<FieldSpec> f = {{"NOABO", 'N', 9, 0}, {"NOM", 'C', 15, 0}, {"PRENOM", 'C', 20, 0}};
    for (int i = 2; i <= 6; ++i)
        f.push_back({"ADR0" + std::to_string(i), 'C', 20, 0});
    f.insert(f.end(), {{"ADR07", 'C', 5, 0},
                       {"VILLE", 'C', 26, 0},
                       {"TEL", 'C', 14, 0},
                       {"EMAIL", 'C', 35, 0},
                       {"TABPRIX", 'N', 2, 0},
                       {"DERNUSERVI", 'N', 4, 0},
                       {"RELANCE", 'N', 1, 0},
                       {"DATEMAJ", 'D', 8, 0},
                       {"ACTIF", 'L', 1, 0},
                       {"MONTANT", 'N', 10, 2}});
    return f;
}

int subscriberRecordLength()
{
    // Where the last slot ends: 1 flag byte plus 250 bytes of fields gives 251.
    const Slot last = slots().back();
    return last.offset + last.width;
}

void fillSubscriber(std::uint64_t index, std::uint8_t* record)
{
    const Texts& t = texts();
    std::uint64_t j = 0;
    auto next = [&] { return draw(index, j++); };
    std::string s;
    s.reserve(64);

    record[0] = DbfTableFile::ActiveFlag;
    // Subscriber numbers: nine digits, all distinct (an affine map modulo
    // 900,000,000 with a multiplier prime to it), in no particular order.
    putNumber(record, NOABO, (index * 480194747ULL + 263402119ULL) % 900000000ULL + 100000000ULL);
    surname(s, next());
    putText(record, NOM, s);
    putText(record, PRENOM, pick(t.firstNames, next()));

    s.clear();
    s += std::to_string(next() % 180 + 1);
    s += ' ';
    s += pick(t.streets, next());
    putText(record, ADR02, s);

    // One draw serves ADR03 to ADR06 through different moduli. A building appears for one record
    // in three. The post box, flat and c/o lines need residues 1, 2 and 3 modulo 4, which exclude
    // one another, so at most one of those three appears.
    const std::uint64_t r = next();
    s.clear();
    if (r % 3 == 0) {
        s = pick(t.buildings, r / 3);
        s += ' ';
        s += char('A' + r / 17 % 6);
    }
    putText(record, ADR03, s);
    s.clear();
    if (r % 4 == 1)
        s = "BP " + std::to_string(r / 7 % 900 + 100);
    putText(record, ADR04, s);
    s.clear();
    if (r % 8 == 2)
        s = "Appartement " + std::to_string(r / 11 % 90 + 1);
    putText(record, ADR05, s);
    s.clear();
    if (r % 16 == 3) {
        s = "c/o ";
        s += pick(t.surnames, r / 13);
    }
    putText(record, ADR06, s);

    s.clear();
    // A five-digit postcode from 01000 to 95999.
    putDigits(s, next() % 95000 + 1000, 5);
    putText(record, ADR07, s);
    putText(record, VILLE, pick(t.towns, next()));

    // Gives 0, a digit 1 to 7, then four space-led pairs, each a byte of the draw modulo 100, for
    // exactly the 14 bytes of TEL.
    const std::uint64_t phone = next();
    s.clear();
    s += '0';
    s += char('1' + phone % 7);
    for (int pair = 0; pair < 4; ++pair) {
        s += ' ';
        putDigits(s, (phone >> (pair * 8)) % 100, 2);
    }
    putText(record, TEL, s);

    // Two subscribers in three gave an address: "a" and the number.
    const std::uint64_t mail = next();
    s.clear();
    if (mail % 3 != 0) {
        s += 'a';
        // "a", nine digits and a domain make at most 22 bytes, inside the 35 of EMAIL.
        putDigits(s, mail / 3 % 1000000000, 9);
        s += '@';
        s += pick(t.mailDomains, mail / 3000000000ULL);
    }
    putText(record, EMAIL, s);

    putNumber(record, TABPRIX, next() % 12 + 1);
    putNumber(record, DERNUSERVI, next() % 9999 + 1);
    putNumber(record, RELANCE, next() % 6);

    int y, m, d;
    // A day within 9131 days from the start of 2000, written as eight digits: year, month, day.
    dbfdate::fromJulian(dbfdate::toJulian(2000, 1, 1) + std::int32_t(next() % 9131), y, m, d);
    s.clear();
    putDigits(s, std::uint64_t(y), 4);
    putDigits(s, std::uint64_t(m), 2);
    putDigits(s, std::uint64_t(d), 2);
    putText(record, DATEMAJ, s);

    // One subscriber in five is inactive; MONTANT runs from 0.00 to 999.99.
    putText(record, ACTIF, next() % 5 == 0 ? "F" : "T");
    putNumber(record, MONTANT, next() % 100000, 2);
}

std::string benchFolder()
{
    fs::path folder;
    // KORBAL_BENCH_DIR wins when set and non-empty, then a folder under TMPDIR, then one under
    // /tmp. The folder is created if missing.
    if (const char* dir = std::getenv("KORBAL_BENCH_DIR"); dir && *dir)
        folder = dir;
    else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        folder = fs::path(tmp) / "korbal-bench";
    else
        folder = "/tmp/korbal-bench";
    fs::create_directories(folder);
    return folder.string();
}

std::string ensureSubscriberTable(std::int32_t records)
{
    // The name carries the layout version and the record count.
    const std::string path = (fs::path(benchFolder()) / ("SUBS_V" + std::to_string(LayoutVersion) + "_" + std::to_string(records) + ".DBF")).string();
    if (!isComplete(path, records))
        generate(path, records);
    // A second check confirms the freshly generated file; a failed check throws rather than hand
    // back a table that differs from what fillSubscriber describes.
    if (!isComplete(path, records))
        throw std::runtime_error("bench: generated table " + path + " is not as expected");
    return path;
}

} // namespace korbal::bench
