#include "storage/index_file.h"

#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/dbf_table_file.h"
#include "storage/byte_order.h"
#include "storage/errors.h"
#include "storage/expression.h"
#include "storage/expression_error.h"
#include "storage/name_text.h"
#include "storage/paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace korbal {

using le::getU16;
using le::getU32;
using le::putU16;
using le::putU32;
namespace {

constexpr std::string_view IndexCorrupted = "Index file %s is corrupted";
constexpr std::string_view SortKeyLength = "Sort key length must be 1-%d bytes, is %d";
constexpr std::string_view NotAFloat = "'%s' is not a valid floating point value";
constexpr std::string_view NotADate = "'%s' is not a valid date";

constexpr int BlockSize = PageFormat::BlockSize;
constexpr double MissingDate = 1e100;
constexpr std::size_t BuildBatchBlocks = 256;

void scrambleBlock(std::uint8_t* block, std::string_view password)
{
    const std::size_t k = password.size();
    if (k == 0)
        return;
    for (std::size_t i = 0; i < std::size_t(BlockSize); ++i)
        block[i] ^= std::uint8_t((i & 0xFF) | static_cast<unsigned char>(password[i % k]));
}

std::string withIndexExtension(DbfTableFile& table, std::string_view name)
{
    std::string n = names::withDefaultExtension(name, ".ndx");
    if (n.find_first_of("/\\:") == std::string::npos) // no folder: the table's
        n = (fs::path(table.fileName()).parent_path() / n).string();
    return n;
}

// The layout of a new index. A numeric key counts 12 bytes for the entry
// length (so 20 bytes and 25 keys a page) while the header says 8, as the
// files this engine exchanges with other tools have it.
PageFormat formatFor(KeyType type, int keyLength)
{
    PageFormat f;
    f.keyType = type;
    f.keyLength = keyLength;
    const int layoutLength = type == KeyType::Numeric ? 12 : keyLength;
    f.entryLength = (layoutLength + 8 + 3) / 4 * 4;
    f.maxKeys = 504 / f.entryLength;
    return f;
}

} // namespace

void storeKey(const KeyValue& value, KeyType type, int length, std::vector<std::uint8_t>& out)
{
    out.assign(std::size_t(length), type == KeyType::Character ? ' ' : 0);
    if (type == KeyType::Character) {
        std::memcpy(out.data(), value.text.data(), std::min(value.text.size(), out.size()));
        return;
    }
    double d = value.number;
    if (type == KeyType::Date && d <= 0)
        d = MissingDate; // a missing date sorts after every real date
    if (std::isnan(d))
        d = std::numeric_limits<double>::max(); // keys must be ordered: NaN sorts last
    std::memcpy(out.data(), &d, std::min<std::size_t>(8, out.size()));
}

// ===========================================================================
// IndexTag

IndexTag::IndexTag(IndexFile& file, std::unique_ptr<KeySource> key, std::uint32_t rootBlock, const PageFormat& format,
                   bool unique)
    : m_file(file), m_key(std::move(key)), m_rootBlock(rootBlock), m_format(format), m_unique(unique),
      m_block(BlockSize)
{
    m_tagName = fs::path(file.fileName()).stem().string();
    std::transform(m_tagName.begin(), m_tagName.end(), m_tagName.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
    m_path.resize(MaxDepth);
}

void IndexTag::corrupted() const
{
    throw EDbfError(formatMessage(IndexCorrupted, {m_file.fileName() + "->" + m_tagName}));
}

void IndexTag::loadPage(int depth, std::uint32_t block, int walkDirection)
{
    if (block >= m_file.NextAvail())
        m_file.RecomputeNextAvail(); // the file may have grown meanwhile
    if (depth >= MaxDepth || block == 0 || block >= m_file.NextAvail())
        corrupted();
    if (walkDirection != 0 && depth == m_depth) {
        // A walk from leaf to leaf: the run read at once doubles with every
        // leaf of the walk, up to WalkRun blocks, so a short step past a
        // page end costs one block and a long walk few reads.
        const std::int64_t run = std::int64_t(1) << std::min<std::int64_t>(std::max<std::int64_t>(m_leafLoads - 1, 0), 6);
        m_file.ReadBlockInWalk(block, m_block.data(), walkDirection, int(std::min<std::int64_t>(run, IndexFile::WalkRun)));
    } else {
        m_file.ReadBlock(block, m_block.data());
    }
    if (!m_path[std::size_t(depth)].decode(m_block.data(), m_format, block))
        corrupted();
    m_path[std::size_t(depth)].current = 0;
}

// Drops the cached pages and loads the root. A root block of 0 is re-read
// from the header once.
void IndexTag::openTree()
{
    m_file.DropWalkBlocks();
    m_onWrittenEntry = false;
    m_leafLoads = 0;
    if (m_rootBlock == 0) {
        m_file.readHeader();
        if (m_rootBlock == 0)
            corrupted();
    }
    loadPage(0, m_rootBlock);
    m_depth = 0;
    m_bof = m_eof = false;
}

// Writes the changed pages of the path back, deepest first. A page holding
// more entries than MaxKeys is split: its lower part goes to a new block
// and the lower part's last key, pointing to it, goes into the parent just
// before the entry of this page. A root that splits keeps its block: its
// entries move to new blocks and it becomes a node over them.
//
// A split page itself is written last, after the pages above it: until the
// parent names the new block, the page still holds its lower part, so a
// process dying between two writes leaves keys reachable twice at worst
// (the index rebuild of the next opening removes them), never lost.
void IndexTag::closeTree()
{
    std::vector<int> splitPages;
    for (int d = m_depth; d >= 0; --d) {
        IndexPage& page = m_path[std::size_t(d)];
        if (!page.changed)
            continue;
        if (page.entries() > m_format.maxKeys) {
            IndexPage lower;
            const int lowerCount = page.entries() - page.entries() / 2;
            page.moveFront(lowerCount, lower);
            lower.block = m_file.AllocateBlock();
            lower.encode(m_block.data(), m_format);
            m_file.WriteBlock(lower.block, m_block.data());
            std::vector<std::uint8_t> separator(lower.key(lower.entries() - 1),
                                                lower.key(lower.entries() - 1) + m_format.keyLength);
            if (d == 0) {
                IndexPage upper;
                page.moveAll(upper);
                upper.block = m_file.AllocateBlock();
                upper.encode(m_block.data(), m_format);
                m_file.WriteBlock(upper.block, m_block.data());
                page.clear(page.block, false, m_format);
                page.insert(0, separator.data(), lower.block, 0);
                page.insert(1, upper.key(upper.entries() - 1), upper.block, 0);
            } else {
                IndexPage& parent = m_path[std::size_t(d - 1)];
                parent.insert(parent.current, separator.data(), lower.block, 0);
                ++parent.current;
                splitPages.push_back(d);
                continue;
            }
        }
        page.encode(m_block.data(), m_format);
        m_file.WriteBlock(page.block, m_block.data());
        page.changed = false;
    }
    for (auto d = splitPages.rbegin(); d != splitPages.rend(); ++d) {
        IndexPage& page = m_path[std::size_t(*d)];
        page.encode(m_block.data(), m_format);
        m_file.WriteBlock(page.block, m_block.data());
        page.changed = false;
    }
}

SearchKey IndexTag::toSearchKey(std::string_view text) const
{
    SearchKey s;
    switch (m_format.keyType) {
    case KeyType::Character:
        s.bytes = std::string(text);
        break;
    case KeyType::Numeric: {
        const auto v = dbfnumber::parse(text);
        if (!v)
            throw EDbfError(formatMessage(NotAFloat, {text}));
        s.number = *v;
        break;
    }
    case KeyType::Date: {
        std::string_view t = text;
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        if (t.empty() || t == "00000000") {
            s.number = MissingDate;
        } else if (auto d = dbfdate::parseYmd(t)) {
            s.number = *d;
        } else if (auto sd = dbfdate::parseShortDate(t)) {
            s.number = *sd;
        } else {
            throw EDbfError(formatMessage(NotADate, {text}));
        }
        break;
    }
    }
    return s;
}

SearchKey IndexTag::fromStored(const std::uint8_t* key) const
{
    SearchKey s;
    if (m_format.keyType == KeyType::Character) {
        int n = m_format.keyLength;
        while (n > 0 && key[n - 1] == ' ')
            --n;
        s.bytes.assign(reinterpret_cast<const char*>(key), std::size_t(n));
    } else {
        std::memcpy(&s.number, key, sizeof s.number);
    }
    return s;
}

// Search key against entry i: -1, 0 or 1. Character keys compare as
// unsigned bytes over the search key's length, positions beyond the stored
// key counting as spaces; a search key that is a proper prefix of the
// stored key gives `partial`. The last entry of a node is greater than
// every key.
int IndexTag::compare(const SearchKey& s, const IndexPage& page, int i, int partial) const
{
    if (!page.isLeaf() && i == page.entries() - 1)
        return -1;
    return compareKey(s, page.key(i), partial);
}

int IndexTag::compareKey(const SearchKey& s, const std::uint8_t* key, int partial) const
{
    if (m_format.keyType != KeyType::Character) {
        double k;
        std::memcpy(&k, key, sizeof k);
        return s.number < k ? -1 : (s.number > k ? 1 : 0);
    }
    const auto* sb = reinterpret_cast<const std::uint8_t*>(s.bytes.data());
    const std::size_t n = s.bytes.size();
    const std::size_t common = std::min(n, std::size_t(m_format.keyLength));
    if (const int c = std::memcmp(sb, key, common); c != 0)
        return c < 0 ? -1 : 1;
    for (std::size_t j = common; j < n; ++j)
        if (sb[j] != ' ')
            return sb[j] < ' ' ? -1 : 1;
    // Equal over the search key: a shorter search key is a prefix unless
    // the stored key has only spaces beyond it.
    for (std::size_t j = n; j < std::size_t(m_format.keyLength); ++j)
        if (key[j] != ' ')
            return partial;
    return 0;
}

SearchKey IndexTag::CurrentRecordSearchKey()
{
    std::vector<std::uint8_t> key;
    currentRecordKey(key);
    return fromStored(key.data());
}

bool IndexTag::KeyMatches(const SearchKey& s, bool exact)
{
    std::vector<std::uint8_t> key;
    currentRecordKey(key);
    return compareKey(s, key.data(), exact ? -1 : 0) == 0;
}

// Descends from the loaded root to the leaf position of a key. With a
// record number, an equal key of another record counts as smaller; with the
// after-all-equal marker every equal key does. Returns 0 when positioned on
// an equal key, -1 on the first greater key, 1 past the end (TagEOF).
int IndexTag::seekKey(const SearchKey& s, std::uint32_t recno, Marker marker, int partial)
{
    int depth = 0;
    while (true) {
        IndexPage& page = m_path[std::size_t(depth)];
        const int n = page.entries();
        int i = 0;
        int c = 1;
        for (; i < n; ++i) {
            c = compare(s, page, i, partial);
            if (c > 0)
                continue;
            if (c == 0 && marker == Marker::AfterEqual)
                continue;
            if (c == 0 && recno != 0 && page.isLeaf() && page.recno(i) != recno)
                continue;
            break;
        }
        if (!page.isLeaf()) {
            page.current = std::min(i, n - 1);
            loadPage(depth + 1, page.child(page.current));
            ++depth;
            continue;
        }
        m_depth = depth;
        if (i < n) {
            page.current = i;
            return (c == 0 && marker == Marker::None) ? 0 : -1;
        }
        // Past this leaf: the walk goes on in the following leaves.
        page.current = n;
        if (!stepNext()) {
            m_eof = true;
            return 1;
        }
        // stepNext() positioned on the first entry of the next leaf; walk on
        // from there.
        IndexPage& next = m_path[std::size_t(m_depth)];
        for (int j = next.current; j < next.entries(); ++j) {
            c = compare(s, next, j, partial);
            if (c > 0 || (c == 0 && marker == Marker::AfterEqual)
                || (c == 0 && recno != 0 && next.recno(j) != recno)) {
                next.current = j + 1;
                continue;
            }
            next.current = j;
            return (c == 0 && marker == Marker::None) ? 0 : -1;
        }
        // Whole leaf smaller still: continue from its end.
        next.current = next.entries();
        depth = m_depth;
        while (true) {
            if (!stepNext()) {
                m_eof = true;
                return 1;
            }
            IndexPage& leaf = m_path[std::size_t(m_depth)];
            bool stopped = false;
            for (int j = 0; j < leaf.entries(); ++j) {
                c = compare(s, leaf, j, partial);
                if (c > 0 || (c == 0 && marker == Marker::AfterEqual)
                    || (c == 0 && recno != 0 && leaf.recno(j) != recno))
                    continue;
                leaf.current = j;
                stopped = true;
                break;
            }
            if (stopped)
                return (c == 0 && marker == Marker::None) ? 0 : -1;
            leaf.current = leaf.entries();
        }
    }
}

// Every leaf of a tree lies at one depth. A damaged tree whose leaves do not
// (an empty leaf hung higher or lower) is refused before a write, which
// would otherwise fill that leaf and make the damage worse. The depth of the
// leftmost leaf is looked up again only when the root's first child changed
// (a root split, or another writer's new root).
void IndexTag::checkLeafDepth()
{
    const IndexPage& root = m_path[0];
    const std::uint32_t firstChild = root.isLeaf() ? 0 : root.child(0);
    if (m_leftmostDepth < 0 || firstChild != m_leftmostFirstChild || m_leftmostRoot != root.block) {
        int depth = 0;
        IndexPage page;
        std::vector<std::uint8_t> buffer(m_block.size());
        for (std::uint32_t block = firstChild; block != 0; ++depth) {
            if (block >= m_file.NextAvail())
                m_file.RecomputeNextAvail(); // the file may have grown meanwhile
            if (depth + 1 >= MaxDepth || block >= m_file.NextAvail())
                corrupted();
            m_file.ReadBlock(block, buffer.data());
            if (!page.decode(buffer.data(), m_format, block))
                corrupted();
            block = page.isLeaf() ? 0 : page.child(0);
        }
        m_leftmostDepth = root.isLeaf() ? 0 : depth;
        m_leftmostFirstChild = firstChild;
        m_leftmostRoot = root.block;
    }
    if (m_depth != m_leftmostDepth)
        corrupted();
}

void IndexTag::descendLeftmost(int depth)
{
    while (!m_path[std::size_t(depth)].isLeaf()) {
        IndexPage& page = m_path[std::size_t(depth)];
        page.current = 0;
        loadPage(depth + 1, page.child(0));
        ++depth;
    }
    m_path[std::size_t(depth)].current = 0;
    m_depth = depth;
}

void IndexTag::descendRightmost(int depth)
{
    while (!m_path[std::size_t(depth)].isLeaf()) {
        IndexPage& page = m_path[std::size_t(depth)];
        page.current = page.entries() - 1;
        loadPage(depth + 1, page.child(page.current));
        ++depth;
    }
    IndexPage& leaf = m_path[std::size_t(depth)];
    leaf.current = leaf.entries() - 1;
    m_depth = depth;
}

// Moves to the next key through the cached path, loading pages as needed;
// false (position unchanged) at the end.
// A walk in one direction loads each leaf once at most: more leaf loads
// than the file has blocks means pages reached several times (a damaged
// tree whose walk would never end).
void IndexTag::countLeafLoad(int direction)
{
    if (direction != m_walkDirection) {
        m_walkDirection = direction;
        m_leafLoads = 0;
    }
    if (++m_leafLoads > std::int64_t(m_file.NextAvail()) + 1)
        corrupted();
}

// Moves to the next key through the cached path, loading pages as needed
// and passing over empty leaves; false at the end.
bool IndexTag::stepNext()
{
    IndexPage& leaf = m_path[std::size_t(m_depth)];
    if (leaf.current + 1 < leaf.entries()) {
        ++leaf.current;
        return true;
    }
    while (true) {
        int d = m_depth - 1;
        while (d >= 0 && m_path[std::size_t(d)].current + 1 >= m_path[std::size_t(d)].entries())
            --d;
        if (d < 0)
            return false;
        ++m_path[std::size_t(d)].current;
        countLeafLoad(1);
        loadPage(d + 1, m_path[std::size_t(d)].child(m_path[std::size_t(d)].current), +1);
        descendLeftmost(d + 1);
        if (m_path[std::size_t(m_depth)].entries() > 0)
            return true;
    }
}

bool IndexTag::stepPrevious()
{
    IndexPage& leaf = m_path[std::size_t(m_depth)];
    if (leaf.current > 0) {
        leaf.current = std::min(leaf.current, leaf.entries()) - 1;
        return true;
    }
    while (true) {
        int d = m_depth - 1;
        while (d >= 0 && m_path[std::size_t(d)].current == 0)
            --d;
        if (d < 0)
            return false;
        --m_path[std::size_t(d)].current;
        countLeafLoad(-1);
        loadPage(d + 1, m_path[std::size_t(d)].child(m_path[std::size_t(d)].current), -1);
        descendRightmost(d + 1);
        if (m_path[std::size_t(m_depth)].entries() > 0)
            return true;
    }
}

std::uint32_t IndexTag::RecnoAhead(int ahead) const
{
    if (m_depth < 0 || m_eof || m_bof)
        return 0;
    const IndexPage& leaf = m_path[std::size_t(m_depth)];
    const int i = leaf.current + ahead;
    return i >= 0 && i < leaf.entries() ? leaf.recno(i) : 0;
}

std::uint32_t IndexTag::positionRecno()
{
    if (m_depth < 0 || m_eof || m_bof)
        return 0;
    const IndexPage& leaf = m_path[std::size_t(m_depth)];
    if (leaf.current < 0 || leaf.current >= leaf.entries())
        return 0;
    const std::uint32_t recno = leaf.recno(leaf.current);
    if (recno == 0)
        corrupted(); // a leaf entry names no record
    return recno;
}

// A key above the high end sets TagEOF, below the low end TagBOF.
bool IndexTag::checkRange()
{
    if (!m_range || m_depth < 0)
        return true;
    const IndexPage& leaf = m_path[std::size_t(m_depth)];
    if (leaf.current < 0 || leaf.current >= leaf.entries())
        return true;
    // A key that the low end begins is never below it.
    const int partial = m_range->partial ? 0 : -1;
    if (m_range->high) {
        const int c = compare(*m_range->high, leaf, leaf.current, m_range->partial ? 0 : -1);
        if (c < 0 || (c == 0 && !m_range->highInclusive)) {
            m_eof = true;
            return false;
        }
    }
    if (m_range->low) {
        const int c = compare(*m_range->low, leaf, leaf.current, partial);
        if (c > 0 || (c == 0 && !m_range->lowInclusive)) {
            m_bof = true;
            return false;
        }
    }
    return true;
}

std::uint32_t IndexTag::KeyFind(const SearchKey& s, bool exact)
{
    openTree();
    const int result = seekKey(s, 0, Marker::None, exact ? -1 : 0);
    if (result == 0) {
        if (!checkRange())
            return 0;
        return positionRecno();
    }
    return 0;
}

std::uint32_t IndexTag::KeyRead(std::int32_t code)
{
    switch (code) {
    case -3: // top
        openTree();
        if (m_range && m_range->low) {
            if (seekKey(*m_range->low, 0, Marker::None, 0) == 1)
                return 0;
            if (!m_range->lowInclusive) {
                while (compare(*m_range->low, m_path[std::size_t(m_depth)], m_path[std::size_t(m_depth)].current,
                               m_range->partial ? 0 : -1) == 0) {
                    if (!stepNext()) {
                        m_eof = true;
                        return 0;
                    }
                }
            }
        } else {
            descendLeftmost(0);
            if (m_path[std::size_t(m_depth)].entries() == 0 && !stepNext()) {
                m_eof = m_bof = true;
                return 0;
            }
        }
        break;
    case -4: // bottom
        openTree();
        if (m_range && m_range->high) {
            const int result = seekKey(*m_range->high, 0, m_range->highInclusive ? Marker::AfterEqual : Marker::None,
                                       m_range->partial ? 0 : -1);
            if (result == 1) {
                // Every key is below the high end: the last one, past empty
                // leaves at the right end of a damaged tree.
                m_eof = false;
                descendRightmost(0);
                if (m_path[std::size_t(m_depth)].entries() == 0 && !stepPrevious()) {
                    m_eof = m_bof = true;
                    return 0;
                }
            } else if (!stepPrevious()) {
                m_bof = true;
                return 0;
            }
        } else {
            descendRightmost(0);
            if (m_path[std::size_t(m_depth)].entries() == 0 && !stepPrevious()) {
                m_eof = m_bof = true;
                return 0;
            }
        }
        break;
    case -1: // next
        if (m_depth < 0)
            return KeyRead(-3);
        if (m_eof)
            return 0;
        if (m_bof) {
            m_bof = false;
            if (m_path[std::size_t(m_depth)].current >= 0 && positionRecno() != 0 && checkRange())
                return positionRecno();
        }
        if (!stepNext()) {
            m_eof = true;
            return 0;
        }
        break;
    case -2: // previous
        if (m_depth < 0)
            return KeyRead(-4);
        if (m_bof)
            return 0;
        if (m_eof) {
            m_eof = false;
            if (m_path[std::size_t(m_depth)].current >= m_path[std::size_t(m_depth)].entries()) {
                if (!stepPrevious()) {
                    m_bof = true;
                    return 0;
                }
                break;
            }
        }
        if (!stepPrevious()) {
            m_bof = true;
            return 0;
        }
        break;
    case -5: // current
        break;
    default:
        return 0;
    }
    if (!checkRange())
        return 0;
    return positionRecno();
}

void IndexTag::storedFromValue(const KeyValue& value, std::vector<std::uint8_t>& out) const
{
    storeKey(value, m_format.keyType, m_format.keyLength, out);
}

void IndexTag::currentRecordKey(std::vector<std::uint8_t>& out)
{
    m_key->evaluate(m_value);
    storedFromValue(m_value, out);
}

bool IndexTag::KeySync(std::uint32_t recno)
{
    if (m_onWrittenEntry && m_depth >= 0 && positionRecno() == recno) {
        m_onWrittenEntry = false;
        return true;
    }
    std::vector<std::uint8_t> key;
    currentRecordKey(key);
    openTree();
    const int result = seekKey(fromStored(key.data()), recno, Marker::None, -1);
    if (result == 0)
        return true;
    // No such entry: stand at the top.
    openTree();
    descendLeftmost(0);
    return false;
}

void IndexTag::SetRange(const KeyRange& range)
{
    m_range = range;
}

void IndexTag::ClearRange()
{
    m_range.reset();
}

// Inserts a key after every equal key (a unique index keeps the first
// record of each key: 0 when not inserted). The tree must be open.
std::uint32_t IndexTag::addKey(const std::vector<std::uint8_t>& key, std::uint32_t recno)
{
    const SearchKey s = fromStored(key.data());
    if (m_unique) {
        if (seekKey(s, 0, Marker::None, -1) == 0)
            return 0;
        openTree();
    }
    const int result = seekKey(s, 0, Marker::AfterEqual, -1);
    checkLeafDepth();
    IndexPage& leaf = m_path[std::size_t(m_depth)];
    const int at = result == 1 ? leaf.entries() : leaf.current;
    leaf.insert(at, key.data(), 0, recno);
    leaf.current = at;
    m_eof = false;
    const bool split = leaf.entries() > m_format.maxKeys;
    closeTree();
    // Without a split the path still leads to the new entry: a resync on
    // this record can stand there without another descent.
    m_onWrittenEntry = !split;
    return recno;
}

// Finds the entry of a record: by its key first, else by scanning every
// leaf (this repairs an index whose key for the record went stale). The
// scan passes over an entry of the record under `except`, the key it has
// just been given.
bool IndexTag::findEntry(const std::vector<std::uint8_t>& key, std::uint32_t recno,
                         const std::vector<std::uint8_t>* except)
{
    openTree();
    if (seekKey(fromStored(key.data()), recno, Marker::None, -1) == 0)
        return true;
    openTree();
    descendLeftmost(0);
    if (m_path[std::size_t(m_depth)].entries() == 0)
        return false;
    do {
        const IndexPage& leaf = m_path[std::size_t(m_depth)];
        if (leaf.recno(leaf.current) == recno
            && !(except && std::memcmp(leaf.key(leaf.current), except->data(), except->size()) == 0))
            return true;
    } while (stepNext());
    return false;
}

void IndexTag::KeyForget(std::uint32_t recno)
{
    std::vector<std::uint8_t> key;
    try {
        currentRecordKey(key);
    } catch (const EDbfError&) {
        return; // bytes no whole record was written from: no key was added for them
    }
    openTree();
    if (seekKey(fromStored(key.data()), recno, Marker::None, -1) == 0)
        removeCurrent();
}

void IndexTag::SortEntries(std::vector<std::uint8_t>& entries) const
{
    const std::size_t kl = std::size_t(m_format.keyLength);
    const std::size_t size = EntrySize();
    const std::size_t count = entries.size() / size;
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i)
        order[i] = i;
    auto at = [&](std::uint32_t i) { return entries.data() + std::size_t(i) * size; };
    auto recnoAt = [&](std::uint32_t i) {
        std::uint32_t r;
        std::memcpy(&r, at(i) + kl, 4);
        return r;
    };
    if (m_format.keyType == KeyType::Character) {
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (const int c = std::memcmp(at(a), at(b), kl); c != 0)
                return c < 0;
            return recnoAt(a) < recnoAt(b);
        });
    } else {
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            double x, y;
            std::memcpy(&x, at(a), 8);
            std::memcpy(&y, at(b), 8);
            if (x != y)
                return x < y;
            return recnoAt(a) < recnoAt(b);
        });
    }
    std::vector<std::uint8_t> sorted(entries.size());
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(sorted.data() + i * size, at(order[i]), size);
    entries.swap(sorted);
}

void IndexTag::InsertEntries(const std::vector<std::uint8_t>& entries, std::size_t& inserted)
{
    const std::size_t kl = std::size_t(m_format.keyLength);
    const std::size_t size = EntrySize();
    std::vector<std::uint8_t> key(kl);
    for (inserted = 0; inserted < entries.size() / size;) {
        const std::uint8_t* entry = entries.data() + inserted * size;
        std::memcpy(key.data(), entry, kl);
        std::uint32_t recno;
        std::memcpy(&recno, entry + kl, 4);
        openTree();
        addKey(key, recno);
        ++inserted;
    }
}

void IndexTag::RemoveEntries(const std::vector<std::uint8_t>& entries, std::size_t count)
{
    const std::size_t kl = std::size_t(m_format.keyLength);
    const std::size_t size = EntrySize();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + i * size;
        std::uint32_t recno;
        std::memcpy(&recno, entry + kl, 4);
        openTree();
        if (seekKey(fromStored(entry), recno, Marker::None, -1) == 0)
            removeCurrent();
    }
}

void IndexTag::propagateLastKey(int depth)
{
    while (depth > 0) {
        IndexPage& page = m_path[std::size_t(depth)];
        IndexPage& parent = m_path[std::size_t(depth - 1)];
        if (page.entries() == 0)
            return;
        parent.setKey(parent.current, page.key(page.entries() - 1));
        if (parent.current != parent.entries() - 1)
            return;
        --depth;
    }
}

// Removes entry `index` of the page at `depth`. An emptied page leaves its
// parent (its block stays unused); a page whose last entry went gives its
// new last key to its parent.
void IndexTag::removeAt(int depth, int index)
{
    IndexPage& page = m_path[std::size_t(depth)];
    const bool wasLast = index == page.entries() - 1;
    page.erase(index);
    if (depth == 0) {
        if (!page.isLeaf() && page.entries() == 0)
            page.setLeaf(true);
        return;
    }
    if (page.entries() == 0) {
        page.changed = false; // an orphan block: never written again
        removeAt(depth - 1, m_path[std::size_t(depth - 1)].current);
        return;
    }
    if (wasLast)
        propagateLastKey(depth);
}

void IndexTag::removeCurrent()
{
    checkLeafDepth();
    removeAt(m_depth, m_path[std::size_t(m_depth)].current);
    // The path below an emptied node is gone; write from the deepest page
    // still in the tree.
    int d = m_depth;
    while (d > 0 && m_path[std::size_t(d)].entries() == 0)
        --d;
    m_depth = d;
    closeTree();
}

void IndexTag::KeyUpdate(std::uint32_t recno, bool appended)
{
    DbfTableFile& table = m_file.table();
    std::vector<std::uint8_t> newKey;
    currentRecordKey(newKey);
    if (appended) {
        openTree();
        addKey(newKey, recno);
        return;
    }
    // The old key from the before-image of the record.
    std::vector<std::uint8_t> oldKey;
    std::uint8_t* const current = table.CurRecord();
    table.SetCurRecord(const_cast<std::uint8_t*>(table.OrigRec()));
    try {
        currentRecordKey(oldKey);
    } catch (...) {
        table.SetCurRecord(current);
        throw;
    }
    table.SetCurRecord(current);

    if (newKey == oldKey) {
        if (!findEntry(oldKey, recno)) {
            openTree();
            addKey(newKey, recno);
        }
        return;
    }
    // The new key goes in before the old one goes out: a process dying in
    // between leaves the record under both keys, never under none.
    openTree();
    addKey(newKey, recno);
    if (findEntry(oldKey, recno, &newKey))
        removeCurrent();
}

std::vector<std::string> IndexTag::Verify(std::size_t limit)
{
    std::vector<std::string> faults;
    std::size_t more = 0;
    auto fault = [&](std::string text) {
        if (faults.size() < limit)
            faults.push_back(std::move(text));
        else
            ++more;
    };
    DbfTableFile& table = m_file.table();
    table.HdrRead();
    const std::int32_t records = table.NumRecs();
    m_file.RecomputeNextAvail();
    std::vector<std::uint8_t> seen(std::size_t(records) + 1, 0);
    std::vector<bool> visited(m_file.NextAvail(), false);
    std::vector<std::uint8_t> previous; // last leaf key so far
    int leafDepth = -1;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> saved(table.CurRecord(), table.CurRecord() + table.RecLen());
    // The key of a record an unfinished append left past the count: its
    // entry is not a fault, the next append takes it out.
    std::vector<std::uint8_t> unfinishedKey;
    if (std::vector<std::uint8_t> bytes; table.ReadUnfinishedAppend(bytes)) {
        std::copy(bytes.begin(), bytes.begin() + table.RecLen(), table.CurRecord());
        try {
            currentRecordKey(unfinishedKey);
        } catch (const EDbfError&) {
            unfinishedKey.clear(); // bytes no whole record was written from
        }
    }
    auto keyLess = [&](const std::uint8_t* a, const std::uint8_t* b) {
        if (m_format.keyType == KeyType::Character)
            return std::memcmp(a, b, std::size_t(m_format.keyLength)) < 0;
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x < y;
    };

    // Depth-first walk; returns the subtree's last key (empty when none).
    std::function<std::vector<std::uint8_t>(std::uint32_t, int)> walk = [&](std::uint32_t block, int depth) {
        std::vector<std::uint8_t> last;
        if (block == 0 || block >= visited.size()) {
            fault(formatMessage("block %d lies outside the file", {static_cast<long long>(block)}));
            return last;
        }
        if (visited[block]) {
            fault(formatMessage("block %d is reached twice", {static_cast<long long>(block)}));
            return last;
        }
        visited[block] = true;
        IndexPage page;
        m_file.ReadBlock(block, m_block.data());
        if (depth >= MaxDepth || !page.decode(m_block.data(), m_format, block)) {
            fault(formatMessage("block %d is not a well-formed page", {static_cast<long long>(block)}));
            return last;
        }
        if (page.isLeaf()) {
            // Empty leaves too: a write would fill one at its wrong depth.
            if (leafDepth >= 0 && depth != leafDepth)
                fault(formatMessage("leaf block %d is not at the depth of the other leaves", {static_cast<long long>(block)}));
            if (leafDepth < 0)
                leafDepth = depth;
            for (int i = 0; i < page.entries(); ++i) {
                const std::uint8_t* key = page.key(i);
                const std::uint32_t recno = page.recno(i);
                if (!previous.empty() && keyLess(key, previous.data()))
                    fault(formatMessage("the key of record %d in block %d is out of order",
                                        {static_cast<long long>(recno), static_cast<long long>(block)}));
                previous.assign(key, key + m_format.keyLength);
                if (recno == std::uint32_t(records) + 1 && !unfinishedKey.empty()
                    && std::memcmp(unfinishedKey.data(), key, std::size_t(m_format.keyLength)) == 0)
                    continue;
                if (recno < 1 || recno > std::uint32_t(records)) {
                    fault(formatMessage("block %d holds record number %d, outside the table",
                                        {static_cast<long long>(block), static_cast<long long>(recno)}));
                    continue;
                }
                if (seen[recno]++ == 1)
                    fault(formatMessage("record %d has more than one entry", {static_cast<long long>(recno)}));
                table.DbfTableFile::GetRec(std::int32_t(recno));
                currentRecordKey(expected);
                if (std::memcmp(expected.data(), key, std::size_t(m_format.keyLength)) != 0)
                    fault(formatMessage("the entry of record %d does not hold the key of its record",
                                        {static_cast<long long>(recno)}));
            }
            if (page.entries() > 0)
                last.assign(page.key(page.entries() - 1), page.key(page.entries() - 1) + m_format.keyLength);
            return last;
        }
        for (int i = 0; i < page.entries(); ++i) {
            last = walk(page.child(i), depth + 1);
            // The separator bounds every key under it, empty leaves or not:
            // the last leaf key met so far is the subtree's largest.
            if (i < page.entries() - 1 && !previous.empty() && keyLess(page.key(i), previous.data()))
                fault(formatMessage("the key of entry %d in block %d is below the keys under it",
                                    {i + 1, static_cast<long long>(block)}));
        }
        return last;
    };

    try {
        if (m_rootBlock == 0 || m_rootBlock >= visited.size())
            fault(formatMessage("the root block %d lies outside the file", {static_cast<long long>(m_rootBlock)}));
        else
            walk(m_rootBlock, 0);
    } catch (const EDbfError& e) {
        fault(e.what());
    }
    for (std::int32_t r = 1; r <= records; ++r) {
        if (seen[std::size_t(r)] != 0)
            continue;
        if (m_unique) {
            // A unique index holds the first record of each key only.
            continue;
        }
        fault(formatMessage("record %d has no entry", {r}));
    }
    std::copy(saved.begin(), saved.end(), table.CurRecord());
    if (more > 0)
        faults.push_back(formatMessage("and %d more faults", {static_cast<long long>(more)}));
    m_depth = -1;
    return faults;
}

void IndexTag::forEachEntry(const std::function<void(const std::uint8_t*, std::uint32_t)>& visit)
{
    openTree();
    descendLeftmost(0);
    if (m_path[std::size_t(m_depth)].entries() == 0)
        return;
    do {
        const IndexPage& leaf = m_path[std::size_t(m_depth)];
        visit(leaf.key(leaf.current), leaf.recno(leaf.current));
    } while (stepNext());
}

// ===========================================================================
// IndexFile

IndexFile::IndexFile(DbfTableFile& table, std::string_view fileName, std::string_view password)
    : IndexFile(table, fileName, password, false)
{
}

IndexFile::IndexFile(DbfTableFile& table, std::string_view fileName, std::string_view password, bool create)
    : DiskFile(withIndexExtension(table, fileName), create ? true : table.isReadWrite(),
               create ? false : table.isShared()),
      m_table(table), m_password(password)
{
    if (create) {
        ReWrite();
        return;
    }
    Reset();
    readHeader();
}

IndexFile::~IndexFile() = default;

std::string IndexFile::ShortName() const
{
    return fs::path(fileName()).filename().string();
}

void IndexFile::ReadBlock(std::uint32_t block, std::uint8_t* into)
{
    if (Read(into, BlockSize, std::int64_t(block) * BlockSize) < BlockSize) {
        const std::string tag = m_tag ? m_tag->TagName() : fs::path(fileName()).stem().string();
        throw EDbfError(formatMessage(IndexCorrupted, {fileName() + "->" + tag}));
    }
    scrambleBlock(into, m_password);
}

// Serves a walk's block from the run read before when it holds it, else
// reads a new run of `run` blocks from `block` on in the walk's direction.
// The run lives until the next search, write or lock: every search still
// reads the tree from the file.
void IndexFile::ReadBlockInWalk(std::uint32_t block, std::uint8_t* into, int direction, int run)
{
    if (block < m_walkFirst || block >= m_walkFirst + m_walkCount) {
        const std::uint32_t want = std::uint32_t(std::max(run, 1));
        std::uint32_t first = block;
        if (direction < 0)
            first = block >= want ? block - want + 1 : 1;
        // loadPage made sure that block < m_nextAvail
        const std::uint32_t last = direction < 0 ? block : std::min(block + want - 1, m_nextAvail - 1);
        m_walkBlocks.resize(std::size_t(last - first + 1) * BlockSize);
        const std::int64_t got = Read(m_walkBlocks.data(), std::int64_t(m_walkBlocks.size()), std::int64_t(first) * BlockSize);
        m_walkFirst = first;
        m_walkCount = std::uint32_t(std::max<std::int64_t>(got, 0) / BlockSize);
        if (block >= m_walkFirst + m_walkCount) {
            DropWalkBlocks();
            ReadBlock(block, into); // reports the short read as ReadBlock does
            return;
        }
    }
    std::memcpy(into, m_walkBlocks.data() + std::size_t(block - m_walkFirst) * BlockSize, BlockSize);
    scrambleBlock(into, m_password);
}

void IndexFile::WriteBlock(std::uint32_t block, const std::uint8_t* from)
{
    DropWalkBlocks();
    if (m_password.empty()) {
        Write(from, BlockSize, std::int64_t(block) * BlockSize);
        return;
    }
    std::uint8_t scrambled[BlockSize];
    std::memcpy(scrambled, from, BlockSize);
    scrambleBlock(scrambled, m_password);
    Write(scrambled, BlockSize, std::int64_t(block) * BlockSize);
}

void IndexFile::RecomputeNextAvail()
{
    m_nextAvail = std::uint32_t(std::max<std::int64_t>(1, FileSize() / BlockSize));
}

// Reads block 0: the root, the layout values as they stand (the key type
// comes from the expression's result, not from the header), the unique flag
// and the expression.
void IndexFile::readHeader()
{
    const std::string tagName = fs::path(fileName()).stem().string();
    auto bad = [&] { return EDbfError(formatMessage(IndexCorrupted, {fileName() + "->" + tagName})); };
    std::uint8_t header[BlockSize];
    if (FileSize() < BlockSize)
        throw bad();
    ReadBlock(0, header);
    const std::uint32_t root = getU32(header);
    const int keyLength = getU16(header + 12);
    const int maxKeys = getU16(header + 14);
    const int entryLength = getU16(header + 18);
    const bool unique = (header[23] & 1) != 0;
    // A page must hold two entries at least for the tree to branch.
    if (keyLength < 1 || keyLength > MaxExpressionLength || entryLength < keyLength + 8
        || entryLength > BlockSize - PageFormat::EntryStart || maxKeys < 2
        || PageFormat::EntryStart + maxKeys * entryLength > BlockSize)
        throw bad();
    const auto* exprStart = reinterpret_cast<const char*>(header + 24);
    const std::string expression(exprStart, strnlen(exprStart, MaxExpressionLength));
    RecomputeNextAvail();

    if (m_tag) { // re-reading the root of an open tag
        m_tag->m_rootBlock = root;
        return;
    }
    auto key = compileKey(m_table, expression);
    PageFormat format;
    format.keyType = key->type();
    format.keyLength = keyLength;
    format.entryLength = entryLength;
    format.maxKeys = maxKeys;
    if (format.keyType != KeyType::Character && keyLength < 8)
        throw bad();
    m_tag = std::make_unique<IndexTag>(*this, std::move(key), root, format, unique);
    m_tag->m_storedExpression = expression;
}

void IndexFile::writeHeader(std::uint32_t rootBlock, const PageFormat& format, bool unique, std::string_view expression)
{
    std::uint8_t header[BlockSize] = {};
    putU32(header, rootBlock);
    putU32(header + 4, m_nextAvail);
    putU16(header + 12, std::uint32_t(format.keyLength));
    putU16(header + 14, std::uint32_t(format.maxKeys));
    putU16(header + 16, format.keyType == KeyType::Character ? 0 : 1);
    putU16(header + 18, std::uint32_t(format.entryLength));
    header[23] = unique ? 1 : 0;
    std::memcpy(header + 24, expression.data(), std::min<std::size_t>(expression.size(), MaxExpressionLength - 1));
    WriteBlock(0, header);
}

bool IndexFile::LockForWrite()
{
    DropWalkBlocks();
    if (!m_table.isShared() || !isShared()) {
        m_nextAvailStale = true;
        return true;
    }
    std::int64_t offset = 0x7FFFFFFE, length = 1;
    if (m_lockProtocol == int(1)) { // DB4Lock
        offset = 0xEFFFFFFE;
        length = 2;
    } else if (m_lockProtocol == 2) { // ClipLock
        offset = 1000000000;
    }
    const int attempts = std::max(1, dfAccessMiliSeconds / std::max<int>(1, dfAccessMSecDelay));
    for (int i = 0; i < attempts; ++i) {
        if (LockRecord(offset, length)) {
            m_lockedForWrite = true;
            // Pages appended by other users are not to be overwritten.
            m_nextAvailStale = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(dfAccessMSecDelay));
    }
    return false;
}

void IndexFile::UnlockForWrite()
{
    if (m_lockedForWrite) {
        UnLock();
        m_lockedForWrite = lockCount() > 0;
    }
}

// The keys of one index being built: key bytes then the record number,
// one slot per record kept, in physical order.
struct IndexFile::KeyRun {
    KeySource* key = nullptr;
    PageFormat format;
    ExpressionHandler* condition = nullptr;
    std::vector<std::uint8_t> keys;
    std::size_t kept = 0;

    std::size_t stride() const { return std::size_t(format.keyLength) + 4; }
};

// Every record's key for each run, deleted records included, in physical
// order (those a run's condition refuses left out), from one read of the
// table.
void IndexFile::collect(DbfTableFile& table, const std::vector<KeyRun*>& runs)
{
    table.HdrRead(); // records other users appended belong in the index too
    const std::int32_t total = table.NumRecs();
    for (KeyRun* run : runs) {
        run->keys.assign(std::size_t(total) * run->stride(), 0);
        run->kept = 0;
    }
    KeyValue value;
    std::vector<std::uint8_t> stored;
    const DbfFileState state = table.FileState();
    table.SetFileState(DbfFileState::dbIndex);
    table.StatusUpdate(status::Index, total, 0);
    try {
        for (std::int32_t n = 1; n <= total; ++n) {
            table.DbfTableFile::GetRec(n);
            for (KeyRun* run : runs) {
                if (run->condition) {
                    const ExpressionValue& accepted = run->condition->Evaluate();
                    if (accepted.type != ResultType::rtBoolean)
                        throw EDbfExpressionError(formatMessage(exprmsg::ValueRequired, {"boolean"}));
                    if (!accepted.logical)
                        continue;
                }
                run->key->evaluate(value);
                const std::size_t kl = std::size_t(run->format.keyLength);
                if (run->format.keyType == KeyType::Character && int(value.text.size()) + 1 > MaxSortKey)
                    throw EDbfError(formatMessage(SortKeyLength, {MaxSortKey, int(value.text.size()) + 1}));
                storeKey(value, run->format.keyType, run->format.keyLength, stored);
                std::uint8_t* slot = run->keys.data() + run->kept++ * run->stride();
                std::memcpy(slot, stored.data(), kl);
                std::memcpy(slot + kl, &n, 4);
            }
            if (n % 65536 == 0)
                table.StatusUpdate(status::Step, n, 0);
        }
    } catch (...) {
        table.SetFileState(state);
        table.StatusUpdate(status::End, 0, 0);
        throw;
    }
    table.SetFileState(state);
    for (KeyRun* run : runs)
        run->keys.resize(run->kept * run->stride());
}

// Sorted keys with their record numbers, filled into pages bottom-up: a
// page that already holds MaxKeys entries is written to the next free block
// before the next entry comes, and its last key goes one level up. At the
// end each level's last page is written and the top one is the root.
void IndexFile::writeSorted(IndexFile& file, KeyRun& run, bool unique, std::uint32_t firstBlock,
                            std::uint32_t& rootBlock)
{
    const PageFormat& format = run.format;
    const std::size_t kl = std::size_t(format.keyLength);
    const std::size_t stride = run.stride();
    const std::vector<std::uint8_t>& keys = run.keys;
    const std::size_t kept = run.kept;

    // 1. Ascending keys, equal keys by record number.
    std::vector<std::uint32_t> order(kept);
    auto keyAt = [&](std::uint32_t i) { return keys.data() + std::size_t(i) * stride; };
    if (format.keyType == KeyType::Character) {
        // Sort on the first 16 key bytes held in the items (big-endian
        // words); ties fall back to the rest of the key, then to the record
        // number (the original position).
        struct Item {
            std::uint64_t high;
            std::uint64_t low;
            std::uint32_t index;
        };
        std::vector<Item> items(order.size());
        for (std::uint32_t i = 0; i < items.size(); ++i) {
            std::uint64_t words[2] = {0, 0};
            const std::uint8_t* k = keyAt(i);
            for (std::size_t b = 0; b < 16; ++b)
                words[b / 8] = (words[b / 8] << 8) | (b < kl ? k[b] : 0);
            items[i] = {words[0], words[1], i};
        }
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low != b.low)
                return a.low < b.low;
            if (kl > 16)
                if (const int c = std::memcmp(keyAt(a.index) + 16, keyAt(b.index) + 16, kl - 16); c != 0)
                    return c < 0;
            return a.index < b.index;
        });
        for (std::size_t i = 0; i < items.size(); ++i)
            order[i] = items[i].index;
    } else {
        struct Item {
            double number;
            std::uint32_t index;
        };
        std::vector<Item> items(order.size());
        for (std::uint32_t i = 0; i < items.size(); ++i) {
            double d;
            std::memcpy(&d, keyAt(i), 8);
            items[i] = {d, i};
        }
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.number < b.number || (a.number == b.number && a.index < b.index);
        });
        for (std::size_t i = 0; i < items.size(); ++i)
            order[i] = items[i].index;
    }

    // 2. Pages bottom-up; blocks written in batches.
    std::uint32_t next = firstBlock;
    std::vector<std::uint8_t> batch;
    std::uint32_t batchFirst = firstBlock;
    batch.reserve(BuildBatchBlocks * BlockSize);
    auto flushBatch = [&] {
        if (batch.empty())
            return;
        if (!file.m_password.empty())
            for (std::size_t off = 0; off < batch.size(); off += BlockSize)
                scrambleBlock(batch.data() + off, file.m_password);
        file.Write(batch.data(), std::int64_t(batch.size()), std::int64_t(batchFirst) * BlockSize);
        batch.clear();
    };
    auto writePage = [&](const IndexPage& page) -> std::uint32_t {
        const std::uint32_t block = next++;
        if (batch.size() / BlockSize >= BuildBatchBlocks || batchFirst + batch.size() / BlockSize != block) {
            flushBatch();
            batchFirst = block;
        }
        batch.resize(batch.size() + BlockSize);
        page.encode(batch.data() + batch.size() - BlockSize, format);
        return block;
    };

    std::vector<IndexPage> levels(1);
    levels[0].clear(0, true, format);
    // Adds an entry to a level, writing the level's full page first.
    std::function<void(std::size_t, const std::uint8_t*, std::uint32_t, std::uint32_t)> add =
        [&](std::size_t level, const std::uint8_t* k, std::uint32_t child, std::uint32_t recno) {
            if (levels[level].entries() >= format.maxKeys) {
                IndexPage& full = levels[level];
                const std::uint32_t block = writePage(full);
                std::vector<std::uint8_t> last(full.key(full.entries() - 1), full.key(full.entries() - 1) + kl);
                const bool leaf = full.isLeaf();
                full.clear(0, leaf, format);
                if (level + 1 == levels.size()) {
                    levels.emplace_back();
                    levels.back().clear(0, false, format);
                }
                add(level + 1, last.data(), block, 0);
            }
            levels[level].insert(levels[level].entries(), k, child, recno);
        };

    const std::uint8_t* previous = nullptr;
    for (std::uint32_t index : order) {
        const std::uint8_t* k = keyAt(index);
        if (unique && previous && std::memcmp(previous, k, kl) == 0)
            continue;
        previous = k;
        std::uint32_t recno;
        std::memcpy(&recno, k + kl, 4);
        add(0, k, 0, recno);
    }
    for (std::size_t level = 0; level < levels.size(); ++level) {
        IndexPage& page = levels[level];
        const std::uint32_t block = writePage(page);
        if (level + 1 == levels.size()) {
            rootBlock = block;
            break;
        }
        if (page.entries() > 0)
            add(level + 1, page.key(page.entries() - 1), block, 0);
    }
    flushBatch();
    file.m_nextAvail = next;
}

void IndexFile::fill(IndexFile& file, DbfTableFile& table, KeySource& key, const PageFormat& format, bool unique,
                     std::uint32_t firstBlock, std::uint32_t& rootBlock, ExpressionHandler* condition)
{
    KeyRun run;
    run.key = &key;
    run.format = format;
    run.condition = condition;
    collect(table, {&run});
    writeSorted(file, run, unique, firstBlock, rootBlock);
    table.StatusUpdate(status::End, 0, 0);
}

// A new file of the build: the key type and length from the current record
// buffer, the header text without surrounding blanks.
struct IndexFile::NewIndex {
    std::unique_ptr<IndexFile> file;
    std::unique_ptr<KeySource> key;
    std::unique_ptr<ExpressionHandler> condition;
    std::string text;
    bool unique = false;
    KeyRun run;
};

IndexFile::NewIndex IndexFile::prepare(DbfTableFile& table, const IndexSpec& spec, std::string_view password)
{
    NewIndex made;
    made.file.reset(new IndexFile(table, spec.fileName, password, true));
    made.key = compileKey(table, spec.expression);
    KeyValue probe;
    made.key->evaluate(probe);
    const int keyLength =
        made.key->type() == KeyType::Character ? std::max<int>(1, int(probe.text.size())) : 8;
    if (made.key->type() == KeyType::Character && keyLength + 1 > MaxSortKey)
        throw EDbfError(formatMessage(SortKeyLength, {MaxSortKey, keyLength + 1}));
    made.run.key = made.key.get();
    made.run.format = formatFor(made.key->type(), keyLength);
    made.text = std::string(spec.expression);
    made.text.erase(0, made.text.find_first_not_of(' '));
    made.text.erase(made.text.find_last_not_of(' ') + 1);
    made.unique = spec.unique;
    if (spec.condition.find_first_not_of(' ') != std::string_view::npos)
        made.condition = std::make_unique<ExpressionHandler>(&table, false, std::string_view{}, spec.condition);
    made.run.condition = made.condition.get();
    return made;
}

void IndexFile::finish(NewIndex& made)
{
    std::uint32_t root = 1;
    writeSorted(*made.file, made.run, made.unique, 1, root);
    made.file->writeHeader(root, made.run.format, made.unique, made.text);
    made.file->Flush();
}

void IndexFile::Build(DbfTableFile& table, std::string_view fileName, std::string_view expression, bool unique,
                      std::string_view password, std::string_view condition)
{
    BuildSeveral(table, {IndexSpec{std::string(fileName), std::string(expression), unique, std::string(condition)}},
                 password);
}

// Each file is created and its key fixed in the order given, so that a
// file that cannot be made fails before any record is read, as a build of
// that file alone would. The keys are then sorted and written file by file,
// each file's keys let go once it is written.
void IndexFile::BuildSeveral(DbfTableFile& table, const std::vector<IndexSpec>& specs, std::string_view password)
{
    std::vector<std::uint8_t> saved(table.CurRecord(), table.CurRecord() + table.RecLen());
    std::vector<NewIndex> made;
    made.reserve(specs.size());
    for (const IndexSpec& spec : specs)
        made.push_back(prepare(table, spec, password));
    std::vector<KeyRun*> runs;
    for (NewIndex& m : made)
        runs.push_back(&m.run);
    collect(table, runs);
    try {
        for (NewIndex& m : made) {
            finish(m);
            m.run.keys = {};
            m.file.reset();
        }
    } catch (...) {
        table.StatusUpdate(status::End, 0, 0);
        throw;
    }
    table.StatusUpdate(status::End, 0, 0);
    std::copy(saved.begin(), saved.end(), table.CurRecord());
}

void IndexFile::Rebuild()
{
    IndexTag& tag = *m_tag;
    // Another user's handle on a shared index would go on from the root it
    // read at opening, a block the rebuilt tree uses for something else:
    // a rebuild needs the index to itself.
    if (isShared())
        throw EDbfError(formatMessage(msg::RequiresFullAccess, {"ReIndex", fileName()}));
    Truncate(2 * BlockSize);
    std::uint32_t root = 1;
    std::vector<std::uint8_t> saved(m_table.CurRecord(), m_table.CurRecord() + m_table.RecLen());
    fill(*this, m_table, tag.keySource(), tag.m_format, tag.m_unique, 1, root);
    std::copy(saved.begin(), saved.end(), m_table.CurRecord());
    tag.m_rootBlock = root;
    writeHeader(root, tag.m_format, tag.m_unique, tag.m_storedExpression);
    tag.m_depth = -1;
}

void IndexFile::FillFromEntries(std::vector<std::uint8_t> entries)
{
    IndexTag& tag = *m_tag;
    KeyRun run;
    run.format = tag.m_format;
    run.keys = std::move(entries);
    run.kept = run.keys.size() / run.stride();
    std::uint32_t root = 1;
    writeSorted(*this, run, tag.m_unique, 1, root);
    tag.m_rootBlock = root;
    writeHeader(root, tag.m_format, tag.m_unique, tag.m_storedExpression);
    tag.m_depth = -1;
}

void IndexFile::Rescramble(std::string_view newPassword)
{
    const std::uint32_t blocks = std::uint32_t(FileSize() / BlockSize);
    std::uint8_t block[BlockSize];
    for (std::uint32_t b = 0; b < blocks; ++b) {
        ReadBlock(b, block);
        scrambleBlock(block, newPassword);
        Write(block, BlockSize, std::int64_t(b) * BlockSize);
    }
    m_password = std::string(newPassword);
}

} // namespace korbal
