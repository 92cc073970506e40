#include "sql/dialect_functions.h"

#include "sql/dbf_values.h"
#include "sql/sql_error.h"
#include "storage/errors.h"

#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <optional>
#include <string>
#include <vector>

namespace korbal::sql {

namespace {

std::string_view textOf(sqlite3_value* value)
{
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return raw ? std::string_view(raw, std::size_t(sqlite3_value_bytes(value))) : std::string_view();
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The code points of UTF-8 text, case-folded, into `out`; malformed bytes
// become U+FFFD. ASCII letters fold without ICU.
void foldCodePoints(std::string_view text, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    for (std::int32_t i = 0; i < length;) {
        if (s[i] < 0x80) {
            const std::uint8_t c = s[i++];
            out.push_back(c >= 'A' && c <= 'Z' ? char32_t(c | 0x20) : char32_t(c));
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? char32_t(0xFFFD) : char32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
}

std::vector<char32_t> foldedCodePoints(std::string_view text)
{
    std::vector<char32_t> out;
    foldCodePoints(text, out);
    return out;
}

// A LIKE pattern read once: runs of any characters, any one character, or
// one letter (case-folded). Empty optional: a pattern that matches nothing
// (an escape with nothing after it).
struct LikeItem {
    enum class Kind { Run, One, Letter } kind;
    char32_t letter = 0;
};
using LikePattern = std::vector<LikeItem>;

std::optional<LikePattern> compileLike(std::string_view patternText, char32_t escape)
{
    LikePattern pattern;
    const std::vector<char32_t> p = foldedCodePoints(patternText);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (escape != 0 && p[i] == escape) {
            if (++i == p.size())
                return std::nullopt;
            pattern.push_back({LikeItem::Kind::Letter, p[i]});
        } else if (p[i] == U'%') {
            if (pattern.empty() || pattern.back().kind != LikeItem::Kind::Run)
                pattern.push_back({LikeItem::Kind::Run});
        } else if (p[i] == U'_') {
            pattern.push_back({LikeItem::Kind::One});
        } else {
            pattern.push_back({LikeItem::Kind::Letter, p[i]});
        }
    }
    return pattern;
}

// Greedy walk that goes back to the last run when a letter fails: each run
// only ever moves forward, so the work stays within pattern times text
// length.
bool matchLike(const LikePattern& pattern, std::string_view text)
{
    thread_local std::vector<char32_t> t;
    foldCodePoints(text, t);
    std::size_t pi = 0, ti = 0;
    std::size_t run = std::string::npos, resume = 0;
    while (ti < t.size()) {
        if (pi < pattern.size() && (pattern[pi].kind == LikeItem::Kind::One ||
                                    (pattern[pi].kind == LikeItem::Kind::Letter && pattern[pi].letter == t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < pattern.size() && pattern[pi].kind == LikeItem::Kind::Run) {
            run = pi++;
            resume = ti;
        } else if (run != std::string::npos) {
            pi = run + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi].kind == LikeItem::Kind::Run)
        ++pi;
    return pi == pattern.size();
}

// ---------------------------------------------------------------------------
// Null tests: a text of blanks only is as good as no value.

bool isNullOrBlank(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return true;
    case SQLITE_TEXT:
        for (char c : textOf(value))
            if (c != ' ')
                return false;
        return true;
    default: return false;
    }
}

void firstWithValue(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (!isNullOrBlank(argv[i]))
            return sqlite3_result_value(ctx, argv[i]);
    sqlite3_result_null(ctx);
}

void coalesceFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 2)
        return sqlite3_result_error(ctx, "wrong number of arguments to function coalesce()", -1);
    firstWithValue(ctx, argc, argv);
}

// ---------------------------------------------------------------------------
// Case mapping with the French rules of ICU; plain ASCII needs none of it.

template <bool Upper>
void caseFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const std::string_view text = textOf(argv[0]);
    std::string out;
    if (isAscii(text)) {
        out.assign(text);
        for (char& c : out)
            if (Upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'))
                c = char(c ^ 0x20);
    } else {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
        if (Upper)
            u.toUpper(icu::Locale::getFrench());
        else
            u.toLower(icu::Locale::getFrench());
        u.toUTF8String(out);
    }
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// ---------------------------------------------------------------------------
// LIKE

// The pattern is read once per statement when it is a constant (SQLite
// keeps it with the argument), not once per row.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    char32_t escape = 0;
    if (argc == 3) {
        if (sqlite3_value_type(argv[2]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        const std::vector<char32_t> e = foldedCodePoints(textOf(argv[2]));
        if (e.size() != 1)
            return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        escape = e.front();
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    struct Compiled {
        char32_t escape;
        std::optional<LikePattern> pattern;
    };
    auto* compiled = static_cast<Compiled*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled || compiled->escape != escape) {
        sqlite3_set_auxdata(ctx, 0, new Compiled{escape, compileLike(textOf(argv[0]), escape)},
                            [](void* p) { delete static_cast<Compiled*>(p); });
        // SQLite frees it at once when the pattern is no constant: ask again.
        compiled = static_cast<Compiled*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled)
            return sqlite3_result_int(ctx, likeMatches(textOf(argv[0]), textOf(argv[1]), escape) ? 1 : 0);
    }
    sqlite3_result_int(ctx, compiled->pattern && matchLike(*compiled->pattern, textOf(argv[1])) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Dates

// The date a text names as "YYYYMMDD"; the form the module gives dates in
// is taken as it stands, any other goes through the date rules.
std::optional<std::string> dateKey(std::string_view s)
{
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        std::string key;
        key.reserve(8);
        for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
            if (s[i] < '0' || s[i] > '9')
                return ymdFromText(s);
            key += s[i];
        }
        return key;
    }
    return ymdFromText(s);
}

// Dates in date order; texts that name no date after every date, in byte
// order among themselves.
int compareDates(void*, int n1, const void* s1, int n2, const void* s2)
{
    const std::string_view a(static_cast<const char*>(s1), std::size_t(n1));
    const std::string_view b(static_cast<const char*>(s2), std::size_t(n2));
    const auto ka = dateKey(a);
    const auto kb = dateKey(b);
    if (ka && kb)
        return ka->compare(*kb);
    if (ka || kb)
        return ka ? -1 : 1;
    return a.compare(b);
}

void castDateFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNullOrBlank(argv[0]))
        return sqlite3_result_null(ctx);
    const std::string_view text = textOf(argv[0]);
    const auto ymd = ymdFromText(text);
    if (!ymd) {
        const std::string message = formatMessage(sqlmsg::InvalidDate, {std::string(text)});
        return sqlite3_result_error(ctx, message.c_str(), int(message.size()));
    }
    const std::string out = ymd->substr(0, 4) + "-" + ymd->substr(4, 2) + "-" + ymd->substr(6, 2);
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        throw ESqlError(sqlite3_errmsg(db));
}

} // namespace

bool likeMatches(std::string_view patternText, std::string_view text, char32_t escape)
{
    const std::optional<LikePattern> pattern = compileLike(patternText, escape);
    return pattern && matchLike(*pattern, text);
}

void registerDialect(sqlite3* db)
{
    constexpr int Flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    check(db, sqlite3_create_collation(db, std::string(DateCollation).c_str(), SQLITE_UTF8, nullptr, compareDates));
    check(db, sqlite3_create_function(db, "coalesce", -1, Flags, nullptr, coalesceFunction, nullptr, nullptr));
    check(db, sqlite3_create_function(db, "ifnull", 2, Flags, nullptr, firstWithValue, nullptr, nullptr));
    check(db, sqlite3_create_function(db, "upper", 1, Flags, nullptr, caseFunction<true>, nullptr, nullptr));
    check(db, sqlite3_create_function(db, "lower", 1, Flags, nullptr, caseFunction<false>, nullptr, nullptr));
    check(db, sqlite3_create_function(db, "like", 2, Flags, nullptr, likeFunction, nullptr, nullptr));
    check(db, sqlite3_create_function(db, "like", 3, Flags, nullptr, likeFunction, nullptr, nullptr));
    check(db, sqlite3_create_function(db, std::string(CastDateFunction).c_str(), 1, Flags, nullptr, castDateFunction,
                                      nullptr, nullptr));
}

} // namespace korbal::sql
