#pragma once

#include "storage/disk_file.h"
#include "storage/index_key.h"
#include "storage/index_page.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korbal {

class DbfTableFile;
class ExpressionHandler;

//! A key to search for, converted to the index's key type.
struct SearchKey {
    std::string bytes; //!< character keys, not trimmed
    double number = 0;
};

//! A range of keys of a tag (master/detail): either end may be absent.
struct KeyRange {
    std::optional<SearchKey> low;
    std::optional<SearchKey> high;
    bool partial = true; //!< a key of which the range key is a prefix is inside
    bool lowInclusive = true;
    bool highInclusive = true;
};

class IndexFile;

//! One index file to build: file name, key expression, whether only the
//! first record of each key is kept, and the condition a record must meet
//! (empty: every record).
struct IndexSpec {
    std::string fileName;
    std::string expression;
    bool unique = false;
    std::string condition;
};

//! The order of one NDX file: its key expression, the B-tree, the position
//! on the current key, and a range. Only the path from the root to the
//! current key is held in memory; the tree is re-read from the file at
//! every search, move to an end and key maintenance, so that changes made
//! by other users are seen.
class IndexTag {
public:
    static constexpr int MaxDepth = 32; //!< deeper trees are corrupted (a cycle)

    IndexTag(IndexFile& file, std::unique_ptr<KeySource> key, std::uint32_t rootBlock, const PageFormat& format,
             bool unique);

    const std::string& TagName() const { return m_tagName; }
    //! The key expression as rebuilt from its compiled form.
    std::string KeyExpr() const { return m_key->text(); }
    //! The key expression as the file stores it.
    const std::string& StoredExpression() const { return m_storedExpression; }
    KeyType keyType() const { return m_format.keyType; }
    const PageFormat& format() const { return m_format; }
    bool UniqueKey() const { return m_unique; }
    std::uint32_t RootBlock() const { return m_rootBlock; }
    bool TagBOF() const { return m_bof; }
    bool TagEOF() const { return m_eof; }
    KeySource& keySource() { return *m_key; }

    //! Searches the key text: the record number of the found key, 0 when
    //! none (then the position is on the first greater key, or past the end
    //! with TagEOF). Exact: the whole key must match; otherwise a key that
    //! begins with the text is found.
    std::uint32_t KeyFind(std::string_view text, bool exact) { return KeyFind(toSearchKey(text), exact); }
    std::uint32_t KeyFind(const SearchKey& key, bool exact);
    //! Moves: recno::Top, Bottom, Next, Previous, Current; the record number
    //! there, 0 at either end.
    std::uint32_t KeyRead(std::int32_t code);
    //! The record of the key `ahead` places from the current one in the
    //! loaded leaf (negative: before it); 0 past the leaf's ends. Reads
    //! nothing: a walk uses it to fetch records ahead of time.
    std::uint32_t RecnoAhead(int ahead) const;
    //! Makes the key of the table's current record (with its number) the
    //! current key; false when the index holds no such entry.
    bool KeySync(std::uint32_t recno);
    //! Brings the index up to date after the table wrote a record:
    //! `appended` for a new record, else an update whose old key comes
    //! from the table's before-image.
    void KeyUpdate(std::uint32_t recno, bool appended);
    //! Takes out the entry of `recno` under the key of the table's current
    //! buffer, when the index has it (the keys of an append that did not
    //! finish).
    void KeyForget(std::uint32_t recno);
    //! Entries as a run of appends gives them: per record the stored key
    //! then the record number (4 bytes, native order).
    std::size_t EntrySize() const { return std::size_t(m_format.keyLength) + 4; }
    //! Orders entries as the tree does: by key, equal keys by record number.
    void SortEntries(std::vector<std::uint8_t>& entries) const;
    //! Inserts sorted entries one after the other, each as the key of an
    //! appended record; `inserted` counts those in, also on failure.
    void InsertEntries(const std::vector<std::uint8_t>& entries, std::size_t& inserted);
    //! Takes out the first `count` of these entries (those the tree has).
    void RemoveEntries(const std::vector<std::uint8_t>& entries, std::size_t count);

    void SetRange(const KeyRange& range);
    void ClearRange();
    bool HasRange() const { return m_range.has_value(); }

    //! The key of the table's current record, as stored in a page.
    void currentRecordKey(std::vector<std::uint8_t>& out);
    //! Converts a text to this tag's key type (numbers and dates parsed).
    SearchKey toSearchKey(std::string_view text) const;
    //! Whether the key of the table's current record matches the text:
    //! equal, or (not exact) beginning with it.
    bool KeyMatches(std::string_view text, bool exact) { return KeyMatches(toSearchKey(text), exact); }
    bool KeyMatches(const SearchKey& key, bool exact);
    //! The key of the table's current record buffer as a search key.
    SearchKey CurrentRecordSearchKey();
    //! Faults of the tree against the table, in the order found (at most
    //! `limit`): pages that do not decode, blocks reached twice, leaves at
    //! different depths, keys out of order, node keys below their subtree,
    //! record numbers outside the table, records with no entry or several,
    //! and entries whose key is not the one the expression gives.
    std::vector<std::string> Verify(std::size_t limit = 50);
    //! Every entry in key order (for checks): key bytes and record number.
    void forEachEntry(const std::function<void(const std::uint8_t* key, std::uint32_t recno)>& visit);

private:
    friend class IndexFile;

    enum class Marker { None, AfterEqual };

    void openTree();
    void closeTree();
    void checkLeafDepth();
    //! Loads `block` as the page at `depth`; `walkDirection` is +1 or -1
    //! when a walk moves to the neighbouring leaf.
    void loadPage(int depth, std::uint32_t block, int walkDirection = 0);
    [[noreturn]] void corrupted() const;
    int compare(const SearchKey& s, const IndexPage& page, int i, int partial) const;
    int compareKey(const SearchKey& s, const std::uint8_t* key, int partial) const;
    int seekKey(const SearchKey& s, std::uint32_t recno, Marker marker, int partial);
    bool stepNext();
    bool stepPrevious();
    void countLeafLoad(int direction);
    void descendLeftmost(int depth);
    void descendRightmost(int depth);
    std::uint32_t positionRecno();
    bool checkRange();
    std::uint32_t addKey(const std::vector<std::uint8_t>& key, std::uint32_t recno);
    void removeCurrent();
    void removeAt(int depth, int index);
    void propagateLastKey(int depth);
    bool findEntry(const std::vector<std::uint8_t>& key, std::uint32_t recno,
                   const std::vector<std::uint8_t>* except = nullptr);
    SearchKey fromStored(const std::uint8_t* key) const;
    void storedFromValue(const KeyValue& value, std::vector<std::uint8_t>& out) const;

    IndexFile& m_file;
    std::unique_ptr<KeySource> m_key;
    std::string m_tagName;
    std::string m_storedExpression;
    std::uint32_t m_rootBlock;
    PageFormat m_format;
    bool m_unique;
    std::vector<IndexPage> m_path; //!< root first; m_depth + 1 pages valid
    int m_depth = -1;              //!< depth of the current leaf; -1 when no tree is loaded
    bool m_bof = false;
    bool m_eof = false;
    bool m_onWrittenEntry = false; //!< the path leads to the entry just added
    int m_walkDirection = 0;
    std::int64_t m_leafLoads = 0;  //!< leaves loaded walking in one direction
    std::optional<KeyRange> m_range;
    int m_leftmostDepth = -1;              //!< depth of the leftmost leaf, when known
    std::uint32_t m_leftmostFirstChild = 0; //!< the root's first child it was found under
    std::uint32_t m_leftmostRoot = 0;
    KeyValue m_value; //!< scratch for key evaluation
    std::vector<std::uint8_t> m_block;
};

//! One open NDX file of a table.
class IndexFile : public DiskFile {
public:
    static constexpr int MaxExpressionLength = 488;
    static constexpr int MaxSortKey = 240;

    //! Opens an existing index for `table` with the table's share and
    //! read/write modes and its password. `compile` turns the stored key
    //! expression into a key source (compileKey by default).
    IndexFile(DbfTableFile& table, std::string_view fileName, std::string_view password);
    ~IndexFile() override;

    //! Creates `fileName` anew and fills it with the keys of every record
    //! of `table` (deleted ones included), read in physical order.
    static void Build(DbfTableFile& table, std::string_view fileName, std::string_view expression, bool unique,
                      std::string_view password, std::string_view condition = {});
    //! Creates and fills several index files of `table` from one read of
    //! it: each file ends exactly as Build would write it alone. Only the
    //! keys are held (key bytes and a record number per record and file).
    static void BuildSeveral(DbfTableFile& table, const std::vector<IndexSpec>& specs, std::string_view password);

    //! Empties the file to a header and one empty root leaf, then fills it
    //! again from the table (the file must be held exclusively or under the
    //! full-file lock).
    void Rebuild();
    //! Writes the tree anew from block 1 out of entries (as IndexTag's
    //! InsertEntries takes them, in record order), as a build would write it
    //! for a table of those records; blocks past the new tree stay unused.
    void FillFromEntries(std::vector<std::uint8_t> entries);

    IndexTag& Tag() { return *m_tag; }
    //! The file name without folder ("NOM.NDX").
    std::string ShortName() const;
    DbfTableFile& table() { return m_table; }

    //! Locks the file for a table write (no lock on exclusive tables), up to
    //! 100 attempts; false when refused every time.
    bool LockForWrite();
    void UnlockForWrite();
    //! Next free block from the file size (pages appended by other users).
    void RecomputeNextAvail();
    //! The next free block; under a write lock the file size is read at the
    //! first allocation, so that pages other users appended are not reused.
    std::uint32_t AllocateBlock()
    {
        if (m_nextAvailStale) {
            RecomputeNextAvail();
            m_nextAvailStale = false;
        }
        return m_nextAvail++;
    }
    std::uint32_t NextAvail() const { return m_nextAvail; }

    void ReadBlock(std::uint32_t block, std::uint8_t* into);
    //! Most blocks one walk over the leaves reads at once.
    static constexpr int WalkRun = 64;
    void ReadBlockInWalk(std::uint32_t block, std::uint8_t* into, int direction, int run);
    void DropWalkBlocks() { m_walkCount = 0; }
    void WriteBlock(std::uint32_t block, const std::uint8_t* from);
    //! Rewrites every block scrambled with another password.
    void Rescramble(std::string_view newPassword);
    void SetLockProtocolOf(int protocol) { m_lockProtocol = protocol; }

private:
    friend class IndexTag;

    struct KeyRun;
    struct NewIndex;

    IndexFile(DbfTableFile& table, std::string_view fileName, std::string_view password, bool create);
    static NewIndex prepare(DbfTableFile& table, const IndexSpec& spec, std::string_view password);
    static void finish(NewIndex& made);
    static void collect(DbfTableFile& table, const std::vector<KeyRun*>& runs);
    static void writeSorted(IndexFile& file, KeyRun& run, bool unique, std::uint32_t firstBlock,
                            std::uint32_t& rootBlock);
    void readHeader();
    void writeHeader(std::uint32_t rootBlock, const PageFormat& format, bool unique, std::string_view expression);
    static void fill(IndexFile& file, DbfTableFile& table, KeySource& key, const PageFormat& format, bool unique,
                     std::uint32_t firstBlock, std::uint32_t& rootBlock, ExpressionHandler* condition = nullptr);

    DbfTableFile& m_table;
    std::string m_password;
    std::unique_ptr<IndexTag> m_tag;
    std::uint32_t m_nextAvail = 1;
    bool m_nextAvailStale = false;
    int m_lockProtocol = 0;
    bool m_lockedForWrite = false;
    std::vector<std::uint8_t> m_walkBlocks; //!< the blocks of the current walk, as read
    std::uint32_t m_walkFirst = 0;
    std::uint32_t m_walkCount = 0;
};

//! Puts a key value into its stored form (`length` bytes).
void storeKey(const KeyValue& value, KeyType type, int length, std::vector<std::uint8_t>& out);

} // namespace korbal
