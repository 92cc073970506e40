#include "storage/index_page.h"

#include <algorithm>
#include <cstring>

namespace korbal {
namespace {

std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
         | (std::uint32_t(p[3]) << 24);
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

int IndexPage::trim(const std::uint8_t* key, int length, KeyType type)
{
    if (type != KeyType::Character)
        return length;
    while (length > 0 && key[length - 1] == ' ')
        --length;
    return length;
}

void IndexPage::clear(std::uint32_t blockNumber, bool leaf, const PageFormat& format)
{
    block = blockNumber;
    current = 0;
    changed = false;
    m_leaf = leaf;
    m_keyLength = format.keyLength;
    m_keyType = format.keyType;
    m_keys.clear();
    m_trimmed.clear();
    m_child.clear();
    m_recno.clear();
}

bool IndexPage::decode(const std::uint8_t* bytes, const PageFormat& format, std::uint32_t blockNumber)
{
    const int count = bytes[0] | (bytes[1] << 8);
    const bool leaf = getU32(bytes + PageFormat::EntryStart) == 0;
    const int entries = leaf ? count : count + 1;
    if (count > format.maxKeys || entries > format.capacity())
        return false;
    clear(blockNumber, leaf, format);
    m_keys.resize(std::size_t(entries) * std::size_t(m_keyLength));
    m_trimmed.resize(std::size_t(entries));
    m_child.resize(std::size_t(entries));
    m_recno.resize(std::size_t(entries));
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t* e = bytes + PageFormat::EntryStart + i * format.entryLength;
        m_child[std::size_t(i)] = getU32(e);
        m_recno[std::size_t(i)] = getU32(e + 4);
        if (!leaf && m_child[std::size_t(i)] == 0)
            return false;
        std::memcpy(m_keys.data() + std::size_t(i) * std::size_t(m_keyLength), e + PageFormat::EntryHeader,
                    std::size_t(m_keyLength));
        m_trimmed[std::size_t(i)] = std::uint16_t(trim(e + PageFormat::EntryHeader, m_keyLength, m_keyType));
    }
    return true;
}

void IndexPage::encode(std::uint8_t* bytes, const PageFormat& format) const
{
    std::memset(bytes, 0, PageFormat::BlockSize);
    const int count = m_leaf ? entries() : std::max(0, entries() - 1);
    bytes[0] = std::uint8_t(count);
    bytes[1] = std::uint8_t(count >> 8);
    for (int i = 0; i < entries(); ++i) {
        std::uint8_t* e = bytes + PageFormat::EntryStart + i * format.entryLength;
        putU32(e, m_child[std::size_t(i)]);
        putU32(e + 4, m_recno[std::size_t(i)]);
        std::memcpy(e + PageFormat::EntryHeader, key(i), std::size_t(m_keyLength));
    }
}

double IndexPage::number(int i) const
{
    double d;
    std::memcpy(&d, key(i), sizeof d);
    return d;
}

void IndexPage::insert(int at, const std::uint8_t* k, std::uint32_t childBlock, std::uint32_t record)
{
    const auto pos = std::size_t(at);
    m_keys.insert(m_keys.begin() + long(pos * std::size_t(m_keyLength)), k, k + m_keyLength);
    m_trimmed.insert(m_trimmed.begin() + long(pos), std::uint16_t(trim(k, m_keyLength, m_keyType)));
    m_child.insert(m_child.begin() + long(pos), childBlock);
    m_recno.insert(m_recno.begin() + long(pos), record);
    changed = true;
}

void IndexPage::erase(int at)
{
    const auto pos = std::size_t(at);
    const auto kl = std::size_t(m_keyLength);
    m_keys.erase(m_keys.begin() + long(pos * kl), m_keys.begin() + long((pos + 1) * kl));
    m_trimmed.erase(m_trimmed.begin() + long(pos));
    m_child.erase(m_child.begin() + long(pos));
    m_recno.erase(m_recno.begin() + long(pos));
    changed = true;
}

void IndexPage::setKey(int i, const std::uint8_t* k)
{
    std::memcpy(m_keys.data() + std::size_t(i) * std::size_t(m_keyLength), k, std::size_t(m_keyLength));
    m_trimmed[std::size_t(i)] = std::uint16_t(trim(k, m_keyLength, m_keyType));
    changed = true;
}

void IndexPage::moveFront(int count, IndexPage& into)
{
    into.m_leaf = m_leaf;
    into.m_keyLength = m_keyLength;
    into.m_keyType = m_keyType;
    const auto n = std::size_t(count);
    const auto kl = std::size_t(m_keyLength);
    into.m_keys.assign(m_keys.begin(), m_keys.begin() + long(n * kl));
    into.m_trimmed.assign(m_trimmed.begin(), m_trimmed.begin() + long(n));
    into.m_child.assign(m_child.begin(), m_child.begin() + long(n));
    into.m_recno.assign(m_recno.begin(), m_recno.begin() + long(n));
    m_keys.erase(m_keys.begin(), m_keys.begin() + long(n * kl));
    m_trimmed.erase(m_trimmed.begin(), m_trimmed.begin() + long(n));
    m_child.erase(m_child.begin(), m_child.begin() + long(n));
    m_recno.erase(m_recno.begin(), m_recno.begin() + long(n));
    into.changed = true;
    changed = true;
}

void IndexPage::moveAll(IndexPage& into)
{
    moveFront(entries(), into);
}

} // namespace korbal
