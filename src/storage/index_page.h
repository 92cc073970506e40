#pragma once

#include "storage/index_key.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace korbal {

//! The layout constants of one NDX file, from its header.
struct PageFormat {
    static constexpr int BlockSize = 512;
    static constexpr int EntryStart = 4;
    static constexpr int EntryHeader = 8; // child block, record number

    KeyType keyType = KeyType::Character;
    int keyLength = 0;
    int entryLength = 0;
    int maxKeys = 0;

    //! Entries that physically fit in a block.
    int capacity() const { return (BlockSize - EntryStart) / entryLength; }
};

//! One B-tree page in memory, kept in its stored layout: a page is read
//! by copying its block and searched in place, without decoding its
//! entries. Every entry keeps its key as stored (`keyLength` bytes:
//! character keys padded with spaces, numeric and date keys an 8-byte
//! double then zeros). In a node page the last entry only points to the
//! subtree of all greater keys: searches treat its key as greater than
//! every real key, but its stored bytes are kept since a split or a removal
//! may make them a real separator again. Between a change and the write
//! back, a page may hold one entry more than a block can.
class IndexPage {
public:
    std::uint32_t block = 0;
    int current = 0;      //!< index of the current entry
    bool changed = false; //!< to be written back when the tree is closed

    //! Takes a block; false when it is not a well-formed page.
    bool decode(const std::uint8_t* bytes, const PageFormat& format, std::uint32_t blockNumber);
    //! Writes the page into a block (zeros after the last entry).
    void encode(std::uint8_t* bytes, const PageFormat& format) const;
    //! An empty page of the given kind.
    void clear(std::uint32_t blockNumber, bool leaf, const PageFormat& format);

    int entries() const { return m_entries; }
    bool isLeaf() const { return m_leaf; }
    void setLeaf(bool leaf) { m_leaf = leaf; }

    const std::uint8_t* key(int i) const { return entry(i) + PageFormat::EntryHeader; }
    double number(int i) const
    {
        double d;
        std::memcpy(&d, key(i), sizeof d);
        return d;
    }
    std::uint32_t child(int i) const { return u32(entry(i)); }
    std::uint32_t recno(int i) const { return u32(entry(i) + 4); }

    void insert(int at, const std::uint8_t* key, std::uint32_t child, std::uint32_t recno);
    void erase(int at);
    void setKey(int i, const std::uint8_t* key);
    //! Moves entries [0, count) into `into` (which takes this page's kind).
    void moveFront(int count, IndexPage& into);
    //! Moves all entries into `into`, leaving this page empty.
    void moveAll(IndexPage& into);

private:
    static std::uint32_t u32(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
             | (std::uint32_t(p[3]) << 24);
    }
    const std::uint8_t* entry(int i) const { return m_entryBytes.data() + std::size_t(i) * m_entryLength; }
    std::uint8_t* entry(int i) { return m_entryBytes.data() + std::size_t(i) * m_entryLength; }

    bool m_leaf = true;
    int m_entries = 0;
    std::size_t m_entryLength = 0;
    int m_keyLength = 0;
    KeyType m_keyType = KeyType::Character;
    std::vector<std::uint8_t> m_entryBytes; //!< the entries, as stored
};

} // namespace korbal
