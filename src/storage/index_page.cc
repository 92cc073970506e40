#include "storage/index_page.h"

#include "storage/byte_order.h"

#include <algorithm>

namespace korbal {

using le::putU32;

void IndexPage::clear(std::uint32_t blockNumber, bool leaf, const PageFormat& format)
{
    block = blockNumber;
    current = 0;
    changed = false;
    m_leaf = leaf;
    m_entries = 0;
    m_entryLength = std::size_t(format.entryLength);
    m_keyLength = format.keyLength;
    m_keyType = format.keyType;
    m_entryBytes.clear();
}

bool IndexPage::decode(const std::uint8_t* bytes, const PageFormat& format, std::uint32_t blockNumber)
{
    const int count = bytes[0] | (bytes[1] << 8);
    const bool leaf = u32(bytes + PageFormat::EntryStart) == 0;
    const int entries = leaf ? count : count + 1;
    if (count > format.maxKeys || entries > format.capacity())
        return false;
    clear(blockNumber, leaf, format);
    m_entries = entries;
    const std::size_t length = std::size_t(entries) * m_entryLength;
    m_entryBytes.assign(bytes + PageFormat::EntryStart, bytes + PageFormat::EntryStart + length);
    for (int i = 0; i < entries; ++i) {
        if (!leaf && child(i) == 0)
            return false;
        // Only the first entry tells a leaf; junk in the others' child
        // field must not make the page a node once a split moves them first.
        if (leaf)
            putU32(entry(i), 0);
    }
    return true;
}

void IndexPage::encode(std::uint8_t* bytes, const PageFormat& format) const
{
    (void)format;
    const int count = m_leaf ? m_entries : std::max(0, m_entries - 1);
    bytes[0] = std::uint8_t(count);
    bytes[1] = std::uint8_t(count >> 8);
    bytes[2] = bytes[3] = 0;
    const std::size_t length = std::min(m_entryBytes.size(), std::size_t(PageFormat::BlockSize - PageFormat::EntryStart));
    if (length > 0)
        std::memcpy(bytes + PageFormat::EntryStart, m_entryBytes.data(), length);
    std::memset(bytes + PageFormat::EntryStart + length, 0, PageFormat::BlockSize - PageFormat::EntryStart - length);
}

void IndexPage::insert(int at, const std::uint8_t* k, std::uint32_t childBlock, std::uint32_t record)
{
    const auto pos = std::size_t(at) * m_entryLength;
    m_entryBytes.insert(m_entryBytes.begin() + long(pos), m_entryLength, 0);
    std::uint8_t* e = m_entryBytes.data() + pos;
    putU32(e, childBlock);
    putU32(e + 4, record);
    std::memcpy(e + PageFormat::EntryHeader, k, std::size_t(m_keyLength));
    ++m_entries;
    changed = true;
}

void IndexPage::erase(int at)
{
    const auto pos = std::size_t(at) * m_entryLength;
    m_entryBytes.erase(m_entryBytes.begin() + long(pos), m_entryBytes.begin() + long(pos + m_entryLength));
    --m_entries;
    changed = true;
}

void IndexPage::setKey(int i, const std::uint8_t* k)
{
    std::memcpy(entry(i) + PageFormat::EntryHeader, k, std::size_t(m_keyLength));
    changed = true;
}

void IndexPage::moveFront(int count, IndexPage& into)
{
    into.m_leaf = m_leaf;
    into.m_entryLength = m_entryLength;
    into.m_keyLength = m_keyLength;
    into.m_keyType = m_keyType;
    const std::size_t length = std::size_t(count) * m_entryLength;
    into.m_entryBytes.assign(m_entryBytes.begin(), m_entryBytes.begin() + long(length));
    into.m_entries = count;
    m_entryBytes.erase(m_entryBytes.begin(), m_entryBytes.begin() + long(length));
    m_entries -= count;
    into.changed = true;
    changed = true;
}

void IndexPage::moveAll(IndexPage& into)
{
    moveFront(entries(), into);
}

} // namespace korbal
