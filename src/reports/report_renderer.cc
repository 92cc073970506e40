#include "reports/report_renderer.h"

#include "reports/report_messages.h"
#include "reports/report_variables.h"
#include "storage/value_format.h"
#include "storage/dbf_date.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace korbal::reports {

namespace {

// Thrown by the page sink's refusal to go on: ends a run early.
struct StopRun {};

constexpr int ReportScope = -2; // aggregates over every row
constexpr int PageScope = -1;   // aggregates over the rows of the page

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

std::optional<double> asNumber(const std::string& text)
{
    std::string t = trimmed(text);
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.empty())
        return std::nullopt;
    double value = 0;
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, t.data() + t.size(), value);
    if (result.ec != std::errc() || result.ptr != t.data() + t.size())
        return std::nullopt;
    return value;
}

} // namespace

struct Segment {
    enum class Kind { Literal, Field, Variable, Page, Pages, Date, Aggregate, Calculation };
    Kind kind = Kind::Literal;
    std::string text; // literal text or variable name
    int index = -1;   // slot, aggregate or calculation node
};

// A node of a calculation ([= ...]): a number, a field, an aggregate, or an
// operation on other nodes (a, b).
struct CalcNode {
    enum class Op { Number, Field, Aggregate, Add, Sub, Mul, Div, Neg, Round };
    Op op = Op::Number;
    double number = 0; // Number; the digits of Round
    int index = -1;    // Field: slot; Aggregate: aggregate
    int a = -1, b = -1;
};
using CompiledText = std::vector<Segment>;

struct Condition {
    enum class Op { None, Truth, Eq, Ne, Lt, Gt, Le, Ge, Any, All };
    Op op = Op::None;
    CompiledText left, right;
    std::vector<Condition> parts; //!< of "or" (Any) and "and" (All)
};

enum class Aggregation { Sum, Count, Min, Max, Avg };

struct Aggregate {
    Aggregation function = Aggregation::Sum;
    int slot = -1; // -1: COUNT of rows, or a calculation
    int calculation = -1; // the node aggregated, per row
    int scope = ReportScope;
    long count = 0;
    double sum = 0, minimum = 0, maximum = 0;
    void reset() { count = 0, sum = minimum = maximum = 0; }
};

struct CompiledObject {
    const ReportObject* source = nullptr;
    CompiledText text;
    Condition hide;
    QFont font;
    int flags = 0;
    QRectF rect; // dots, relative to the band
    double lineWidth = 0;
    QImage image;
    std::optional<QFontMetricsF> metrics;
    // Filled for each printing.
    bool visible = true;
    QString shown;
    double height = 0;
};

struct CompiledBand {
    BandKind kind = BandKind::Title;
    double height = 0; // dots
    int dataSet = -1;
    Condition hide;
    std::vector<CompiledObject> objects;
};

struct DataSetSlotList {
    std::string name;
    DataSet* dataSet = nullptr;
    std::vector<int> fieldSlots;
    std::vector<int> aggregates; // accumulated for each printed row of this data set
    bool read = false;           // named by the template
};

struct ReportRenderer::Compiled {
    const ReportTemplate* report = nullptr;
    std::string folder;
    std::vector<DataSetSlotList> dataSets;
    std::vector<std::pair<int, Field*>> fieldSlots; // data set, field (null: closed data set)
    std::vector<Aggregate> aggregates;
    std::vector<CalcNode> nodes;
    std::optional<CompiledBand> title, pageHeader, master, detail, pageFooter, summary;
    //! The data sets linked as details to the master band's data set,
    //! directly or through one another, masters before their details.
    std::vector<int> followers;
    struct CompiledGroup {
        CompiledText expression;
        bool repeat = false;
        std::optional<CompiledBand> header, footer;
    };
    std::vector<CompiledGroup> groups;
    bool pageCountUsed = false;

    // Compiling.
    int compileScope = ReportScope;
    std::string where; // what the messages name

    // The run.
    PageSink* sink = nullptr;
    QPainter* painter = nullptr;
    int page = 0;
    int pageCount = 0;
    bool pageOpen = false;
    bool pageHasBody = false;
    bool startingPage = false; // title, page header and repeated group headers being placed
    double y = 0, bottom = 0;
    std::vector<FieldValue> values, previous;
    std::vector<std::string> groupKeys;
    std::vector<bool> groupOpen;
    std::int32_t today = 0;
    const std::map<std::string, std::string, std::less<>>* variables = nullptr;

    [[noreturn]] void fail(std::string_view pattern, std::initializer_list<MessageArg> args) const;
    int dataSetIndex(const std::string& name);
    int slotOf(const std::string& dataSet, const std::string& field);
    Segment compileReference(const std::string& inner);
    //! A calculation: its root node.
    int compileCalculation(const std::string& reference, std::string_view text);
    CompiledText compileText(std::string_view text);
    Condition compileCondition(std::string_view text);
    CompiledBand compileBand(const Band& band, BandKind kind, const std::string& what);

    // Running.
    std::string expand(const CompiledText& text, std::string_view format, bool raw) const;
    bool holds(const Condition& condition) const;
    double aggregateValue(const Aggregate& aggregate, bool& empty) const;
    //! The value of a calculation node on the current row; nullopt when
    //! nothing is to print (a division by zero, a MIN of no row).
    std::optional<double> calculate(int node) const;
    void snapshot(int dataSet);
    //! The master band's data set on its next row: the data sets that are
    //! its details (or details of those) follow it and are read again.
    void snapshotMasterRow();
    void accumulate(int dataSet);
    void resetAggregates(int scope);
    double prepare(CompiledBand& band);
    void paint(const CompiledBand& band, double x, double top, const QRectF* clip);
    void drawText(const CompiledObject& object, const QRectF& rect);
    void emitBand(CompiledBand& band, bool body);
    void place(CompiledBand& band, double height);
    void startPage();
    void finishPage();
    void newPage();
    void openGroups(std::size_t from);
    void closeGroups(std::size_t from);
    void runBands();
    void runLabels();
    double paperWidth() const { return report->page.paperWidth() * DotsPerMm; }
    double paperHeight() const { return report->page.paperHeight() * DotsPerMm; }
};

// ---------------------------------------------------------------- compiling

void ReportRenderer::Compiled::fail(std::string_view pattern, std::initializer_list<MessageArg> args) const
{
    throw EReportError(formatMessage(pattern, args));
}

int ReportRenderer::Compiled::dataSetIndex(const std::string& name)
{
    for (std::size_t i = 0; i < dataSets.size(); ++i)
        if (dataSets[i].name == name)
            return int(i);
    for (std::size_t i = 0; i < dataSets.size(); ++i)
        if (equalsNoCase(dataSets[i].name, name))
            return int(i);
    fail(text::UnknownDataSet, {report->name, name, where});
}

int ReportRenderer::Compiled::slotOf(const std::string& dataSet, const std::string& field)
{
    const int d = dataSetIndex(dataSet);
    DataSetSlotList& list = dataSets[std::size_t(d)];
    list.read = true;
    Field* found = nullptr;
    if (list.dataSet->Active()) {
        found = list.dataSet->FindField(field);
        if (!found)
            fail(text::UnknownField, {report->name, field, list.name, where});
    }
    for (int slot : list.fieldSlots)
        if (fieldSlots[std::size_t(slot)].second == found && found)
            return slot;
    fieldSlots.emplace_back(d, found);
    list.fieldSlots.push_back(int(fieldSlots.size() - 1));
    return int(fieldSlots.size() - 1);
}

// "DataSet."FIELD"" -> data set and field names.
static bool splitFieldReference(const std::string& text, std::string& dataSet, std::string& field)
{
    const auto dot = text.find(".\"");
    if (dot == std::string::npos || text.size() < dot + 3 || text.back() != '"')
        return false;
    dataSet = trimmed(std::string_view(text).substr(0, dot));
    field = text.substr(dot + 2, text.size() - dot - 3);
    return !dataSet.empty() && !field.empty() && field.find('"') == std::string::npos;
}

Segment ReportRenderer::Compiled::compileReference(const std::string& reference)
{
    const std::string inner = trimmed(reference);
    Segment segment;
    if (!inner.empty() && inner[0] == '=') {
        segment.kind = Segment::Kind::Calculation;
        segment.index = compileCalculation(inner, std::string_view(inner).substr(1));
        return segment;
    }
    std::string dataSet, field;
    const auto open = inner.find('(');
    if (open != std::string::npos && inner.back() == ')') {
        static constexpr std::pair<const char*, Aggregation> Functions[] = {
            {"SUM", Aggregation::Sum}, {"COUNT", Aggregation::Count}, {"MIN", Aggregation::Min},
            {"MAX", Aggregation::Max}, {"AVG", Aggregation::Avg}};
        const std::string name = trimmed(std::string_view(inner).substr(0, open));
        const std::string argument = trimmed(std::string_view(inner).substr(open + 1, inner.size() - open - 2));
        for (const auto& [word, function] : Functions) {
            if (!equalsNoCase(name, word))
                continue;
            Aggregate aggregate;
            aggregate.function = function;
            aggregate.scope = compileScope;
            int d = -1;
            if (splitFieldReference(argument, dataSet, field)) {
                aggregate.slot = slotOf(dataSet, field);
                d = fieldSlots[std::size_t(aggregate.slot)].first;
            } else if (function == Aggregation::Count && !argument.empty()) {
                d = dataSetIndex(argument);
                dataSets[std::size_t(d)].read = true;
            } else {
                fail(text::BadReference, {report->name, inner, where});
            }
            aggregates.push_back(aggregate);
            dataSets[std::size_t(d)].aggregates.push_back(int(aggregates.size() - 1));
            segment.kind = Segment::Kind::Aggregate;
            segment.index = int(aggregates.size() - 1);
            return segment;
        }
    }
    if (inner.find(".\"") != std::string::npos) {
        if (!splitFieldReference(inner, dataSet, field))
            fail(text::BadReference, {report->name, inner, where});
        segment.kind = Segment::Kind::Field;
        segment.index = slotOf(dataSet, field);
    } else if (inner == "Page") {
        segment.kind = Segment::Kind::Page;
    } else if (inner == "Pages") {
        segment.kind = Segment::Kind::Pages;
        pageCountUsed = true;
    } else if (inner == "Date") {
        segment.kind = Segment::Kind::Date;
    } else if (!inner.empty()) {
        segment.kind = Segment::Kind::Variable;
        segment.text = inner;
    } else {
        fail(text::BadReference, {report->name, inner, where});
    }
    return segment;
}

// A calculation: numbers, fields (DataSet."FIELD"), + - * / and
// parentheses, the aggregates SUM, MIN, MAX, AVG of a calculation over the
// rows of one data set, COUNT(DataSet), and ROUND(calculation, digits).
int ReportRenderer::Compiled::compileCalculation(const std::string& reference, std::string_view text)
{
    std::size_t at = 0;
    auto bad = [&]() { fail(text::BadReference, {report->name, reference, where}); };
    auto skip = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    auto add = [&](CalcNode node) {
        nodes.push_back(node);
        return int(nodes.size() - 1);
    };
    // The data set of the fields under a node (-1: none), all the same one.
    std::function<int(int)> dataSetOf = [&](int n) -> int {
        if (n < 0)
            return -1;
        const CalcNode& node = nodes[std::size_t(n)];
        if (node.op == CalcNode::Op::Field)
            return fieldSlots[std::size_t(node.index)].first;
        const int left = dataSetOf(node.a), right = dataSetOf(node.b);
        if (left >= 0 && right >= 0 && left != right)
            bad();
        return left >= 0 ? left : right;
    };
    std::function<int()> expression, term, factor;
    expression = [&]() {
        int left = term();
        for (skip(); at < text.size() && (text[at] == '+' || text[at] == '-'); skip()) {
            const auto op = text[at++] == '+' ? CalcNode::Op::Add : CalcNode::Op::Sub;
            const int right = term();
            left = add({op, 0, -1, left, right});
        }
        return left;
    };
    term = [&]() {
        int left = factor();
        for (skip(); at < text.size() && (text[at] == '*' || text[at] == '/'); skip()) {
            const auto op = text[at++] == '*' ? CalcNode::Op::Mul : CalcNode::Op::Div;
            const int right = factor();
            left = add({op, 0, -1, left, right});
        }
        return left;
    };
    factor = [&]() -> int {
        skip();
        if (at >= text.size())
            bad();
        const char c = text[at];
        if (c == '-') {
            ++at;
            return add({CalcNode::Op::Neg, 0, -1, factor(), -1});
        }
        if (c == '(') {
            ++at;
            const int inside = expression();
            skip();
            if (at >= text.size() || text[at] != ')')
                bad();
            ++at;
            return inside;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            std::size_t end = at;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
                ++end;
            const auto number = asNumber(std::string(text.substr(at, end - at)));
            if (!number)
                bad();
            at = end;
            return add({CalcNode::Op::Number, *number, -1, -1, -1});
        }
        // A name: a data set before ."FIELD", or a function before "(".
        std::size_t end = at;
        while (end < text.size() && text[end] != '(' && text[end] != ')' && text[end] != ',' &&
               !(text[end] == '.' && end + 1 < text.size() && text[end + 1] == '"'))
            ++end;
        const std::string name = trimmed(text.substr(at, end - at));
        if (name.empty() || end >= text.size())
            bad();
        if (text[end] == '.') {
            const auto close = text.find('"', end + 2);
            if (close == std::string_view::npos)
                bad();
            const std::string field(text.substr(end + 2, close - end - 2));
            if (field.empty())
                bad();
            at = close + 1;
            return add({CalcNode::Op::Field, 0, slotOf(name, field), -1, -1});
        }
        if (text[end] != '(')
            bad();
        at = end + 1;
        if (equalsNoCase(name, "ROUND")) {
            const int value = expression();
            skip();
            if (at >= text.size() || text[at] != ',')
                bad();
            ++at;
            skip();
            std::size_t digitsEnd = at;
            while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
                ++digitsEnd;
            if (digitsEnd == at || digitsEnd - at > 1)
                bad();
            const double digits = text[at] - '0';
            at = digitsEnd;
            skip();
            if (at >= text.size() || text[at] != ')')
                bad();
            ++at;
            return add({CalcNode::Op::Round, digits, -1, value, -1});
        }
        static constexpr std::pair<const char*, Aggregation> Functions[] = {
            {"SUM", Aggregation::Sum}, {"COUNT", Aggregation::Count}, {"MIN", Aggregation::Min},
            {"MAX", Aggregation::Max}, {"AVG", Aggregation::Avg}};
        for (const auto& [word, function] : Functions) {
            if (!equalsNoCase(name, word))
                continue;
            Aggregate aggregate;
            aggregate.function = function;
            aggregate.scope = compileScope;
            int d = -1;
            if (function == Aggregation::Count) {
                const auto close = text.find(')', at);
                if (close == std::string_view::npos)
                    bad();
                d = dataSetIndex(trimmed(text.substr(at, close - at)));
                dataSets[std::size_t(d)].read = true;
                at = close + 1;
            } else {
                const int value = expression();
                skip();
                if (at >= text.size() || text[at] != ')')
                    bad();
                ++at;
                d = dataSetOf(value);
                if (d < 0)
                    bad();
                if (nodes[std::size_t(value)].op == CalcNode::Op::Field)
                    aggregate.slot = nodes[std::size_t(value)].index;
                else
                    aggregate.calculation = value;
            }
            aggregates.push_back(aggregate);
            dataSets[std::size_t(d)].aggregates.push_back(int(aggregates.size() - 1));
            return add({CalcNode::Op::Aggregate, 0, int(aggregates.size() - 1), -1, -1});
        }
        bad();
        return -1;
    };
    const int root = expression();
    skip();
    if (at != text.size())
        bad();
    return root;
}

// Plain text with [references]; "[[" stands for "[".
CompiledText ReportRenderer::Compiled::compileText(std::string_view text)
{
    CompiledText out;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            out.push_back({Segment::Kind::Literal, std::move(literal), -1});
        literal.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            literal += text[i++];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            literal += '[';
            i += 2;
            continue;
        }
        // The closing bracket after the quoted field name, if any.
        std::size_t end = i + 1;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ']')) {
            quoted ^= text[end] == '"';
            ++end;
        }
        if (end >= text.size())
            fail(text::UnclosedReference, {report->name, std::string(text)});
        flush();
        out.push_back(compileReference(std::string(text.substr(i + 1, end - i - 1))));
        i = end + 1;
    }
    flush();
    return out;
}

// "LEFT op RIGHT" with op among = <> < > <= >=, or a single operand that
// holds when it is neither empty nor "0". 'quoted' operands are literal.
namespace {

// Calls `at` with each place of a condition outside references and quoted
// literals, until it returns false.
void forEachTopLevel(std::string_view text, const std::function<bool(std::size_t)>& at)
{
    int depth = 0;
    bool quoted = false, dquoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && depth > 0)
            dquoted = !dquoted;
        else if (dquoted)
            continue;
        else if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        else if (c == '\'' && depth == 0)
            quoted = !quoted;
        else if (depth == 0 && !quoted && !at(i))
            return;
    }
}

// The places of `word` (" or ", " and ", any case) outside references and
// quotes.
std::vector<std::size_t> topLevelWords(std::string_view text, std::string_view word)
{
    std::vector<std::size_t> found;
    forEachTopLevel(text, [&](std::size_t i) {
        if (i + word.size() <= text.size() &&
            std::equal(word.begin(), word.end(), text.begin() + std::ptrdiff_t(i),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            found.push_back(i);
        return true;
    });
    return found;
}

} // namespace

Condition ReportRenderer::Compiled::compileCondition(std::string_view text)
{
    Condition condition;
    if (trimmed(text).empty())
        return condition;
    // "or" binds less than "and", which binds less than a comparison.
    for (auto [word, op] : {std::pair{std::string_view(" or "), Condition::Op::Any},
                            std::pair{std::string_view(" and "), Condition::Op::All}}) {
        const std::vector<std::size_t> at = topLevelWords(text, word);
        if (at.empty())
            continue;
        condition.op = op;
        std::size_t from = 0;
        for (std::size_t place : at) {
            condition.parts.push_back(compileCondition(text.substr(from, place - from)));
            from = place + word.size();
        }
        condition.parts.push_back(compileCondition(text.substr(from)));
        return condition;
    }
    std::size_t at = std::string_view::npos;
    forEachTopLevel(text, [&](std::size_t i) {
        if (text[i] == '=' || text[i] == '<' || text[i] == '>')
            at = i;
        return at == std::string_view::npos;
    });
    auto operand = [&](std::string_view part) {
        const std::string t = trimmed(part);
        if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
            return CompiledText{{Segment::Kind::Literal, t.substr(1, t.size() - 2), -1}};
        return compileText(t);
    };
    if (at == std::string_view::npos) {
        condition.op = Condition::Op::Truth;
        condition.left = operand(text);
        return condition;
    }
    std::size_t length = 1;
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : 0;
    if (c == '<' && next == '>')
        condition.op = Condition::Op::Ne, length = 2;
    else if (c == '<' && next == '=')
        condition.op = Condition::Op::Le, length = 2;
    else if (c == '>' && next == '=')
        condition.op = Condition::Op::Ge, length = 2;
    else
        condition.op = c == '=' ? Condition::Op::Eq : c == '<' ? Condition::Op::Lt : Condition::Op::Gt;
    condition.left = operand(text.substr(0, at));
    condition.right = operand(text.substr(at + length));
    return condition;
}

CompiledBand ReportRenderer::Compiled::compileBand(const Band& band, BandKind kind, const std::string& what)
{
    CompiledBand out;
    out.kind = kind;
    out.height = band.height * DotsPerMm;
    where = what;
    if (!band.dataSet.empty()) {
        out.dataSet = dataSetIndex(band.dataSet);
        dataSets[std::size_t(out.dataSet)].read = true;
    }
    out.hide = compileCondition(band.hideIf);
    for (const ReportObject& object : band.objects) {
        where = what + (object.name.empty() ? std::string() : ", " + object.name);
        CompiledObject compiled;
        compiled.source = &object;
        compiled.rect = QRectF(object.x * DotsPerMm, object.y * DotsPerMm, object.width * DotsPerMm,
                               object.height * DotsPerMm);
        compiled.lineWidth = object.lineWidth * DotsPerMm;
        compiled.hide = compileCondition(object.hideIf);
        if (object.kind == ObjectKind::Text) {
            compiled.text = compileText(object.text);
            compiled.font = QFont(QString::fromStdString(object.font.family));
            compiled.font.setPixelSize(std::max(1, int(std::lround(object.font.size * DotsPerInch / 72))));
            compiled.font.setBold(object.font.bold);
            compiled.font.setItalic(object.font.italic);
            compiled.font.setUnderline(object.font.underline);
            compiled.font.setHintingPreference(QFont::PreferNoHinting);
            compiled.metrics.emplace(compiled.font);
            static constexpr int HFlags[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
            static constexpr int VFlags[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
            compiled.flags = HFlags[int(object.align)] | VFlags[int(object.valign)] |
                             (object.wordWrap ? int(Qt::TextWordWrap) : 0);
        } else if (object.kind == ObjectKind::Image && !object.file.empty()) {
            // An image that cannot be read prints as nothing, like an empty field.
            compiled.image.load(QString::fromStdString(folder + "/" + object.file));
        }
        out.objects.push_back(std::move(compiled));
    }
    return out;
}

ReportRenderer::ReportRenderer(const ReportTemplate& report, const std::string& folder, const DataSetBindings& bindings)
    : m(std::make_unique<Compiled>())
{
    m->report = &report;
    m->folder = folder;
    for (const auto& [name, dataSet] : bindings)
        if (dataSet)
            m->dataSets.push_back({name, dataSet, {}, {}, false});

    m->groupKeys.resize(report.groups.size());
    m->groupOpen.assign(report.groups.size(), false);
    m->compileScope = ReportScope;
    if (report.title)
        m->title = m->compileBand(*report.title, BandKind::Title, "title");
    if (report.pageHeader)
        m->pageHeader = m->compileBand(*report.pageHeader, BandKind::PageHeader, "pageHeader");
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        const Group& group = report.groups[g];
        Compiled::CompiledGroup compiled;
        m->where = "group";
        compiled.expression = m->compileText(group.expression);
        compiled.repeat = group.repeatHeader;
        m->compileScope = ReportScope;
        if (group.header)
            compiled.header = m->compileBand(*group.header, BandKind::GroupHeader, "group header");
        m->compileScope = int(g);
        if (group.footer)
            compiled.footer = m->compileBand(*group.footer, BandKind::GroupFooter, "group footer");
        m->groups.push_back(std::move(compiled));
    }
    m->compileScope = ReportScope;
    if (report.masterData)
        m->master = m->compileBand(*report.masterData, BandKind::MasterData, "masterData");
    if (report.detailData)
        m->detail = m->compileBand(*report.detailData, BandKind::DetailData, "detailData");
    m->compileScope = PageScope;
    if (report.pageFooter)
        m->pageFooter = m->compileBand(*report.pageFooter, BandKind::PageFooter, "pageFooter");
    m->compileScope = ReportScope;
    if (report.summary)
        m->summary = m->compileBand(*report.summary, BandKind::Summary, "summary");
}

ReportRenderer::~ReportRenderer() = default;

bool ReportRenderer::usesPageCount() const { return m->pageCountUsed; }
double ReportRenderer::paperWidth() const { return m->paperWidth(); }
double ReportRenderer::paperHeight() const { return m->paperHeight(); }

// ------------------------------------------------------------------ values

double ReportRenderer::Compiled::aggregateValue(const Aggregate& aggregate, bool& empty) const
{
    empty = aggregate.count == 0 && aggregate.function != Aggregation::Count &&
            aggregate.function != Aggregation::Sum;
    switch (aggregate.function) {
    case Aggregation::Sum: return aggregate.sum;
    case Aggregation::Count: return double(aggregate.count);
    case Aggregation::Min: return aggregate.minimum;
    case Aggregation::Max: return aggregate.maximum;
    case Aggregation::Avg: return aggregate.count ? aggregate.sum / double(aggregate.count) : 0;
    }
    return 0;
}

std::optional<double> ReportRenderer::Compiled::calculate(int n) const
{
    const CalcNode& node = nodes[std::size_t(n)];
    switch (node.op) {
    case CalcNode::Op::Number: return node.number;
    case CalcNode::Op::Field: {
        const FieldValue& value = values[std::size_t(node.index)];
        if (value.kind == FieldValue::Kind::Number)
            return value.number;
        if (value.kind == FieldValue::Kind::Date)
            return double(value.date);
        // An empty field, or a text that is not a number, counts as 0.
        return asNumber(rawText(value)).value_or(0);
    }
    case CalcNode::Op::Aggregate: {
        bool empty = false;
        const double value = aggregateValue(aggregates[std::size_t(node.index)], empty);
        if (empty)
            return std::nullopt;
        return value;
    }
    case CalcNode::Op::Neg: {
        const auto a = calculate(node.a);
        return a ? std::optional<double>(-*a) : std::nullopt;
    }
    case CalcNode::Op::Round: {
        const auto a = calculate(node.a);
        if (!a)
            return std::nullopt;
        const double scale = std::pow(10.0, node.number);
        // Half away from zero, on the decimal value as written.
        return std::round(*a * scale + (*a >= 0 ? 1e-9 : -1e-9)) / scale;
    }
    default: break;
    }
    const auto a = calculate(node.a), b = calculate(node.b);
    if (!a || !b)
        return std::nullopt;
    switch (node.op) {
    case CalcNode::Op::Add: return *a + *b;
    case CalcNode::Op::Sub: return *a - *b;
    case CalcNode::Op::Mul: return *a * *b;
    case CalcNode::Op::Div:
        if (*b == 0)
            return std::nullopt;
        return *a / *b;
    default: return std::nullopt;
    }
}

std::string ReportRenderer::Compiled::expand(const CompiledText& text, std::string_view format, bool raw) const
{
    std::string out;
    for (const Segment& segment : text) {
        switch (segment.kind) {
        case Segment::Kind::Literal:
            out += segment.text;
            break;
        case Segment::Kind::Field: {
            const FieldValue& value = values[std::size_t(segment.index)];
            out += raw ? rawText(value) : displayText(value, format);
            break;
        }
        case Segment::Kind::Variable:
            if (variables)
                if (const auto found = variables->find(segment.text); found != variables->end())
                    out += found->second;
            break;
        case Segment::Kind::Page:
            out += std::to_string(page);
            break;
        case Segment::Kind::Pages:
            if (pageCount > 0)
                out += std::to_string(pageCount);
            break;
        case Segment::Kind::Date:
            out += raw ? formatDate(today, "yyyymmdd")
                       : formatDate(today, isDatePattern(format) ? format : std::string_view("dd/mm/yyyy"));
            break;
        case Segment::Kind::Aggregate: {
            bool empty = false;
            const double value = aggregateValue(aggregates[std::size_t(segment.index)], empty);
            // A count is a number of rows: the object's format is for amounts.
            const bool count = aggregates[std::size_t(segment.index)].function == Aggregation::Count;
            if (!empty)
                out += raw ? rawText(FieldValue::Number(value))
                           : displayText(FieldValue::Number(value), count ? std::string_view() : format);
            break;
        }
        case Segment::Kind::Calculation:
            if (const auto value = calculate(segment.index))
                out += raw ? rawText(FieldValue::Number(*value)) : displayText(FieldValue::Number(*value), format);
            break;
        }
    }
    return out;
}

bool ReportRenderer::Compiled::holds(const Condition& condition) const
{
    if (condition.op == Condition::Op::None)
        return false;
    if (condition.op == Condition::Op::Any)
        return std::any_of(condition.parts.begin(), condition.parts.end(), [&](const Condition& c) { return holds(c); });
    if (condition.op == Condition::Op::All)
        return std::all_of(condition.parts.begin(), condition.parts.end(), [&](const Condition& c) { return holds(c); });
    const std::string left = trimmed(expand(condition.left, {}, true));
    if (condition.op == Condition::Op::Truth) {
        const auto number = asNumber(left);
        return !left.empty() && !(number && *number == 0);
    }
    const std::string right = trimmed(expand(condition.right, {}, true));
    int order = 0;
    const auto a = asNumber(left), b = asNumber(right);
    if (a && b)
        order = *a < *b ? -1 : *a > *b ? 1 : 0;
    else
        order = left.compare(right) < 0 ? -1 : left.compare(right) > 0 ? 1 : 0;
    switch (condition.op) {
    case Condition::Op::Eq: return order == 0;
    case Condition::Op::Ne: return order != 0;
    case Condition::Op::Lt: return order < 0;
    case Condition::Op::Gt: return order > 0;
    case Condition::Op::Le: return order <= 0;
    case Condition::Op::Ge: return order >= 0;
    default: return false;
    }
}

void ReportRenderer::Compiled::snapshot(int dataSet)
{
    for (int slot : dataSets[std::size_t(dataSet)].fieldSlots) {
        Field* field = fieldSlots[std::size_t(slot)].second;
        values[std::size_t(slot)] = field ? field->Value() : FieldValue{};
    }
}

void ReportRenderer::Compiled::snapshotMasterRow()
{
    snapshot(master->dataSet);
    // The walked data sets tell their links nothing while the report runs
    // (no window redrawn at each row), so the details are moved here.
    for (int d : followers) {
        DataSet* follower = dataSets[std::size_t(d)].dataSet;
        follower->FollowMaster();
        snapshot(d);
    }
}

void ReportRenderer::Compiled::accumulate(int dataSet)
{
    for (int index : dataSets[std::size_t(dataSet)].aggregates) {
        Aggregate& aggregate = aggregates[std::size_t(index)];
        double number = 0;
        if (aggregate.calculation >= 0) {
            const auto value = calculate(aggregate.calculation);
            if (!value)
                continue;
            number = *value;
            aggregate.sum += number;
            aggregate.minimum = aggregate.count ? std::min(aggregate.minimum, number) : number;
            aggregate.maximum = aggregate.count ? std::max(aggregate.maximum, number) : number;
            ++aggregate.count;
            continue;
        }
        if (aggregate.slot < 0) {
            ++aggregate.count;
            continue;
        }
        const FieldValue& value = values[std::size_t(aggregate.slot)];
        if (value.kind == FieldValue::Kind::Number)
            number = value.number;
        else if (value.kind == FieldValue::Kind::Date)
            number = value.date;
        else if (aggregate.function == Aggregation::Count && !value.IsNull()) {
            ++aggregate.count;
            continue;
        } else
            continue;
        aggregate.sum += number;
        aggregate.minimum = aggregate.count ? std::min(aggregate.minimum, number) : number;
        aggregate.maximum = aggregate.count ? std::max(aggregate.maximum, number) : number;
        ++aggregate.count;
    }
}

void ReportRenderer::Compiled::resetAggregates(int scope)
{
    for (Aggregate& aggregate : aggregates)
        if (aggregate.scope == scope)
            aggregate.reset();
}

// ------------------------------------------------------------------ layout

// Expands the band's texts for the current row and returns its height:
// auto-height texts grow to hold their text, and the band with them.
double ReportRenderer::Compiled::prepare(CompiledBand& band)
{
    double height = band.height;
    for (CompiledObject& object : band.objects) {
        object.visible = !holds(object.hide);
        object.height = object.rect.height();
        if (!object.visible || object.source->kind != ObjectKind::Text)
            continue;
        object.shown = QString::fromStdString(expand(object.text, object.source->format, false));
        if (object.source->hideEmptyLines) {
            QStringList lines = object.shown.split(QLatin1Char('\n'));
            lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
            object.shown = lines.join(QLatin1Char('\n'));
        }
        if (object.source->autoHeight) {
            const QRectF needed = object.metrics->boundingRect(QRectF(0, 0, object.rect.width(), 1e7), object.flags,
                                                       object.shown);
            object.height = std::max(object.height, std::ceil(needed.height()));
            height = std::max(height, object.rect.top() + object.height);
        }
    }
    return height;
}

// Draws a one-line text that fits its frame straight at its baseline, which
// costs a fraction of a laid-out paragraph (most fields of a listing or a
// label); anything else goes through Qt's paragraph layout, cut at the frame.
void ReportRenderer::Compiled::drawText(const CompiledObject& object, const QRectF& rect)
{
    const QFontMetricsF& metrics = *object.metrics;
    if (!object.shown.contains(QLatin1Char('\n')) && metrics.height() <= rect.height() + 0.5 &&
        !(object.flags & Qt::AlignJustify)) {
        const double width = metrics.horizontalAdvance(object.shown);
        if (width <= rect.width()) {
            double left = rect.left();
            if (object.flags & Qt::AlignHCenter)
                left += (rect.width() - width) / 2;
            else if (object.flags & Qt::AlignRight)
                left += rect.width() - width;
            double top = rect.top();
            if (object.flags & Qt::AlignVCenter)
                top += (rect.height() - metrics.height()) / 2;
            else if (object.flags & Qt::AlignBottom)
                top += rect.height() - metrics.height();
            painter->drawText(QPointF(left, top + metrics.ascent()), object.shown);
            return;
        }
    }
    painter->drawText(rect, object.flags, object.shown);
}

void ReportRenderer::Compiled::paint(const CompiledBand& band, double x, double top, const QRectF* clip)
{
    if (sink->wantsTexts())
        for (const CompiledObject& object : band.objects)
            if (object.visible && !object.shown.isEmpty())
                sink->text(page, object.shown);
    if (!painter)
        return;
    painter->save();
    if (clip)
        painter->setClipRect(*clip);
    for (const CompiledObject& object : band.objects) {
        if (!object.visible)
            continue;
        const ReportObject& source = *object.source;
        const QRectF rect(object.rect.left() + x, object.rect.top() + top, object.rect.width(), object.height);
        QPen pen(source.color.empty() ? QColor(Qt::black) : QColor(QString::fromStdString(source.color)));
        pen.setWidthF(object.lineWidth);
        switch (source.kind) {
        case ObjectKind::Text:
            if (!source.fill.empty())
                painter->fillRect(rect, QColor(QString::fromStdString(source.fill)));
            if (source.frame) {
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(rect);
            }
            if (!object.shown.isEmpty()) {
                painter->setPen(Qt::black);
                painter->setFont(object.font);
                drawText(object, rect);
            }
            break;
        case ObjectKind::Line:
            painter->setPen(pen);
            painter->drawLine(QPointF(rect.left(), rect.top()),
                              QPointF(rect.left() + object.rect.width(), rect.top() + object.rect.height()));
            break;
        case ObjectKind::Rect:
            painter->setPen(pen);
            painter->setBrush(source.fill.empty() ? QBrush(Qt::NoBrush)
                                                  : QBrush(QColor(QString::fromStdString(source.fill))));
            painter->drawRect(rect);
            break;
        case ObjectKind::Image:
            if (!object.image.isNull()) {
                // Scaled to fit the frame, its proportions kept, centred.
                QSizeF size = QSizeF(object.image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
                const QRectF target(rect.left() + (rect.width() - size.width()) / 2,
                                    rect.top() + (rect.height() - size.height()) / 2, size.width(), size.height());
                painter->drawImage(target, object.image);
            }
            break;
        }
    }
    painter->restore();
}

// Places a band below the previous one: a band that does not fit on the
// rest of the page goes to the next page, unless the page holds no body
// band yet, in which case a band taller than the page is cut across pages.
void ReportRenderer::Compiled::emitBand(CompiledBand& band, bool body)
{
    if (holds(band.hide))
        return;
    if (!pageOpen)
        startPage();
    double height = prepare(band);
    if (y + height > bottom + 0.5 && pageHasBody) {
        newPage();
        height = prepare(band); // [Page] may have changed
    }
    if (!pageHasBody && y >= bottom) {
        // The page's headers fill it: the band is drawn over their foot
        // rather than below the page, where it would be lost.
        y = std::max(report->page.top * DotsPerMm, bottom - height);
    }
    place(band, height);
    if (body)
        pageHasBody = true;
}

void ReportRenderer::Compiled::place(CompiledBand& band, double height)
{
    const double left = report->page.left * DotsPerMm;
    if (startingPage) {
        // Headers of a page that overflow it are cut at its foot: cutting
        // them across pages would start a page from inside another one's
        // beginning, for ever.
        const QRectF clip(0, y, paperWidth(), std::max(0.0, std::min(height, bottom - y)));
        paint(band, left, y, height > bottom - y ? &clip : nullptr);
        y += height;
        return;
    }
    double done = 0;
    for (;;) {
        const double room = bottom - y;
        const double rest = height - done;
        if (rest <= room + 0.5 || room <= 0) {
            // The whole band, or the last part of a cut one.
            const QRectF clip(0, y, paperWidth(), std::min(rest, std::max(room, 0.0)));
            paint(band, left, y - done, done > 0 || rest > room ? &clip : nullptr);
            y += rest;
            return;
        }
        const QRectF clip(0, y, paperWidth(), room);
        paint(band, left, y - done, &clip);
        done += room;
        pageHasBody = true;
        newPage();
    }
}

void ReportRenderer::Compiled::startPage()
{
    ++page;
    painter = sink->beginPage(page);
    pageOpen = true;
    y = report->page.top * DotsPerMm;
    bottom = paperHeight() - report->page.bottom * DotsPerMm - (pageFooter ? pageFooter->height : 0);
    pageHasBody = false;
    resetAggregates(PageScope);
    if (report->page.labels)
        return;
    startingPage = true;
    if (page == 1 && title && !holds(title->hide))
        place(*title, prepare(*title));
    if (pageHeader && !holds(pageHeader->hide))
        place(*pageHeader, prepare(*pageHeader));
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (groupOpen[g] && groups[g].repeat && groups[g].header && !holds(groups[g].header->hide))
            place(*groups[g].header, prepare(*groups[g].header));
    startingPage = false;
    pageHasBody = false;
}

void ReportRenderer::Compiled::finishPage()
{
    if (pageFooter && !report->page.labels && !holds(pageFooter->hide)) {
        prepare(*pageFooter);
        const double top = paperHeight() - report->page.bottom * DotsPerMm - pageFooter->height;
        paint(*pageFooter, report->page.left * DotsPerMm, top, nullptr);
    }
    sink->endPage(page);
    painter = nullptr;
    pageOpen = false;
    if (!sink->wantsPageAfter(page))
        throw StopRun{};
}

void ReportRenderer::Compiled::newPage()
{
    finishPage();
    startPage();
}

void ReportRenderer::Compiled::openGroups(std::size_t from)
{
    for (std::size_t g = from; g < groups.size(); ++g) {
        groupKeys[g] = expand(groups[g].expression, {}, true);
        resetAggregates(int(g));
        if (groups[g].header)
            emitBand(*groups[g].header, true);
        if (sink->wantsOutline())
            sink->outline(page, int(g), QString::fromStdString(groupKeys[g]));
        groupOpen[g] = true;
    }
}

void ReportRenderer::Compiled::closeGroups(std::size_t from)
{
    for (std::size_t g = groups.size(); g-- > from;) {
        if (groups[g].footer)
            emitBand(*groups[g].footer, true);
        groupOpen[g] = false;
    }
}

void ReportRenderer::Compiled::runBands()
{
    startPage();
    DataSet* data = master ? dataSets[std::size_t(master->dataSet)].dataSet : nullptr;
    if (data && data->Active()) {
        bool any = false;
        while (!data->Eof()) {
            snapshotMasterRow();
            if (!any) {
                openGroups(0);
            } else {
                std::size_t changed = 0;
                while (changed < groups.size() && expand(groups[changed].expression, {}, true) == groupKeys[changed])
                    ++changed;
                if (changed < groups.size()) {
                    // Footers print the values of the group's last row.
                    std::swap(values, previous);
                    closeGroups(changed);
                    std::swap(values, previous);
                    openGroups(changed);
                }
            }
            if (!holds(master->hide)) {
                emitBand(*master, true);
                accumulate(master->dataSet);
                DataSet* rows = detail ? dataSets[std::size_t(detail->dataSet)].dataSet : nullptr;
                if (rows && rows != data && rows->Active()) {
                    for (rows->First(); !rows->Eof(); rows->Next()) {
                        snapshot(detail->dataSet);
                        if (!holds(detail->hide)) {
                            emitBand(*detail, true);
                            accumulate(detail->dataSet);
                        }
                    }
                }
            }
            previous = values;
            any = true;
            data->Next();
        }
        if (any)
            closeGroups(0);
    }
    if (summary)
        emitBand(*summary, true);
    if (pageOpen)
        finishPage();
}

void ReportRenderer::Compiled::runLabels()
{
    const LabelSheet& labels = *report->page.labels;
    const int cells = labels.columns * labels.rows;
    int cell = std::min(labels.firstLabel, cells) - 1;
    startPage();
    DataSet* data = master ? dataSets[std::size_t(master->dataSet)].dataSet : nullptr;
    if (data && data->Active()) {
        const double width = labels.width * DotsPerMm, height = labels.height * DotsPerMm;
        // Labels are cut at their edges only when some object reaches past them.
        bool overflows = false;
        for (const CompiledObject& object : master->objects)
            overflows = overflows || object.source->autoHeight ||
                        !QRectF(0, 0, width, height).contains(object.rect.normalized());
        for (; !data->Eof(); data->Next()) {
            snapshotMasterRow();
            if (holds(master->hide))
                continue;
            if (cell >= cells) {
                newPage();
                cell = 0;
            }
            const bool across = labels.order == FillOrder::AcrossThenDown;
            const int column = across ? cell % labels.columns : cell / labels.rows;
            const int row = across ? cell / labels.columns : cell % labels.rows;
            const double x = (report->page.left + column * (labels.width + labels.hgap)) * DotsPerMm;
            const double top = (report->page.top + row * (labels.height + labels.vgap)) * DotsPerMm;
            prepare(*master);
            const QRectF clip(x, top, width, height);
            paint(*master, x, top, overflows ? &clip : nullptr);
            accumulate(master->dataSet);
            ++cell;
        }
    }
    finishPage();
}

int ReportRenderer::run(PageSink& sink, int pageCount)
{
    Compiled& c = *m;
    c.sink = &sink;
    c.painter = nullptr;
    c.page = 0;
    c.pageCount = pageCount;
    c.pageOpen = false;
    c.startingPage = false;
    c.today = dbfdate::today();
    c.variables = &ReportVariables::global().values();
    c.values.assign(c.fieldSlots.size(), FieldValue{});
    c.previous = c.values;
    c.groupOpen.assign(c.groups.size(), false);
    for (Aggregate& aggregate : c.aggregates)
        aggregate.reset();

    // Every data set the template reads starts on its first row; windows
    // bound to them are not redrawn while the report walks them.
    std::vector<DataSet*> walked;
    for (std::size_t d = 0; d < c.dataSets.size(); ++d) {
        DataSet* data = c.dataSets[d].dataSet;
        if (!c.dataSets[d].read || !data->Active() ||
            std::find(walked.begin(), walked.end(), data) != walked.end())
            continue;
        data->DisableControls();
        walked.push_back(data);
        data->First();
    }
    for (std::size_t d = 0; d < c.dataSets.size(); ++d)
        if (c.dataSets[d].dataSet->Active())
            c.snapshot(int(d));
    // The details of the master band's rows, found by their links: a
    // subscriber's complement, and through it his paying third party.
    c.followers.clear();
    if (c.master) {
        std::vector<const DataSet*> masters{c.dataSets[std::size_t(c.master->dataSet)].dataSet};
        for (bool found = true; found;) {
            found = false;
            for (std::size_t d = 0; d < c.dataSets.size(); ++d) {
                DataSet* data = c.dataSets[d].dataSet;
                const DataSource* link = data->MasterSource();
                if (!c.dataSets[d].read || !data->Active() || !link || data == masters.front() ||
                    std::find(c.followers.begin(), c.followers.end(), int(d)) != c.followers.end() ||
                    std::find(masters.begin(), masters.end(), link->GetDataSet()) == masters.end())
                    continue;
                masters.push_back(data);
                c.followers.push_back(int(d));
                found = true;
            }
        }
    }
    struct Restore {
        std::vector<DataSet*>& walked;
        ~Restore()
        {
            for (DataSet* data : walked)
                data->EnableControls();
        }
    } restore{walked};
    try {
        if (c.report->page.labels)
            c.runLabels();
        else
            c.runBands();
    } catch (const StopRun&) {
    }
    return c.page;
}

} // namespace korbal::reports
