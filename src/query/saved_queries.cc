#include "query/saved_queries.h"

#include "query/file_writing.h"
#include "storage/codepage.h"
#include "storage/name_text.h"

#include <fstream>
#include <iterator>

namespace korbal::query {

namespace {

constexpr int FileCodePage = 1252;

bool sameName(std::string_view a, std::string_view b)
{
    return names::upperCase(std::string(names::trimmed(a))) == names::upperCase(std::string(names::trimmed(b)));
}

std::string_view trimmedLine(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::string toIniValue(std::string_view text)
{
    if (text.size() > IniValueLimit)
        throw EIniError(std::string(inimsg::TooLargeToSave));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A pair of different break characters is one break.
            const char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == other)
                ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
    if (out.size() > IniValueLimit)
        throw EIniError(std::string(inimsg::TooLargeToSave));
    return out;
}

std::string fromIniValue(std::string_view stored)
{
    if (stored.size() > IniValueLimit)
        throw EIniError(std::string(inimsg::TooLargeToRead));
    std::string out;
    out.reserve(stored.size() + 16);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

std::vector<TIniFile::Section> TIniFile::read() const
{
    std::vector<Section> sections;
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return sections;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text = CodePage::get(FileCodePage).toUtf8(bytes);
    Section* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        const std::string_view bare = trimmedLine(line);
        if (bare.empty())
            continue;
        if (bare.front() == '[') {
            const std::size_t close = bare.find(']');
            sections.push_back({std::string(bare.substr(1, close == std::string_view::npos ? bare.npos : close - 1)), {}});
            current = &sections.back();
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to none
        const std::size_t equals = bare.find('=');
        if (bare.front() == ';' || equals == std::string_view::npos) {
            current->entries.push_back({{}, {}, std::string(line)});
            continue;
        }
        current->entries.push_back(
            {std::string(trimmedLine(bare.substr(0, equals))), std::string(trimmedLine(bare.substr(equals + 1))), {}});
    }
    return sections;
}

void TIniFile::write(const std::vector<Section>& sections) const
{
    std::string text;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s > 0)
            text += "\r\n";
        text += "[" + sections[s].name + "]\r\n";
        for (const Entry& e : sections[s].entries)
            text += (e.key.empty() ? e.line : e.key + "=" + e.value) + "\r\n";
    }
    std::size_t replaced = 0;
    const std::string bytes = CodePage::get(FileCodePage).fromUtf8(text, replaced);
    if (replaced > 0)
        throw EIniError(formatMessage(inimsg::NotInCodePage, {m_file.string()}));
    replaceFile(m_file, bytes);
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const Section& s : read())
        names.push_back(s.name);
    return names;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    for (const Section& s : read()) {
        if (!sameName(s.name, section))
            continue;
        for (const Entry& e : s.entries)
            if (!e.key.empty() && sameName(e.key, key))
                return e.value;
    }
    return std::string(fallback);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::vector<Section> sections = read();
    Section* target = nullptr;
    for (Section& s : sections)
        if (!target && sameName(s.name, section))
            target = &s;
    if (!target) {
        sections.push_back({std::string(section), {}});
        target = &sections.back();
    }
    bool set = false;
    for (Entry& e : target->entries) {
        if (!e.key.empty() && sameName(e.key, key)) {
            e.value = std::string(value);
            set = true;
            break;
        }
    }
    if (!set)
        target->entries.push_back({std::string(key), std::string(value), {}});
    write(sections);
}

void TIniFile::EraseSection(std::string_view section)
{
    std::vector<Section> sections = read();
    const auto before = sections.size();
    std::erase_if(sections, [&](const Section& s) { return sameName(s.name, section); });
    if (sections.size() != before)
        write(sections);
}

} // namespace korbal::query
