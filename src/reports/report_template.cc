#include "reports/report_template.h"

#include "reports/report_messages.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <charconv>
#include <map>

namespace korbal::reports {

namespace {

struct NamedSize {
    const char* name;
    double width, height;
};
constexpr NamedSize PaperSizes[] = {
    {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

const std::map<std::string, BandKind, std::less<>>& bandElements()
{
    static const std::map<std::string, BandKind, std::less<>> elements = {
        {"title", BandKind::Title},         {"pageHeader", BandKind::PageHeader},
        {"masterData", BandKind::MasterData}, {"detailData", BandKind::DetailData},
        {"pageFooter", BandKind::PageFooter}, {"summary", BandKind::Summary},
    };
    return elements;
}

std::string number(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// One pass over the XML text; attributes are checked as they are read and
// every error names the template and the line.
class Reader {
public:
    Reader(std::string_view xml, const std::string& name)
        : m_xml(QByteArray::fromRawData(xml.data(), qsizetype(xml.size()))), m_name(name)
    {
    }

    ReportTemplate read()
    {
        ReportTemplate report;
        report.name = m_name;
        if (!m_xml.readNextStartElement())
            xmlError();
        if (m_xml.name() != u"report")
            throw EReportError(formatMessage(text::NotATemplate, {m_name}));
        while (m_xml.readNextStartElement()) {
            const std::string element = m_xml.name().toString().toStdString();
            if (element == "page") {
                readPage(report.page);
            } else if (element == "group") {
                report.groups.push_back(readGroup());
            } else if (auto found = bandElements().find(element); found != bandElements().end()) {
                std::optional<Band>& slot = bandSlot(report, found->second);
                if (slot)
                    fail(text::TwiceBand, element);
                slot = readBand(element, found->second == BandKind::MasterData || found->second == BandKind::DetailData);
            } else {
                unknown();
            }
        }
        if (m_xml.hasError())
            xmlError();
        return report;
    }

private:
    static std::optional<Band>& bandSlot(ReportTemplate& report, BandKind kind)
    {
        switch (kind) {
        case BandKind::Title: return report.title;
        case BandKind::PageHeader: return report.pageHeader;
        case BandKind::MasterData: return report.masterData;
        case BandKind::DetailData: return report.detailData;
        case BandKind::PageFooter: return report.pageFooter;
        default: return report.summary;
        }
    }

    [[noreturn]] void xmlError()
    {
        throw EReportError(formatMessage(text::XmlError, {m_name, int(m_xml.lineNumber()),
                                                          m_xml.errorString().toStdString()}));
    }
    [[noreturn]] void fail(std::string_view pattern, const std::string& what)
    {
        throw EReportError(formatMessage(pattern, {m_name, int(m_xml.lineNumber()), what}));
    }
    [[noreturn]] void unknown() { fail(text::UnknownElement, m_xml.name().toString().toStdString()); }
    [[noreturn]] void badValue(const std::string& value, const std::string& attribute)
    {
        throw EReportError(formatMessage(text::BadValue, {m_name, int(m_xml.lineNumber()), value, attribute}));
    }

    std::optional<std::string> attribute(const char* name) const
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        if (!attributes.hasAttribute(QLatin1String(name)))
            return std::nullopt;
        return attributes.value(QLatin1String(name)).toString().toStdString();
    }
    std::string text(const char* name, std::string fallback = {}) const
    {
        return attribute(name).value_or(std::move(fallback));
    }
    double real(const char* name, double fallback, double minimum = 0)
    {
        const auto value = attribute(name);
        if (!value)
            return fallback;
        double out = 0;
        const auto result = std::from_chars(value->data(), value->data() + value->size(), out);
        if (result.ec != std::errc() || result.ptr != value->data() + value->size() || out < minimum || out > 10000)
            badValue(*value, name);
        return out;
    }
    int integer(const char* name, int fallback, int minimum)
    {
        const auto value = attribute(name);
        if (!value)
            return fallback;
        int out = 0;
        const auto result = std::from_chars(value->data(), value->data() + value->size(), out);
        if (result.ec != std::errc() || result.ptr != value->data() + value->size() || out < minimum || out > 1000)
            badValue(*value, name);
        return out;
    }
    bool flag(const char* name, bool fallback)
    {
        const auto value = attribute(name);
        if (!value)
            return fallback;
        if (*value == "true")
            return true;
        if (*value == "false")
            return false;
        badValue(*value, name);
    }
    template <typename E, std::size_t N>
    E choice(const char* name, E fallback, const std::pair<const char*, E> (&choices)[N])
    {
        const auto value = attribute(name);
        if (!value)
            return fallback;
        for (const auto& [word, result] : choices)
            if (*value == word)
                return result;
        badValue(*value, name);
    }

    void readPage(PageSetup& page)
    {
        page.size = text("size", "A4");
        if (page.size == "custom") {
            page.width = real("width", 210, 1);
            page.height = real("height", 297, 1);
        } else if (const auto size = paperSize(page.size)) {
            std::tie(page.width, page.height) = *size;
        } else {
            badValue(page.size, "size");
        }
        page.landscape = choice("orientation", false, {std::pair{"portrait", false}, std::pair{"landscape", true}});
        page.left = real("left", 10);
        page.top = real("top", 10);
        page.right = real("right", 10);
        page.bottom = real("bottom", 10);
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"labels")
                unknown();
            LabelSheet labels;
            labels.columns = integer("columns", 1, 1);
            labels.rows = integer("rows", 1, 1);
            labels.width = real("width", 70, 1);
            labels.height = real("height", 37, 1);
            labels.hgap = real("hgap", 0);
            labels.vgap = real("vgap", 0);
            labels.order = choice("order", FillOrder::AcrossThenDown,
                                  {std::pair{"across", FillOrder::AcrossThenDown},
                                   std::pair{"down", FillOrder::DownThenAcross}});
            labels.firstLabel = integer("first", 1, 1);
            if (labels.firstLabel > labels.columns * labels.rows)
                badValue(std::to_string(labels.firstLabel), "first");
            page.labels = labels;
            m_xml.skipCurrentElement();
        }
    }

    Group readGroup()
    {
        Group group;
        group.expression = text("expression");
        if (group.expression.empty())
            badValue("", "expression");
        group.repeatHeader = flag("repeatHeader", false);
        while (m_xml.readNextStartElement()) {
            const std::string element = m_xml.name().toString().toStdString();
            if (element == "header" && !group.header)
                group.header = readBand(element, false);
            else if (element == "footer" && !group.footer)
                group.footer = readBand(element, false);
            else if (element == "header" || element == "footer")
                fail(text::TwiceBand, element);
            else
                unknown();
        }
        return group;
    }

    Band readBand(const std::string& element, bool data)
    {
        Band band;
        band.height = real("height", 0);
        band.hideIf = text("hideIf");
        if (data) {
            band.dataSet = text("dataSet");
            if (band.dataSet.empty())
                fail(text::NoDataSetName, element);
        }
        while (m_xml.readNextStartElement())
            band.objects.push_back(readObject());
        return band;
    }

    ReportObject readObject()
    {
        ReportObject object;
        const auto name = m_xml.name();
        if (name == u"text")
            object.kind = ObjectKind::Text;
        else if (name == u"line")
            object.kind = ObjectKind::Line;
        else if (name == u"rect")
            object.kind = ObjectKind::Rect;
        else if (name == u"image")
            object.kind = ObjectKind::Image;
        else
            unknown();
        object.name = text("name");
        object.x = real("x", 0);
        object.y = real("y", 0);
        // Lines go from (x, y) to (x + width, y + height): either may be negative.
        const double minimum = object.kind == ObjectKind::Line ? -10000 : 0;
        object.width = real("width", 0, minimum);
        object.height = real("height", 0, minimum);
        object.hideIf = text("hideIf");
        object.lineWidth = real("lineWidth", 0.2);
        object.color = text("color");
        if (!object.color.empty() && !QColor::isValidColorName(QString::fromStdString(object.color)))
            badValue(object.color, "color");
        object.fill = text("fill");
        if (!object.fill.empty() && !QColor::isValidColorName(QString::fromStdString(object.fill)))
            badValue(object.fill, "fill");
        switch (object.kind) {
        case ObjectKind::Text:
            object.format = text("format");
            object.align = choice("align", HAlign::Left,
                                  {std::pair{"left", HAlign::Left}, std::pair{"center", HAlign::Center},
                                   std::pair{"right", HAlign::Right}, std::pair{"justify", HAlign::Justify}});
            object.valign = choice("valign", VAlign::Top,
                                   {std::pair{"top", VAlign::Top}, std::pair{"middle", VAlign::Middle},
                                    std::pair{"bottom", VAlign::Bottom}});
            object.font.family = text("font", object.font.family);
            object.font.size = real("size", object.font.size, 1);
            object.font.bold = flag("bold", false);
            object.font.italic = flag("italic", false);
            object.font.underline = flag("underline", false);
            object.wordWrap = flag("wordWrap", true);
            object.autoHeight = flag("autoHeight", false);
            object.hideEmptyLines = flag("hideEmptyLines", false);
            object.frame = flag("frame", false);
            object.text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toStdString();
            if (m_xml.hasError())
                xmlError();
            return object;
        case ObjectKind::Image:
            object.file = text("file");
            break;
        default:
            break;
        }
        if (m_xml.readNextStartElement())
            unknown();
        return object;
    }

    QXmlStreamReader m_xml;
    std::string m_name;
};

void writeBand(QXmlStreamWriter& xml, const char* element, const Band& band, bool data)
{
    const ReportObject defaults;
    xml.writeStartElement(QLatin1String(element));
    if (data)
        xml.writeAttribute("dataSet", QString::fromStdString(band.dataSet));
    xml.writeAttribute("height", QString::fromStdString(number(band.height)));
    if (!band.hideIf.empty())
        xml.writeAttribute("hideIf", QString::fromStdString(band.hideIf));
    for (const ReportObject& object : band.objects) {
        static constexpr const char* Elements[] = {"text", "line", "rect", "image"};
        xml.writeStartElement(QLatin1String(Elements[int(object.kind)]));
        auto put = [&](const char* name, const std::string& value) {
            xml.writeAttribute(QLatin1String(name), QString::fromStdString(value));
        };
        auto putFlag = [&](const char* name, bool value, bool fallback) {
            if (value != fallback)
                put(name, value ? "true" : "false");
        };
        if (!object.name.empty())
            put("name", object.name);
        put("x", number(object.x));
        put("y", number(object.y));
        put("width", number(object.width));
        put("height", number(object.height));
        if (!object.hideIf.empty())
            put("hideIf", object.hideIf);
        if (object.kind != ObjectKind::Image && object.lineWidth != defaults.lineWidth)
            put("lineWidth", number(object.lineWidth));
        if (!object.color.empty())
            put("color", object.color);
        if (!object.fill.empty())
            put("fill", object.fill);
        if (object.kind == ObjectKind::Image)
            put("file", object.file);
        if (object.kind == ObjectKind::Text) {
            static constexpr const char* Aligns[] = {"left", "center", "right", "justify"};
            static constexpr const char* VAligns[] = {"top", "middle", "bottom"};
            if (!object.format.empty())
                put("format", object.format);
            if (object.align != HAlign::Left)
                put("align", Aligns[int(object.align)]);
            if (object.valign != VAlign::Top)
                put("valign", VAligns[int(object.valign)]);
            if (object.font.family != defaults.font.family)
                put("font", object.font.family);
            if (object.font.size != defaults.font.size)
                put("size", number(object.font.size));
            putFlag("bold", object.font.bold, false);
            putFlag("italic", object.font.italic, false);
            putFlag("underline", object.font.underline, false);
            putFlag("wordWrap", object.wordWrap, true);
            putFlag("autoHeight", object.autoHeight, false);
            putFlag("hideEmptyLines", object.hideEmptyLines, false);
            putFlag("frame", object.frame, false);
            xml.writeCharacters(QString::fromStdString(object.text));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// The writer escapes every double quote; in element text a quote needs
// none, and [DataSet."FIELD"] stays readable there as it is written by hand.
std::string readableQuotes(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size());
    bool inTag = false;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '<')
            inTag = true;
        else if (xml[i] == '>')
            inTag = false;
        if (!inTag && xml.compare(i, 6, "&quot;") == 0) {
            out += '"';
            i += 5;
            continue;
        }
        out += xml[i];
    }
    return out;
}

} // namespace

std::optional<std::pair<double, double>> paperSize(std::string_view name)
{
    for (const NamedSize& size : PaperSizes)
        if (name == size.name)
            return std::pair{size.width, size.height};
    return std::nullopt;
}

ReportTemplate parseTemplate(std::string_view xml, const std::string& name)
{
    return Reader(xml, name).read();
}

ReportTemplate readTemplateFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(formatMessage(text::CannotRead, {path}));
    const QByteArray bytes = file.readAll();
    return parseTemplate(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                         QFileInfo(file).completeBaseName().toStdString());
}

std::string templateXml(const ReportTemplate& report)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement("report");
    xml.writeAttribute("version", "1");

    const PageSetup& page = report.page;
    xml.writeStartElement("page");
    xml.writeAttribute("size", QString::fromStdString(page.size));
    if (page.size == "custom") {
        xml.writeAttribute("width", QString::fromStdString(number(page.width)));
        xml.writeAttribute("height", QString::fromStdString(number(page.height)));
    }
    xml.writeAttribute("orientation", page.landscape ? "landscape" : "portrait");
    xml.writeAttribute("left", QString::fromStdString(number(page.left)));
    xml.writeAttribute("top", QString::fromStdString(number(page.top)));
    xml.writeAttribute("right", QString::fromStdString(number(page.right)));
    xml.writeAttribute("bottom", QString::fromStdString(number(page.bottom)));
    if (page.labels) {
        const LabelSheet& labels = *page.labels;
        xml.writeStartElement("labels");
        xml.writeAttribute("columns", QString::number(labels.columns));
        xml.writeAttribute("rows", QString::number(labels.rows));
        xml.writeAttribute("width", QString::fromStdString(number(labels.width)));
        xml.writeAttribute("height", QString::fromStdString(number(labels.height)));
        xml.writeAttribute("hgap", QString::fromStdString(number(labels.hgap)));
        xml.writeAttribute("vgap", QString::fromStdString(number(labels.vgap)));
        xml.writeAttribute("order", labels.order == FillOrder::AcrossThenDown ? "across" : "down");
        xml.writeAttribute("first", QString::number(labels.firstLabel));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    if (report.title)
        writeBand(xml, "title", *report.title, false);
    if (report.pageHeader)
        writeBand(xml, "pageHeader", *report.pageHeader, false);
    for (const Group& group : report.groups) {
        xml.writeStartElement("group");
        xml.writeAttribute("expression", QString::fromStdString(group.expression));
        if (group.repeatHeader)
            xml.writeAttribute("repeatHeader", "true");
        if (group.header)
            writeBand(xml, "header", *group.header, false);
        if (group.footer)
            writeBand(xml, "footer", *group.footer, false);
        xml.writeEndElement();
    }
    if (report.masterData)
        writeBand(xml, "masterData", *report.masterData, true);
    if (report.detailData)
        writeBand(xml, "detailData", *report.detailData, true);
    if (report.pageFooter)
        writeBand(xml, "pageFooter", *report.pageFooter, false);
    if (report.summary)
        writeBand(xml, "summary", *report.summary, false);
    xml.writeEndElement();
    xml.writeEndDocument();
    return readableQuotes(out.toStdString());
}

void saveTemplateFile(const ReportTemplate& report, const std::string& path)
{
    QSaveFile file(QString::fromStdString(path));
    const std::string xml = templateXml(report);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.data(), qint64(xml.size())) != qint64(xml.size()) ||
        !file.commit())
        throw EReportError(formatMessage(text::CannotWrite, {path, file.errorString().toStdString()}));
}

} // namespace korbal::reports
