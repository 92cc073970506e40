#include "reports/prepared_report.h"

#include "reports/report_engine.h"
#include "reports/report_messages.h"

#include <QDataStream>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <limits>

namespace korbal::reports {

namespace {

constexpr quint32 Magic = 0x4B425052; // "KBPR"
constexpr quint16 Version = 1;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

QPageLayout pageLayout(const PageSetup& page)
{
    return QPageLayout(
        QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// Records each page as drawing commands and writes it at once with the
// texts it prints, so that memory holds one page whatever the report's size.
class RecordingSink : public PageSink {
public:
    explicit RecordingSink(QDataStream& out) : m_out(out) {}
    QPainter* beginPage(int) override
    {
        m_picture = QPicture();
        m_texts.clear();
        m_painter.begin(&m_picture);
        return &m_painter;
    }
    void endPage(int) override
    {
        m_painter.end();
        offsets.push_back(m_out.device()->pos());
        m_out << QByteArray(m_picture.data(), qsizetype(m_picture.size())) << m_texts;
    }
    bool wantsTexts() const override { return true; }
    void text(int, const QString& text) override { m_texts << text; }
    bool wantsOutline() const override { return true; }
    void outline(int page, int level, const QString& text) override { entries.push_back({page, level, text}); }

    std::vector<std::int64_t> offsets;
    std::vector<OutlineEntry> entries;

private:
    QDataStream& m_out;
    QPicture m_picture;
    QPainter m_painter;
    QStringList m_texts;
};

// A picture played on a device scales itself by the device's resolution over
// its own; pages are recorded in dots, drawn with the painter's scale alone.
void undoPictureScale(QPainter& painter, const QPaintDevice& device)
{
    static const QPicture picture;
    painter.scale(double(picture.logicalDpiX()) / device.logicalDpiX(),
                  double(picture.logicalDpiY()) / device.logicalDpiY());
}

} // namespace

struct PreparedReport::Page {
    QPicture picture;
    QStringList texts;
};

const char* PreparedReport::filter() { return "États préparés (*.kbp)"; }

int PreparedReport::write(ReportEngine& engine, const std::string& path)
{
    auto layout = engine.renderer();
    const int pages = layout->usesPageCount() ? engine.pageCount() : 0;
    const PageSetup& page = engine.reportTemplate().page;

    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError(formatMessage(text::CannotWritePrepared, {path}));
    QDataStream out(&file);
    out.setVersion(StreamVersion);
    out << Magic << Version << QString::fromStdString(engine.reportTemplate().name)
        << QString::fromStdString(page.size) << page.width << page.height << page.landscape << page.left << page.top
        << page.right << page.bottom << layout->paperWidth() << layout->paperHeight();
    RecordingSink sink(out);
    layout->run(sink, pages);
    const qint64 tail = file.pos();
    out << qint32(sink.entries.size());
    for (const OutlineEntry& entry : sink.entries)
        out << qint32(entry.page) << qint32(entry.level) << entry.text;
    out << qint32(sink.offsets.size());
    for (std::int64_t offset : sink.offsets)
        out << qint64(offset);
    out << qint64(tail) << Magic;
    if (out.status() != QDataStream::Ok || !file.commit())
        throw EReportError(formatMessage(text::CannotWritePrepared, {path}));
    return int(sink.offsets.size());
}

PreparedReport::PreparedReport(std::string path) : m_path(std::move(path)), m_file(QString::fromStdString(m_path)) {}
PreparedReport::~PreparedReport() = default;

std::unique_ptr<PreparedReport> PreparedReport::open(const std::string& path)
{
    std::unique_ptr<PreparedReport> report(new PreparedReport(path));
    QFile& file = report->m_file;
    if (!file.open(QIODevice::ReadOnly))
        throw EReportError(formatMessage(text::CannotReadPrepared, {path}));
    QDataStream in(&file);
    in.setVersion(StreamVersion);
    auto invalid = [&] { return EReportError(formatMessage(text::NotPrepared, {path})); };

    quint32 magic = 0;
    quint16 version = 0;
    QString size;
    PageSetup& page = report->m_page;
    in >> magic >> version;
    if (magic != Magic || version != Version)
        throw invalid();
    in >> report->m_name >> size >> page.width >> page.height >> page.landscape >> page.left >> page.top >>
        page.right >> page.bottom >> report->m_paperWidth >> report->m_paperHeight;
    page.size = size.toStdString();
    const qint64 header = file.pos();
    // The paper is the page of a template (1 mm to 10 m a side) in dots, as
    // the layout gave it: anything else would size the page images wildly.
    auto side = [](double mm) { return mm >= 1 && mm <= 10000; };
    auto sameDots = [](double dots, double mm) { return std::abs(dots - mm * ReportRenderer::DotsPerMm) < 0.5; };
    if (in.status() != QDataStream::Ok || file.size() < header + 12 || !side(page.width) || !side(page.height) ||
        !sameDots(report->m_paperWidth, page.paperWidth()) || !sameDots(report->m_paperHeight, page.paperHeight()))
        throw invalid();

    qint64 tail = 0;
    file.seek(file.size() - 12);
    in >> tail >> magic;
    if (in.status() != QDataStream::Ok || magic != Magic || tail < header || tail > file.size() - 12)
        throw invalid();
    report->m_tail = tail;
    file.seek(tail);
    // Counts are checked against what the file can hold before anything is
    // reserved: a damaged file must not make the program allocate wildly.
    const qint64 room = file.size() - tail;
    qint32 entries = 0;
    in >> entries;
    if (entries < 0 || entries > room)
        throw invalid();
    for (qint32 i = 0; i < entries && in.status() == QDataStream::Ok; ++i) {
        qint32 pageNumber = 0, level = 0;
        QString text;
        in >> pageNumber >> level >> text;
        report->m_outline.push_back({pageNumber, level, text});
    }
    qint32 pages = 0;
    in >> pages;
    if (in.status() != QDataStream::Ok || pages < 0 || qint64(pages) * 8 > room)
        throw invalid();
    report->m_offsets.reserve(std::size_t(pages));
    for (qint32 i = 0; i < pages; ++i) {
        qint64 offset = 0;
        in >> offset;
        if (offset < header || offset >= tail)
            throw invalid();
        report->m_offsets.push_back(offset);
    }
    if (in.status() != QDataStream::Ok)
        throw invalid();
    return report;
}

PreparedReport::Page PreparedReport::readPage(int number) const
{
    Page page;
    if (number < 1 || number > pageCount())
        return page;
    auto invalid = [&] { return EReportError(formatMessage(text::NotPrepared, {m_path})); };
    QDataStream in(&m_file);
    in.setVersion(StreamVersion);
    const qint64 start = m_offsets[std::size_t(number - 1)];
    m_file.seek(start);
    // The drawing commands and the list of texts, read by hand: each count
    // is checked against the bytes that lie before the outline first, so
    // that a damaged count is refused instead of reserving its size.
    qint64 room = m_tail - start;
    quint32 length = 0;
    in >> length;
    room -= 4;
    if (in.status() != QDataStream::Ok || length == 0 || qint64(length) > room ||
        length > quint32(std::numeric_limits<int>::max()))
        throw invalid();
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    if (in.readRawData(data.data(), int(length)) != int(length))
        throw invalid();
    room -= qint64(length);
    quint32 texts = 0;
    in >> texts;
    room -= 4;
    if (in.status() != QDataStream::Ok || qint64(texts) * 4 > room)
        throw invalid();
    page.texts.reserve(qsizetype(texts));
    for (quint32 i = 0; i < texts; ++i) {
        QString text;
        in >> text;
        if (in.status() != QDataStream::Ok)
            throw invalid();
        page.texts << text;
    }
    page.picture.setData(data.constData(), uint(data.size()));
    return page;
}

QImage PreparedReport::pageImage(int number, double dpi) const
{
    const double scale = dpi / ReportRenderer::DotsPerInch;
    QImage image(int(std::lround(m_paperWidth * scale)), int(std::lround(m_paperHeight * scale)),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    const Page page = readPage(number);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    undoPictureScale(painter, image);
    painter.drawPicture(0, 0, page.picture);
    return image;
}

int PreparedReport::findText(const QString& text, int fromPage) const
{
    if (text.isEmpty())
        return 0;
    for (int number = std::max(fromPage, 1); number <= pageCount(); ++number)
        for (const QString& printed : readPage(number).texts)
            if (printed.contains(text, Qt::CaseInsensitive))
                return number;
    return 0;
}

void PreparedReport::exportPdf(const std::string& path) const
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError(formatMessage(text::CannotWritePdf, {path}));
    {
        QPdfWriter writer(&file);
        writer.setResolution(int(ReportRenderer::DotsPerInch));
        writer.setCreator("Korbal");
        writer.setTitle(m_name);
        writer.setPageLayout(pageLayout(m_page));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EReportError(formatMessage(text::CannotWritePdf, {path}));
        undoPictureScale(painter, writer);
        for (int number = 1; number <= pageCount(); ++number) {
            if (number > 1)
                writer.newPage();
            painter.drawPicture(0, 0, readPage(number).picture);
        }
        painter.end();
    }
    if (!file.commit())
        throw EReportError(formatMessage(text::CannotWritePdf, {path}));
}

int PreparedReport::print(QPagedPaintDevice& device, int from, int to) const
{
    device.setPageLayout(pageLayout(m_page));
    from = std::max(from, 1);
    to = to == 0 ? pageCount() : std::min(to, pageCount());
    if (from > to)
        return 0;
    QPainter painter;
    if (!painter.begin(&device))
        throw EReportError(std::string(text::CannotPrint));
    painter.scale(device.logicalDpiX() / ReportRenderer::DotsPerInch,
                  device.logicalDpiY() / ReportRenderer::DotsPerInch);
    undoPictureScale(painter, device);
    for (int number = from; number <= to; ++number) {
        if (number > from)
            device.newPage();
        painter.drawPicture(0, 0, readPage(number).picture);
    }
    painter.end();
    return to - from + 1;
}

} // namespace korbal::reports
