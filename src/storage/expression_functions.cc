#include "storage/expression_functions.h"

#include "storage/dbf_date.h"
#include "storage/dbf_number.h"
#include "storage/dbf_table_file.h"
#include "storage/expression_error.h"
#include "storage/expression_evaluator.h"
#include "storage/expression_node.h"
#include "storage/expression_text.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace korbal {
namespace {

using Node = ExpressionNode;
using Eval = ExpressionEvaluator;
constexpr ArgumentKind T = ArgumentKind::Text;
constexpr ArgumentKind N = ArgumentKind::Number;
constexpr ArgumentKind D = ArgumentKind::Date;
constexpr ArgumentKind B = ArgumentKind::Boolean;
constexpr ArgumentKind A = ArgumentKind::Any;

constexpr double Pi = 3.1415926535897932385;
constexpr std::int32_t LastJulian = 5373484; // 31 December 9999
constexpr double DescendDateBase = 5231808;

const ExpressionValue& arg(const Node& call, std::size_t i) { return call.args[i]->value; }
bool has(const Node& call, std::size_t i) { return Eval::HasArgument(call, i); }

// A number cut to an integer; NaN is 0 and huge values stop at +-9e18.
long long cutToInteger(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 9.0e18)
        return 9'000'000'000'000'000'000LL;
    if (x <= -9.0e18)
        return -9'000'000'000'000'000'000LL;
    return static_cast<long long>(x);
}

long long integerArg(const Node& call, std::size_t i) { return cutToInteger(arg(call, i).number); }

// A length argument: negative counts as 0; beyond MaxTextLength refused.
std::size_t lengthArg(const Node& call, std::size_t i)
{
    const long long n = integerArg(call, i);
    if (n <= 0)
        return 0;
    Eval::CheckLength(static_cast<std::size_t>(n), call.function->name);
    return static_cast<std::size_t>(n);
}

void setNumber(Node& call, double x) { call.value.setNumber(ResultType::rtFloat, x); }
void setDate(Node& call, double julian) { call.value.setNumber(ResultType::rtDate, julian); }

// A date as year, month and day; nullopt for no date or one beyond 9999.
struct Ymd {
    int year, month, day;
};
std::optional<Ymd> splitDate(double julian)
{
    const long long j = cutToInteger(julian);
    if (j <= dbfdate::NoDate || j > LastJulian)
        return std::nullopt;
    Ymd d{};
    dbfdate::fromJulian(std::int32_t(j), d.year, d.month, d.day);
    return d;
}

void appendDigits(std::string& out, int value, int digits)
{
    char buffer[8];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        buffer[i] = char('0' + value % 10);
    out.append(buffer, std::size_t(digits));
}

// "YYYYMMDD", or 8 spaces for no date.
void appendYmd(std::string& out, double julian)
{
    const auto d = splitDate(julian);
    if (!d) {
        out.append(8, ' ');
        return;
    }
    appendDigits(out, d->year, 4);
    appendDigits(out, d->month, 2);
    appendDigits(out, d->day, 2);
}

double dateTextArg(const Node& call, std::size_t i)
{
    const auto julian = readDateText(arg(call, i).text);
    if (!julian)
        throwExpressionError(exprmsg::ValueRequired, {"date"});
    return *julian;
}

// x right-aligned in `width` with `decimals` decimals ("." whatever the
// locale); `width` asterisks when it does not fit. With `zeros` the
// alignment is made with zeros after the sign.
void formatNumber(std::string& out, double x, long long width, long long decimals, bool zeros)
{
    out.clear();
    if (width <= 0)
        return;
    if (decimals < 0)
        decimals = 0;
    // Digits, a period and the decimals could not fit.
    if (!std::isfinite(x) || (decimals > 0 && decimals + 2 > width)) {
        out.assign(std::size_t(width), '*');
        return;
    }
    out.resize(std::size_t(330 + decimals));
    const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed,
                                         int(decimals));
    if (ec != std::errc()) {
        out.assign(std::size_t(width), '*');
        return;
    }
    out.resize(std::size_t(end - out.data()));
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1); // -0.00 is 0.00
    if (out.size() > std::size_t(width)) {
        out.assign(std::size_t(width), '*');
        return;
    }
    const std::size_t pad = std::size_t(width) - out.size();
    if (zeros && out.front() == '-')
        out.insert(1, pad, '0');
    else
        out.insert(0, pad, zeros ? '0' : ' ');
}

// --- Numbers --------------------------------------------------------------

template <double (*F)(double)>
void numeric(Eval&, Node& call)
{
    setNumber(call, F(arg(call, 0).number));
}

double degreesToRadians(double x) { return x * Pi / 180.0; }
double radiansToDegrees(double x) { return x * 180.0 / Pi; }
double absolute(double x) { return std::fabs(x); }
double ceiling(double x) { return std::ceil(x); }
double floorOf(double x) { return std::floor(x); }
double integerPart(double x) { return std::trunc(x); }
double cosine(double x) { return std::cos(x); }
double sine(double x) { return std::sin(x); }
double tangent(double x) { return std::tan(x); }
double arcTangent(double x) { return std::atan(x); }
double logarithm(double x) { return std::log(x); }
double logarithm10(double x) { return std::log10(x); }

template <double (*F)(double)>
void unitRange(Eval&, Node& call)
{
    const double x = arg(call, 0).number;
    if (!(x >= -1.0 && x <= 1.0))
        throwExpressionError(exprmsg::ArgumentRange, {call.function->name, "-1 to +1"});
    setNumber(call, F(x));
}
double arcCosine(double x) { return std::acos(x); }
double arcSine(double x) { return std::asin(x); }

void fnAtn2(Eval&, Node& call) { setNumber(call, std::atan2(arg(call, 0).number, arg(call, 1).number)); }
void fnPi(Eval&, Node& call) { setNumber(call, Pi); }

void fnMod(Eval&, Node& call)
{
    setNumber(call, std::fmod(std::trunc(arg(call, 0).number), std::trunc(arg(call, 1).number)));
}

void fnRound(Eval&, Node& call)
{
    const double x = arg(call, 0).number;
    const long long n = has(call, 1) ? integerArg(call, 1) : 0;
    if (!std::isfinite(x) || n > 15) {
        setNumber(call, x);
        return;
    }
    if (n < -308) {
        setNumber(call, 0); // beyond every finite magnitude
        return;
    }
    // Halves away from zero. A value already whole at that scale stays.
    const double scale = std::pow(10.0, double(n < 0 ? -n : n));
    const double scaled = n >= 0 ? x * scale : x / scale;
    if (std::fabs(scaled) >= 9007199254740992.0)
        setNumber(call, x);
    else
        setNumber(call, n >= 0 ? std::round(scaled) / scale : std::round(scaled) * scale);
}

// Future and present value of `periods` payments of `payment` at `rate`
// per period.
void fnFv(Eval&, Node& call)
{
    const double payment = arg(call, 0).number, rate = arg(call, 1).number, periods = arg(call, 2).number;
    setNumber(call, rate == 0 ? payment * periods : payment * (std::pow(1 + rate, periods) - 1) / rate);
}

void fnPv(Eval&, Node& call)
{
    const double payment = arg(call, 0).number, rate = arg(call, 1).number, periods = arg(call, 2).number;
    setNumber(call, rate == 0 ? payment * periods : payment * (1 - std::pow(1 + rate, -periods)) / rate);
}

void fnStr(Eval&, Node& call, bool zeros)
{
    const long long width = has(call, 1) ? integerArg(call, 1) : 10;
    if (width > 0)
        Eval::CheckLength(std::size_t(width), call.function->name);
    const long long decimals = has(call, 2) ? integerArg(call, 2) : 0;
    formatNumber(call.value.beginText(), arg(call, 0).number, width, decimals, zeros);
    call.value.useStorage();
}
void fnStrSpaces(Eval& e, Node& call) { fnStr(e, call, false); }
void fnStrZero(Eval& e, Node& call) { fnStr(e, call, true); }

void fnVal(Eval&, Node& call) { setNumber(call, dbfnumber::parse(arg(call, 0).text).value_or(0.0)); }

// --- Texts ----------------------------------------------------------------

void fnAllTrim(Eval&, Node& call) { call.value.setTextView(trimLeftSpaces(trimRightSpaces(arg(call, 0).text))); }
void fnLTrim(Eval&, Node& call) { call.value.setTextView(trimLeftSpaces(arg(call, 0).text)); }
void fnRTrim(Eval&, Node& call) { call.value.setTextView(trimRightSpaces(arg(call, 0).text)); }

void fnAsc(Eval&, Node& call)
{
    const std::string_view s = arg(call, 0).text;
    setNumber(call, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

void fnLen(Eval&, Node& call) { setNumber(call, double(arg(call, 0).text.size())); }

// Position from 1 of the n-th occurrence of t in s (occurrences may
// overlap); 0 when there is none.
void findOccurrence(Node& call, std::string_view t, std::string_view s)
{
    const long long n = has(call, 2) ? integerArg(call, 2) : 1;
    std::size_t at = std::string_view::npos;
    if (!t.empty() && n >= 1) {
        std::size_t from = 0;
        for (long long k = 0; k < n; ++k) {
            at = s.find(t, from);
            if (at == std::string_view::npos)
                break;
            from = at + 1;
        }
    }
    setNumber(call, at == std::string_view::npos ? 0 : double(at + 1));
}

void fnAt(Eval&, Node& call) { findOccurrence(call, arg(call, 0).text, arg(call, 1).text); }

void fnAtc(Eval& e, Node& call)
{
    std::string& folded = call.value.beginText();
    const std::string_view t = arg(call, 0).text, s = arg(call, 1).text;
    e.Case().appendUpper(folded, t);
    e.Case().appendUpper(folded, s);
    const std::string_view all = folded;
    findOccurrence(call, all.substr(0, t.size()), all.substr(t.size()));
}

void fnChr(Eval&, Node& call)
{
    const long long n = integerArg(call, 0);
    if (n < 0 || n > 255)
        throwExpressionError(exprmsg::ValueRequired, {"Byte"});
    call.value.beginText().assign(1, char(static_cast<unsigned char>(n)));
    call.value.useStorage();
}

void fnLeft(Eval&, Node& call)
{
    const std::string_view s = arg(call, 0).text;
    const std::size_t n = lengthArg(call, 1);
    if (n <= s.size()) {
        call.value.setTextView(s.substr(0, n));
        return;
    }
    std::string& out = call.value.beginText();
    out.append(s).append(n - s.size(), ' ');
    call.value.useStorage();
}

void fnRight(Eval&, Node& call)
{
    const std::string_view s = arg(call, 0).text;
    const long long n = integerArg(call, 1);
    if (n <= 0)
        call.value.setTextView({});
    else if (std::size_t(n) >= s.size())
        call.value.setTextView(s);
    else
        call.value.setTextView(s.substr(s.size() - std::size_t(n)));
}

void fnSubstr(Eval&, Node& call)
{
    const std::string_view s = arg(call, 0).text;
    const long long from = integerArg(call, 1);
    if (from < 1 || std::size_t(from) > s.size()) {
        call.value.setTextView({});
        return;
    }
    const std::string_view rest = s.substr(std::size_t(from - 1));
    if (!has(call, 2)) {
        call.value.setTextView(rest);
        return;
    }
    const long long n = integerArg(call, 2);
    call.value.setTextView(n <= 0 ? std::string_view() : rest.substr(0, std::size_t(n)));
}

void fnSpace(Eval&, Node& call)
{
    call.value.beginText().assign(lengthArg(call, 0), ' ');
    call.value.useStorage();
}

void fnUpper(Eval& e, Node& call)
{
    e.Case().appendUpper(call.value.beginText(), arg(call, 0).text);
    call.value.useStorage();
}

void fnLower(Eval& e, Node& call)
{
    e.Case().appendLower(call.value.beginText(), arg(call, 0).text);
    call.value.useStorage();
}

// A letter that follows neither a letter nor a digit opens a word and is
// upper case; the other letters are lower case ("D'ARTAGNAN" gives
// "D'Artagnan", "JEAN-PIERRE" "Jean-Pierre").
void fnProper(Eval& e, Node& call)
{
    const CaseRules& rules = e.Case();
    std::string& out = call.value.beginText();
    out.assign(arg(call, 0).text);
    bool inWord = false;
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (rules.isLetter(c)) {
            ch = char(inWord ? rules.lower(c) : rules.upper(c));
            inWord = true;
        } else {
            inWord = c >= '0' && c <= '9';
        }
    }
    call.value.useStorage();
}

// s without its trailing blanks, padded with the fill character to n on
// the left, the right or both sides; not padded when already long enough.
enum class PadSide { Left, Right, Both };
template <PadSide Side>
void fnPad(Eval&, Node& call)
{
    const std::string_view s = trimRightSpaces(arg(call, 0).text);
    const std::size_t n = lengthArg(call, 1);
    if (s.size() >= n) {
        call.value.setTextView(s);
        return;
    }
    const std::string_view fill = has(call, 2) ? arg(call, 2).text : std::string_view();
    const char c = fill.empty() ? ' ' : fill[0];
    const std::size_t pad = n - s.size();
    const std::size_t before = Side == PadSide::Left ? pad : Side == PadSide::Both ? pad / 2 : 0;
    std::string& out = call.value.beginText();
    out.append(before, c).append(s).append(pad - before, c);
    call.value.useStorage();
}

void fnSoundex(Eval&, Node& call)
{
    // Codes of A to Z; 0 for the letters that carry no code.
    static constexpr std::string_view codes = "01230120022455012623010202";
    std::string& out = call.value.beginText();
    char last = 0;
    for (char ch : arg(call, 0).text) {
        const char c = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
        if (c < 'A' || c > 'Z')
            continue;
        const char code = codes[std::size_t(c - 'A')];
        if (out.empty()) {
            out += c;
        } else if (code != '0' && code != last) {
            out += code;
            if (out.size() == 4)
                break;
        }
        // H and W do not separate two letters of the same code.
        if (c != 'H' && c != 'W')
            last = code;
    }
    if (out.empty())
        out += '0';
    out.resize(4, '0');
    call.value.useStorage();
}

void fnStrtran(Eval&, Node& call)
{
    const std::string_view s = arg(call, 0).text, t = arg(call, 1).text;
    const std::string_view r = has(call, 2) ? arg(call, 2).text : std::string_view();
    const long long from = has(call, 3) ? std::max(1LL, integerArg(call, 3)) : 1;
    const long long count = has(call, 4) ? std::max(0LL, integerArg(call, 4)) : -1;
    if (t.empty()) {
        call.value.setTextView(s);
        return;
    }
    std::string& out = call.value.beginText();
    long long occurrence = 0, replaced = 0;
    std::size_t pos = 0;
    for (std::size_t at; (at = s.find(t, pos)) != std::string_view::npos; pos = at + t.size()) {
        out.append(s.substr(pos, at - pos));
        ++occurrence;
        const bool replace = occurrence >= from && (count < 0 || replaced < count);
        replaced += replace ? 1 : 0;
        out.append(replace ? r : t);
        Eval::CheckLength(out.size(), call.function->name);
    }
    out.append(s.substr(pos));
    Eval::CheckLength(out.size(), call.function->name);
    call.value.useStorage();
}

// --- Dates ----------------------------------------------------------------

void fnCtod(Eval&, Node& call) { setDate(call, dateTextArg(call, 0)); }
void fnDate(Eval&, Node& call) { setDate(call, dbfdate::today()); }

void fnDow(Eval&, Node& call)
{
    const long long j = cutToInteger(arg(call, 0).number);
    // Julian day 0 fell on a Monday: day j + 1 counted from Sunday.
    setNumber(call, j <= 0 ? 0 : double((j + 1) % 7 + 1));
}

void fnDtos(Eval&, Node& call)
{
    appendYmd(call.value.beginText(), arg(call, 0).number);
    call.value.useStorage();
}

// The operators' short date format, DD/MM/YYYY; with 1 as second
// argument, YYYYMMDD.
void fnDtoc(Eval& e, Node& call)
{
    if (has(call, 1) && integerArg(call, 1) == 1) {
        fnDtos(e, call);
        return;
    }
    std::string& out = call.value.beginText();
    if (const auto d = splitDate(arg(call, 0).number)) {
        appendDigits(out, d->day, 2);
        out += '/';
        appendDigits(out, d->month, 2);
        out += '/';
        appendDigits(out, d->year, 4);
    } else {
        out = "  /  /    ";
    }
    call.value.useStorage();
}

// --- Any type -------------------------------------------------------------

void fnIif(Eval& e, Node& call)
{
    const bool condition = e.EvaluateArgument(call, 0).logical;
    forwardValue(call.value, e.EvaluateArgument(call, condition ? 1 : 2));
}

void fnBetween(Eval& e, Node& call)
{
    call.value.setLogical(e.Compare(arg(call, 1), arg(call, 0)) <= 0 && e.Compare(arg(call, 0), arg(call, 2)) <= 0);
}

void fnInlist(Eval& e, Node& call)
{
    bool found = false;
    for (std::size_t i = 1; i < call.args.size() && !found; ++i)
        found = has(call, i) && e.Compare(arg(call, 0), arg(call, i)) == 0;
    call.value.setLogical(found);
}

template <int Sign>
void fnExtreme(Eval& e, Node& call)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < call.args.size(); ++i)
        if (has(call, i) && e.Compare(arg(call, i), arg(call, best)) * Sign > 0)
            best = i;
    forwardValue(call.value, arg(call, best));
    call.value.type = arg(call, 0).type;
}

void fnEmpty(Eval&, Node& call)
{
    const ExpressionValue& v = arg(call, 0);
    bool empty = false;
    if (isTextType(v.type))
        empty = v.text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    else if (isDateType(v.type))
        empty = v.number <= dbfdate::NoDate;
    else if (isNumericType(v.type))
        empty = v.number == 0;
    else if (v.type == ResultType::rtBoolean)
        empty = !v.logical;
    call.value.setLogical(empty);
}

// A value that sorts in the opposite order.
void fnDescend(Eval&, Node& call)
{
    const ExpressionValue& v = arg(call, 0);
    ExpressionValue& out = call.value;
    if (isTextType(v.type)) {
        std::string& s = out.beginText();
        s.resize(v.text.size());
        for (std::size_t i = 0; i < v.text.size(); ++i)
            s[i] = char(~static_cast<unsigned char>(v.text[i]));
        out.useStorage(v.type);
    } else if (isDateType(v.type)) {
        out.setNumber(v.type, DescendDateBase - v.number);
    } else if (isNumericType(v.type)) {
        out.setNumber(v.type, -v.number);
    } else {
        out.setLogical(!v.logical);
    }
}

// --- Table ----------------------------------------------------------------

void fnRecno(Eval&, Node& call) { setNumber(call, call.table->RecNumber()); }
void fnDeleted(Eval&, Node& call) { call.value.setLogical(call.table->IsDeletedFlag()); }
void fnBof(Eval&, Node& call) { call.value.setLogical(call.table->File_TOF()); }
void fnEof(Eval&, Node& call) { call.value.setLogical(call.table->File_EOF()); }

// Field number of a name given as text; longer names count by their first
// 10 characters.
int fieldNumberOf(const Node& call)
{
    const std::string_view name = trimBlanks(arg(call, 0).text);
    return call.table->FieldNumber(name.substr(0, 10));
}

void fnFieldNo(Eval&, Node& call) { setNumber(call, fieldNumberOf(call)); }

void fnType(Eval&, Node& call)
{
    const int n = fieldNumberOf(call);
    call.value.beginText().assign(1, n ? call.table->Field(n).type : 'U');
    call.value.useStorage();
}

// --- The catalogue --------------------------------------------------------

constexpr int Unlimited = ExpressionFunction::Unlimited;

const ExpressionFunction globalFunctions[] = {
    {"ABS", 1, 1, {N}, false, numeric<absolute>},
    {"ACOS", 1, 1, {N}, false, unitRange<arcCosine>},
    {"ALLTRIM", 1, 1, {T}, false, fnAllTrim},
    {"ASC", 1, 1, {T}, false, fnAsc},
    {"ASIN", 1, 1, {N}, false, unitRange<arcSine>},
    {"AT", 2, 3, {T, T, N}, false, fnAt},
    {"ATAN", 1, 1, {N}, false, numeric<arcTangent>},
    {"ATC", 2, 3, {T, T, N}, false, fnAtc},
    {"ATN2", 2, 2, {N, N}, false, fnAtn2},
    {"BETWEEN", 3, 3, {A, A, A}, false, fnBetween},
    {"CEILING", 1, 1, {N}, false, numeric<ceiling>},
    {"CHR", 1, 1, {N}, false, fnChr},
    {"COS", 1, 1, {N}, false, numeric<cosine>},
    {"CTOD", 1, 1, {T}, false, fnCtod},
    {"DATE", 0, 0, {}, false, fnDate},
    {"DESCEND", 1, 1, {A}, false, fnDescend},
    {"DOW", 1, 1, {D}, false, fnDow},
    {"DTOC", 1, 2, {D, N}, false, fnDtoc},
    {"DTOR", 1, 1, {N}, false, numeric<degreesToRadians>},
    {"DTOS", 1, 1, {D}, false, fnDtos},
    {"EMPTY", 1, 1, {A}, false, fnEmpty},
    {"FLOOR", 1, 1, {N}, false, numeric<floorOf>},
    {"FV", 3, 3, {N, N, N}, false, fnFv},
    {"IIF", 3, 3, {B, A, A}, true, fnIif},
    {"INLIST", 2, Unlimited, {A, A, A, A, A}, false, fnInlist},
    {"INT", 1, 1, {N}, false, numeric<integerPart>},
    {"LEFT", 2, 2, {T, N}, false, fnLeft},
    {"LEN", 1, 1, {T}, false, fnLen},
    {"LOG", 1, 1, {N}, false, numeric<logarithm>},
    {"LOG10", 1, 1, {N}, false, numeric<logarithm10>},
    {"LOWER", 1, 1, {T}, false, fnLower},
    {"LTRIM", 1, 1, {T}, false, fnLTrim},
    {"MAX", 2, Unlimited, {A, A, A, A, A}, false, fnExtreme<1>},
    {"MIN", 2, Unlimited, {A, A, A, A, A}, false, fnExtreme<-1>},
    {"MOD", 2, 2, {N, N}, false, fnMod},
    {"PADC", 2, 3, {T, N, T}, false, fnPad<PadSide::Both>},
    {"PADL", 2, 3, {T, N, T}, false, fnPad<PadSide::Left>},
    {"PADR", 2, 3, {T, N, T}, false, fnPad<PadSide::Right>},
    {"PI", 0, 0, {}, false, fnPi},
    {"PROPER", 1, 1, {T}, false, fnProper},
    {"PV", 3, 3, {N, N, N}, false, fnPv},
    {"RIGHT", 2, 2, {T, N}, false, fnRight},
    {"ROUND", 1, 2, {N, N}, false, fnRound},
    {"RTOD", 1, 1, {N}, false, numeric<radiansToDegrees>},
    {"RTRIM", 1, 1, {T}, false, fnRTrim},
    {"SIN", 1, 1, {N}, false, numeric<sine>},
    {"SOUNDEX", 1, 1, {T}, false, fnSoundex},
    {"SPACE", 1, 1, {N}, false, fnSpace},
    {"STR", 1, 3, {N, N, N}, false, fnStrSpaces},
    {"STRTRAN", 2, 5, {T, T, T, N, N}, false, fnStrtran},
    {"STRZERO", 1, 3, {N, N, N}, false, fnStrZero},
    {"SUBSTR", 2, 3, {T, N, N}, false, fnSubstr},
    {"TAN", 1, 1, {N}, false, numeric<tangent>},
    {"TRIM", 1, 1, {T}, false, fnRTrim},
    {"UPPER", 1, 1, {T}, false, fnUpper},
    {"VAL", 1, 1, {T}, false, fnVal},
};

const ExpressionFunction tableFunctions[] = {
    {"BOF", 0, 0, {}, false, fnBof},
    {"DELETED", 0, 0, {}, false, fnDeleted},
    {"EOF", 0, 0, {}, false, fnEof},
    {"FIELDNO", 1, 1, {T}, false, fnFieldNo},
    {"RECNO", 0, 0, {}, false, fnRecno},
    {"TYPE", 1, 1, {T}, false, fnType},
};

bool sameName(std::string_view registered, std::string_view name)
{
    if (registered.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = (name[i] >= 'a' && name[i] <= 'z') ? char(name[i] - 'a' + 'A') : name[i];
        if (c != registered[i])
            return false;
    }
    return true;
}

template <std::size_t Count>
const ExpressionFunction* find(const ExpressionFunction (&list)[Count], std::string_view name)
{
    for (const ExpressionFunction& f : list)
        if (sameName(f.name, name))
            return &f;
    return nullptr;
}

} // namespace

std::string_view argumentKindName(ArgumentKind kind)
{
    switch (kind) {
    case ArgumentKind::Text: return "Text";
    case ArgumentKind::Number: return "Number";
    case ArgumentKind::Date: return "Date";
    case ArgumentKind::Boolean: return "Boolean";
    case ArgumentKind::Any: return "Any";
    }
    return "Any";
}

bool argumentAccepts(ArgumentKind kind, ResultType type)
{
    switch (kind) {
    case ArgumentKind::Text: return isTextType(type);
    case ArgumentKind::Number:
    case ArgumentKind::Date: return isNumericType(type);
    case ArgumentKind::Boolean: return type == ResultType::rtBoolean;
    case ArgumentKind::Any: return type != ResultType::rtEmpty;
    }
    return false;
}

ArgumentKind ExpressionFunction::kindOf(std::size_t index) const
{
    return kinds[std::min(index, KindCount - 1)];
}

const ExpressionFunction* findGlobalFunction(std::string_view name) { return find(globalFunctions, name); }
const ExpressionFunction* findTableFunction(std::string_view name) { return find(tableFunctions, name); }

} // namespace korbal
