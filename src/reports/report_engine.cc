#include "reports/report_engine.h"

#include "reports/report_messages.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace korbal::reports {

namespace {

class CountingSink : public PageSink {
public:
    explicit CountingSink(std::function<bool(int)> progress = {}, std::vector<OutlineEntry>* outline = nullptr)
        : m_progress(std::move(progress)), m_outline(outline)
    {
    }
    QPainter* beginPage(int) override { return nullptr; }
    void endPage(int page) override
    {
        if (m_progress)
            m_going = m_progress(page);
    }
    bool wantsPageAfter(int) override { return m_going; }
    bool wantsOutline() const override { return m_outline != nullptr; }
    void outline(int page, int level, const QString& text) override { m_outline->push_back({page, level, text}); }

private:
    std::function<bool(int)> m_progress;
    std::vector<OutlineEntry>* m_outline;
    bool m_going = true;
};

class PdfSink : public PageSink {
public:
    PdfSink(QPdfWriter& writer, const std::string& path) : m_writer(writer), m_path(path) {}
    QPainter* beginPage(int number) override
    {
        if (number == 1) {
            if (!m_painter.begin(&m_writer))
                throw EReportError(formatMessage(text::CannotWritePdf, {m_path}));
        } else {
            m_writer.newPage();
        }
        return &m_painter;
    }
    void endPage(int) override {}
    void finish() { m_painter.end(); }

private:
    QPdfWriter& m_writer;
    QPainter m_painter;
    std::string m_path;
};

// Pages from..to of a printer: the painter is scaled from dots to the
// printer's resolution; pages outside the range are laid out only.
class PrinterSink : public PageSink {
public:
    PrinterSink(QPagedPaintDevice& device, int from, int to) : m_device(device), m_from(from), m_to(to) {}
    QPainter* beginPage(int number) override
    {
        if (number < m_from)
            return nullptr;
        if (!m_painter.isActive()) {
            if (!m_painter.begin(&m_device))
                throw EReportError(std::string(text::CannotPrint));
            const double scale = m_device.logicalDpiX() / ReportRenderer::DotsPerInch;
            m_painter.scale(scale, m_device.logicalDpiY() / ReportRenderer::DotsPerInch);
        } else {
            m_device.newPage();
        }
        ++m_printed;
        return &m_painter;
    }
    void endPage(int) override {}
    bool wantsPageAfter(int number) override { return m_to == 0 || number < m_to; }
    int finish()
    {
        if (m_painter.isActive())
            m_painter.end();
        return m_printed;
    }

private:
    QPagedPaintDevice& m_device;
    int m_from, m_to;
    int m_printed = 0;
    QPainter m_painter;
};

// Walks the pages without drawing them until one prints the text searched.
class FindSink : public PageSink {
public:
    FindSink(const QString& text, int from) : m_text(text), m_from(from) {}
    QPainter* beginPage(int) override { return nullptr; }
    void endPage(int) override {}
    bool wantsPageAfter(int) override { return m_found == 0; }
    bool wantsTexts() const override { return true; }
    void text(int page, const QString& text) override
    {
        if (m_found == 0 && page >= m_from && text.contains(m_text, Qt::CaseInsensitive))
            m_found = page;
    }
    int found() const { return m_found; }

private:
    QString m_text;
    int m_from;
    int m_found = 0;
};

class ImageSink : public PageSink {
public:
    ImageSink(int page, QImage& image, double scale) : m_page(page), m_image(image), m_scale(scale) {}
    QPainter* beginPage(int number) override
    {
        if (number != m_page)
            return nullptr;
        m_image.fill(Qt::white);
        m_painter.begin(&m_image);
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.setRenderHint(QPainter::TextAntialiasing);
        m_painter.scale(m_scale, m_scale);
        return &m_painter;
    }
    void endPage(int number) override
    {
        if (number == m_page)
            m_painter.end();
    }
    bool wantsPageAfter(int number) override { return number < m_page; }

private:
    int m_page;
    QImage& m_image;
    double m_scale;
    QPainter m_painter;
};

} // namespace

ReportTemplate emptyTemplate(const std::string& name)
{
    ReportTemplate report;
    report.name = name;
    return report;
}

ReportEngine::ReportEngine() : m_template(std::make_unique<ReportTemplate>(emptyTemplate({}))) {}
ReportEngine::~ReportEngine() = default;

void ReportEngine::bind(const std::string& name, DataSet& dataSet)
{
    for (auto& binding : m_bindings)
        if (binding.first == name) {
            binding.second = &dataSet;
            return;
        }
    m_bindings.emplace_back(name, &dataSet);
}

bool ReportEngine::loadFromFile(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    m_path = path;
    m_template = std::make_unique<ReportTemplate>(emptyTemplate(info.completeBaseName().toStdString()));
    if (!info.exists())
        return false;
    auto loaded = std::make_unique<ReportTemplate>(readTemplateFile(path));
    // The references are checked now against the data sets already open.
    ReportRenderer check(*loaded, info.absolutePath().toStdString(), m_bindings);
    m_template = std::move(loaded);
    return true;
}

void ReportEngine::setTemplate(ReportTemplate report, std::string path)
{
    m_template = std::make_unique<ReportTemplate>(std::move(report));
    m_path = std::move(path);
}

void ReportEngine::save() const { saveTemplateFile(*m_template, m_path); }

std::unique_ptr<ReportRenderer> ReportEngine::renderer() const
{
    const QString folder = m_path.empty() ? QString(".") : QFileInfo(QString::fromStdString(m_path)).absolutePath();
    return std::make_unique<ReportRenderer>(*m_template, folder.toStdString(), m_bindings);
}

int ReportEngine::pageCount(const std::function<bool(int)>& progress, std::vector<OutlineEntry>* outline)
{
    if (outline)
        outline->clear();
    CountingSink sink(progress, outline);
    return renderer()->run(sink, 0);
}

int ReportEngine::exportPdf(const std::string& path)
{
    auto layout = renderer();
    int pages = 0;
    if (layout->usesPageCount()) {
        CountingSink counting;
        pages = layout->run(counting, 0);
    }
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError(formatMessage(text::CannotWritePdf, {path}));
    {
        QPdfWriter writer(&file);
        writer.setResolution(int(ReportRenderer::DotsPerInch));
        writer.setCreator("Korbal");
        writer.setTitle(QString::fromStdString(m_template->name));
        const PageSetup& page = m_template->page;
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        PdfSink sink(writer, path);
        pages = layout->run(sink, pages);
        sink.finish();
    }
    if (!file.commit())
        throw EReportError(formatMessage(text::CannotWritePdf, {path}));
    return pages;
}

int ReportEngine::print(QPagedPaintDevice& device, int from, int to)
{
    auto layout = renderer();
    int pages = 0;
    if (layout->usesPageCount()) {
        CountingSink counting;
        pages = layout->run(counting, 0);
    }
    const PageSetup& page = m_template->page;
    device.setPageLayout(QPageLayout(
        QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    PrinterSink sink(device, std::max(from, 1), to);
    layout->run(sink, pages);
    return sink.finish();
}

int ReportEngine::findText(const QString& text, int fromPage)
{
    if (text.isEmpty())
        return 0;
    auto layout = renderer();
    FindSink sink(text, fromPage);
    layout->run(sink, 0);
    return sink.found();
}

QImage ReportEngine::pageImage(int number, double dpi, int pageCount)
{
    auto layout = renderer();
    if (pageCount == 0 && layout->usesPageCount()) {
        CountingSink counting;
        pageCount = layout->run(counting, 0);
    }
    pageCount = std::max(pageCount, 0);
    const double scale = dpi / ReportRenderer::DotsPerInch;
    QImage image(int(std::lround(layout->paperWidth() * scale)), int(std::lround(layout->paperHeight() * scale)),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageSink sink(number, image, scale);
    layout->run(sink, pageCount);
    return image;
}

} // namespace korbal::reports
