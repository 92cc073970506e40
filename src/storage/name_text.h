#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names as the engine compares them (fields, tags, index files): ASCII case
// folding, blanks trimmed, lists separated by "," or ";" with double quotes
// keeping a separator inside a name.
namespace korbal::names {

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

inline std::string upperCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upper(c);
    return out;
}

inline bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

inline std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

//! "A.NDX, B ; \"C,D.NDX\"" -> A.NDX, B, C,D.NDX (empty names dropped).
inline std::vector<std::string> splitList(std::string_view list, std::string_view separators = ",;")
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    auto push = [&] {
        const std::string_view name = trimmed(current);
        if (!name.empty())
            out.emplace_back(name);
        current.clear();
    };
    for (char c : list) {
        if (c == '"')
            quoted = !quoted;
        else if (separators.find(c) != std::string_view::npos && !quoted)
            push();
        else
            current += c;
    }
    push();
    return out;
}

//! The name with `extension` added when its last component has none.
inline std::string withDefaultExtension(std::string_view name, std::string_view extension)
{
    std::string n(name);
    const auto slash = n.find_last_of("/\\:");
    const auto dot = n.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        n += extension;
    return n;
}

} // namespace korbal::names
