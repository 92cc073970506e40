#include "storage/paths.h"

#include "storage/name_text.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <dirent.h>

namespace fs = std::filesystem;

namespace korbal::paths {
namespace {

constexpr std::string_view DrivesFileName = "DRIVES.INI";
constexpr std::string_view DrivesSection = "[drives]";

struct State {
    std::mutex mutex;
    std::optional<fs::path> root;
    std::optional<std::map<char, fs::path>> drives; // read on first use
};

State& state()
{
    static auto* s = new State; // never destroyed: used until the very end
    return *s;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads "[Drives]" then "D=/srv/abo" lines; other sections and comments are
// ignored.
std::map<char, fs::path> readDrives(const fs::path& root)
{
    std::map<char, fs::path> drives;
    std::ifstream in(matchCase(root / DrivesFileName));
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string_view l = trim(line);
        if (l.empty() || l.front() == ';')
            continue;
        if (l.front() == '[') {
            inSection = names::sameName(l, DrivesSection);
            continue;
        }
        const auto eq = l.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(l.substr(0, eq));
        const std::string_view value = trim(l.substr(eq + 1));
        if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])) && !value.empty())
            drives[names::upper(key[0])] = fs::path(std::string(value));
    }
    return drives;
}

bool pathExists(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of folder `dir` whose name equals `name` ignoring case.
std::optional<std::string> findIgnoringCase(const fs::path& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (names::sameName(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

void setInstallationRoot(const fs::path& root)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.root = fs::absolute(root).lexically_normal();
    s.drives.reset();
}

fs::path defaultInstallationRoot()
{
    if (const char* env = std::getenv("KORBAL_ROOT"); env && *env)
        return fs::absolute(env).lexically_normal();
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / "KORBAL";
}

fs::path installationRoot()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.root)
        s.root = defaultInstallationRoot();
    return *s.root;
}

std::optional<fs::path> driveFolder(char letter)
{
    letter = names::upper(letter);
    const fs::path root = installationRoot();
    if (letter == 'C') {
        fs::path parent = root.parent_path();
        return parent.empty() ? fs::path("/") : parent;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.drives)
        s.drives = readDrives(root);
    const auto it = s.drives->find(letter);
    if (it == s.drives->end())
        return std::nullopt;
    return it->second;
}

bool driveAvailable(char letter)
{
    const auto folder = driveFolder(letter);
    std::error_code ec;
    return folder && fs::is_directory(*folder, ec);
}

fs::path matchCase(const fs::path& absolute)
{
    if (pathExists(absolute))
        return absolute;
    fs::path result = absolute.root_path();
    bool matching = true; // once a component is missing, the rest is new
    for (const fs::path& part : absolute.relative_path()) {
        const std::string name = part.string();
        if (name.empty())
            continue; // a trailing separator
        if (!matching || name == "." || name == "..") {
            result /= part;
            continue;
        }
        fs::path exact = result / part;
        if (pathExists(exact)) {
            result = std::move(exact);
            continue;
        }
        if (auto found = findIgnoringCase(result, name)) {
            result /= *found;
        } else {
            result = std::move(exact);
            matching = false;
        }
    }
    return result;
}

fs::path resolve(std::string_view name)
{
    std::string text(name);
    const bool network = text.find("\\\\") != std::string::npos;
    const auto colon = text.find(':');
    const bool hasDrive = colon == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
    const bool leftAlone = network || (colon != std::string::npos && colon >= 2);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (leftAlone)
        return fs::path(text);

    fs::path full;
    if (hasDrive) {
        const char letter = names::upper(text[0]);
        std::string rest = text.substr(2);
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        if (auto folder = driveFolder(letter))
            full = *folder / rest;
        else
            full = fs::path("/unmapped-drive-" + std::string(1, letter)) / rest;
    } else if (!name.empty() && name.front() == '\\') {
        // The root of the current drive, which is always C here.
        full = *driveFolder('C') / text.substr(1);
    } else {
        full = fs::absolute(fs::path(text));
    }
    full = full.lexically_normal();
    if (full.has_relative_path() && full.filename().empty())
        full = full.parent_path(); // a trailing separator
    return matchCase(full);
}

std::string fullFileName(std::string_view name)
{
    return resolve(name).string();
}

} // namespace korbal::paths
