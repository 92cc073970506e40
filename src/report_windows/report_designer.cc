#include "report_windows/report_designer.h"

#include "reports/report_engine.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace korbal::reportwin {

using namespace korbal::reports;

namespace text {
inline const char* const Caption = "Concepteur d'état";
inline const char* const SaveQuestion = "Enregistrer les modifications du modèle ?";
inline const char* const NoMasterData = "Ajoutez d'abord une bande de données maîtres";
inline const char* const BadColor = "Couleur « %1 » incorrecte : écrivez #RRGGBB, par exemple #C00000 (vide : %2)";
inline const char* const ColorHint = "#RRGGBB, par exemple #C00000";
inline const char* const ChooseImage = "Choisir une image";
inline const char* const ImageFilter = "Images (*.png *.jpg *.jpeg *.bmp *.gif)";
inline const char* const NotAnImage = "Le fichier « %1 » n'est pas une image lisible";
} // namespace text

namespace {

constexpr double Step = 0.5;          // mm moved by an arrow key; the grid of mouse moves
constexpr double PixelsPerMm = 96 / 25.4;
constexpr int CaptionHeight = 16;     // pixels of a band's caption strip
constexpr int Grip = 6;               // pixels around a handle that catch the mouse

double snapped(double mm) { return std::round(mm / Step) * Step; }

QString bandCaption(BandKind kind)
{
    switch (kind) {
    case BandKind::Title: return "Titre de l'état";
    case BandKind::PageHeader: return "En-tête de page";
    case BandKind::GroupHeader: return "En-tête de groupe";
    case BandKind::MasterData: return "Données maîtres";
    case BandKind::DetailData: return "Données détail";
    case BandKind::GroupFooter: return "Pied de groupe";
    case BandKind::PageFooter: return "Pied de page";
    case BandKind::Summary: return "Résumé";
    }
    return {};
}

} // namespace

std::vector<BandEntry> bandsOf(const ReportTemplate& report)
{
    std::vector<BandEntry> out;
    auto add = [&](bool present, BandKind kind, int group = -1, const QString& extra = {}) {
        if (present)
            out.push_back({{kind, group}, bandCaption(kind) + extra});
    };
    add(bool(report.title), BandKind::Title);
    add(bool(report.pageHeader), BandKind::PageHeader);
    for (std::size_t g = 0; g < report.groups.size(); ++g)
        add(bool(report.groups[g].header), BandKind::GroupHeader, int(g),
            " : " + QString::fromStdString(report.groups[g].expression));
    if (report.masterData)
        add(true, BandKind::MasterData, -1, " : " + QString::fromStdString(report.masterData->dataSet));
    if (report.detailData)
        add(true, BandKind::DetailData, -1, " : " + QString::fromStdString(report.detailData->dataSet));
    for (std::size_t g = report.groups.size(); g-- > 0;)
        add(bool(report.groups[g].footer), BandKind::GroupFooter, int(g),
            " : " + QString::fromStdString(report.groups[g].expression));
    add(bool(report.pageFooter), BandKind::PageFooter);
    add(bool(report.summary), BandKind::Summary);
    return out;
}

static std::optional<Band>* bandSlot(ReportTemplate& report, const BandRef& ref)
{
    switch (ref.kind) {
    case BandKind::Title: return &report.title;
    case BandKind::PageHeader: return &report.pageHeader;
    case BandKind::MasterData: return &report.masterData;
    case BandKind::DetailData: return &report.detailData;
    case BandKind::PageFooter: return &report.pageFooter;
    case BandKind::Summary: return &report.summary;
    case BandKind::GroupHeader:
    case BandKind::GroupFooter:
        if (ref.group < 0 || ref.group >= int(report.groups.size()))
            return nullptr;
        return ref.kind == BandKind::GroupHeader ? &report.groups[std::size_t(ref.group)].header
                                                 : &report.groups[std::size_t(ref.group)].footer;
    }
    return nullptr;
}

Band* bandAt(ReportTemplate& report, const BandRef& ref)
{
    auto* slot = bandSlot(report, ref);
    return slot && *slot ? &**slot : nullptr;
}

// ------------------------------------------------------------------ canvas

//! The page at scale: one strip per band (its caption above it), the
//! objects drawn in their places.
class DesignCanvas : public QWidget {
public:
    explicit DesignCanvas(ReportDesigner& designer) : QWidget(&designer), m_designer(designer)
    {
        setObjectName("Canvas");
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        relayout();
    }

    struct Area {
        BandRef ref;
        QString caption;
        QRectF rect; // the band's drawing area, without its caption
    };

    void relayout()
    {
        m_areas.clear();
        const ReportTemplate& report = m_designer.m_template;
        double y = 0;
        for (const BandEntry& entry : bandsOf(report)) {
            const Band* band = bandAt(m_designer.m_template, entry.ref);
            y += CaptionHeight;
            const double height = std::max(band->height * PixelsPerMm, 4.0);
            m_areas.push_back({entry.ref, entry.caption, QRectF(0, y, pageWidth(), height)});
            y += height;
        }
        setFixedSize(int(std::ceil(pageWidth())) + 1, int(std::ceil(y)) + 40);
        update();
    }

    double pageWidth() const { return m_designer.m_template.page.paperWidth() * PixelsPerMm; }
    double left() const { return m_designer.m_template.page.left * PixelsPerMm; }
    const std::vector<Area>& areas() const { return m_areas; }

    //! The object's rectangle on the canvas.
    QRectF objectRect(const Area& area, const ReportObject& object) const
    {
        QRectF rect(area.rect.left() + left() + object.x * PixelsPerMm, area.rect.top() + object.y * PixelsPerMm,
                    object.width * PixelsPerMm, object.height * PixelsPerMm);
        return rect.normalized();
    }
    const Area* areaOf(const BandRef& ref) const
    {
        for (const Area& area : m_areas)
            if (area.ref == ref)
                return &area;
        return nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const ReportTemplate& report = m_designer.m_template;
        for (const Area& area : m_areas) {
            const QRectF captionRect(0, area.rect.top() - CaptionHeight, pageWidth(), CaptionHeight);
            painter.fillRect(captionRect, QColor(0xd8, 0xdc, 0xe6));
            painter.setPen(Qt::black);
            painter.setFont(QFont("DejaVu Sans", 8));
            painter.drawText(captionRect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, area.caption);
            painter.fillRect(area.rect, Qt::white);
            painter.setPen(QPen(Qt::lightGray, 0, Qt::DashLine));
            painter.drawLine(QPointF(left(), area.rect.top()), QPointF(left(), area.rect.bottom()));
            const double right = pageWidth() - report.page.right * PixelsPerMm;
            painter.drawLine(QPointF(right, area.rect.top()), QPointF(right, area.rect.bottom()));
            const Band* band = bandAt(m_designer.m_template, area.ref);
            for (std::size_t i = 0; i < band->objects.size(); ++i) {
                const ReportObject& object = band->objects[i];
                const QRectF r = objectRect(area, object);
                painter.setPen(QPen(object.color.empty() ? QColor(Qt::black) : QColor(QString::fromStdString(object.color)),
                                    std::max(1.0, object.lineWidth * PixelsPerMm)));
                switch (object.kind) {
                case ObjectKind::Line:
                    painter.drawLine(QPointF(area.rect.left() + left() + object.x * PixelsPerMm,
                                             area.rect.top() + object.y * PixelsPerMm),
                                     QPointF(area.rect.left() + left() + (object.x + object.width) * PixelsPerMm,
                                             area.rect.top() + (object.y + object.height) * PixelsPerMm));
                    break;
                case ObjectKind::Rect:
                    painter.setBrush(object.fill.empty() ? QBrush(Qt::NoBrush)
                                                         : QBrush(QColor(QString::fromStdString(object.fill))));
                    painter.drawRect(r);
                    painter.setBrush(Qt::NoBrush);
                    break;
                case ObjectKind::Image:
                    painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
                    painter.drawRect(r);
                    painter.drawText(r, Qt::AlignCenter, QString::fromStdString(object.file));
                    break;
                case ObjectKind::Text: {
                    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
                    painter.drawRect(r);
                    QFont font(QString::fromStdString(object.font.family));
                    font.setPixelSize(std::max(1, int(std::lround(object.font.size * 25.4 / 72 * PixelsPerMm))));
                    font.setBold(object.font.bold);
                    font.setItalic(object.font.italic);
                    painter.setFont(font);
                    painter.setPen(Qt::black);
                    static constexpr int HFlags[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                                     Qt::AlignJustify};
                    painter.drawText(r, HFlags[int(object.align)] | Qt::AlignTop |
                                            (object.wordWrap ? int(Qt::TextWordWrap) : 0),
                                     QString::fromStdString(object.text));
                    break;
                }
                }
                if (area.ref == m_designer.m_band && int(i) == m_designer.m_object) {
                    painter.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(r.adjusted(-1, -1, 1, 1));
                    painter.fillRect(QRectF(r.right() - 3, r.bottom() - 3, 6, 6), QColor(0x20, 0x60, 0xd0));
                }
            }
            if (area.ref == m_designer.m_band && m_designer.m_object < 0) {
                painter.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(area.rect.adjusted(0, 0, -1, -1));
            }
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus();
        const QPointF at = event->position();
        m_mode = Mode::None;
        m_started = false;
        m_pressed = at;
        for (const Area& area : m_areas) {
            if (std::abs(at.y() - area.rect.bottom()) <= 3) {
                m_designer.select(area.ref, -1);
                m_mode = Mode::BandHeight;
                m_original = {0, 0, 0, bandAt(m_designer.m_template, area.ref)->height};
                return;
            }
            if (!area.rect.contains(at))
                continue;
            const Band* band = bandAt(m_designer.m_template, area.ref);
            for (std::size_t i = band->objects.size(); i-- > 0;) {
                const ReportObject& object = band->objects[i];
                const QRectF r = objectRect(area, object).adjusted(-2, -2, 2, 2);
                if (!r.contains(at))
                    continue;
                m_designer.select(area.ref, int(i));
                const bool corner = std::abs(at.x() - r.right()) <= Grip && std::abs(at.y() - r.bottom()) <= Grip;
                m_mode = corner ? Mode::Resize : Mode::Move;
                m_original = {object.x, object.y, object.width, object.height};
                return;
            }
            m_designer.select(area.ref, -1);
            return;
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_mode == Mode::None || !(event->buttons() & Qt::LeftButton))
            return;
        const QPointF delta = (event->position() - m_pressed) / PixelsPerMm;
        if (!m_started) {
            if (std::abs(delta.x()) < Step / 2 && std::abs(delta.y()) < Step / 2)
                return;
            m_designer.beginChange();
            m_started = true;
        }
        if (m_mode == Mode::BandHeight) {
            Band* band = bandAt(m_designer.m_template, m_designer.m_band);
            band->height = std::max(0.0, snapped(m_original[3] + delta.y()));
            relayout();
        } else if (ReportObject* object = m_designer.selected()) {
            if (m_mode == Mode::Move) {
                object->x = std::max(0.0, snapped(m_original[0] + delta.x()));
                object->y = std::max(0.0, snapped(m_original[1] + delta.y()));
            } else {
                object->width = std::max(Step, snapped(m_original[2] + delta.x()));
                object->height = std::max(Step, snapped(m_original[3] + delta.y()));
            }
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (m_started)
            m_designer.changed();
        m_mode = Mode::None;
        m_started = false;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const bool resize = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Left: m_designer.nudge(-Step, 0, resize); break;
        case Qt::Key_Right: m_designer.nudge(Step, 0, resize); break;
        case Qt::Key_Up: m_designer.nudge(0, -Step, resize); break;
        case Qt::Key_Down: m_designer.nudge(0, Step, resize); break;
        case Qt::Key_Delete: m_designer.deleteSelected(); break;
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    }

private:
    enum class Mode { None, Move, Resize, BandHeight };
    ReportDesigner& m_designer;
    std::vector<Area> m_areas;
    Mode m_mode = Mode::None;
    bool m_started = false;
    QPointF m_pressed;
    std::array<double, 4> m_original{};
};

// ---------------------------------------------------------------- designer

ReportDesigner::ReportDesigner(ReportTemplate report, std::string path, const DataSetBindings& bindings,
                               QWidget* parent)
    : ui::Form("ReportDesigner", text::Caption, parent), m_template(std::move(report)), m_path(std::move(path))
{
    auto* bar = addToolBar("Outils");
    bar->setMovable(false);
    auto addAction = [&](const char* name, const QString& caption, std::function<void()> handler) {
        QAction* action = bar->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    addAction("Save", "Enregistrer", [this] { save(); })->setShortcut(QKeySequence::Save);
    addAction("Undo", "Annuler", [this] { undo(); })->setShortcut(QKeySequence::Undo);
    bar->addSeparator();
    addAction("AddText", "Texte", [this] { addObject(ObjectKind::Text); });
    addAction("AddLine", "Ligne", [this] { addObject(ObjectKind::Line); });
    addAction("AddRect", "Rectangle", [this] { addObject(ObjectKind::Rect); });
    addAction("AddImage", "Image", [this] { addObject(ObjectKind::Image); });
    addAction("DeleteObject", "Supprimer l'objet", [this] { deleteSelected(); });
    bar->addSeparator();
    auto* bands = new QMenu(this);
    const std::pair<BandKind, int> kinds[] = {
        {BandKind::Title, -1},      {BandKind::PageHeader, -1}, {BandKind::GroupHeader, -1},
        {BandKind::MasterData, -1}, {BandKind::DetailData, -1}, {BandKind::PageFooter, -1},
        {BandKind::Summary, -1}};
    for (const auto& [kind, group] : kinds) {
        const BandRef ref{kind, group};
        bands->addAction(kind == BandKind::GroupHeader ? QString("Groupe") : bandCaption(kind), this,
                         [this, ref] { addBand(ref); });
    }
    auto* bandButton = new QToolButton(bar);
    bandButton->setText("Ajouter une bande");
    bandButton->setObjectName("AddBand");
    bandButton->setMenu(bands);
    bandButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(bandButton);
    addAction("DeleteBand", "Supprimer la bande", [this] { deleteBand(); });
    bar->addSeparator();
    addAction("Close", "Fermer", [this] { close(); });

    auto* splitter = new QSplitter(this);
    auto* scroll = new QScrollArea(splitter);
    m_canvas = new DesignCanvas(*this);
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);
    splitter->addWidget(scroll);
    auto* panel = new QWidget;
    auto* form = new QFormLayout(panel);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_text = new QPlainTextEdit(panel);
    m_text->setObjectName("ObjectText");
    m_text->setMaximumHeight(90);
    form->addRow("Texte", m_text);
    m_format = new QLineEdit(panel);
    m_format->setObjectName("ObjectFormat");
    m_format->setPlaceholderText("##,##0.00 €  ou  dd/mm/yyyy");
    form->addRow("Format", m_format);
    m_font = new QLineEdit(panel);
    m_font->setObjectName("ObjectFont");
    form->addRow("Police", m_font);
    m_size = new QDoubleSpinBox(panel);
    m_size->setRange(1, 200);
    m_size->setDecimals(1);
    form->addRow("Taille", m_size);
    m_bold = new QCheckBox("Gras", panel);
    m_italic = new QCheckBox("Italique", panel);
    m_autoHeight = new QCheckBox("Hauteur automatique", panel);
    form->addRow(m_bold);
    form->addRow(m_italic);
    form->addRow(m_autoHeight);
    m_align = new QComboBox(panel);
    m_align->addItems({"Gauche", "Centré", "Droite", "Justifié"});
    form->addRow("Alignement", m_align);
    const char* geometry[] = {"X (mm)", "Y (mm)", "Largeur (mm)", "Hauteur (mm)"};
    for (int i = 0; i < 4; ++i) {
        m_geometry[i] = new QDoubleSpinBox(panel);
        m_geometry[i]->setRange(i < 2 ? 0 : -1000, 1000);
        m_geometry[i]->setDecimals(3);
        m_geometry[i]->setSingleStep(Step);
        form->addRow(geometry[i], m_geometry[i]);
    }
    m_hideIf = new QLineEdit(panel);
    m_hideIf->setObjectName("ObjectHideIf");
    form->addRow("Masquer si", m_hideIf);
    m_color = new QLineEdit(panel);
    m_color->setObjectName("ObjectColor");
    m_color->setPlaceholderText("noir");
    m_color->setToolTip(text::ColorHint);
    form->addRow("Couleur du trait", m_color);
    m_fill = new QLineEdit(panel);
    m_fill->setObjectName("ObjectFill");
    m_fill->setPlaceholderText("aucun");
    m_fill->setToolTip(text::ColorHint);
    form->addRow("Remplissage", m_fill);
    auto* imageRow = new QWidget(panel);
    auto* imageLayout = new QHBoxLayout(imageRow);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageFile = new QLineEdit(imageRow);
    m_imageFile->setObjectName("ObjectImage");
    m_imageFile->setReadOnly(true);
    m_chooseImage = new QPushButton("Choisir…", imageRow);
    m_chooseImage->setObjectName("ChooseImage");
    imageLayout->addWidget(m_imageFile, 1);
    imageLayout->addWidget(m_chooseImage);
    form->addRow("Image", imageRow);
    connect(m_chooseImage, &QPushButton::clicked, this, [this] { chooseImage(); });
    form->addRow(new QLabel("<b>Page</b>", panel));
    m_pageSize = new QComboBox(panel);
    m_pageSize->setObjectName("PageSize");
    m_pageSize->addItems({"A4", "A3", "A5", "Letter", "Legal"});
    if (m_template.page.size == "custom")
        m_pageSize->addItem("custom");
    form->addRow("Format", m_pageSize);
    m_landscape = new QCheckBox("Paysage", panel);
    m_landscape->setObjectName("Landscape");
    form->addRow(m_landscape);
    const char* margins[] = {"Marge gauche (mm)", "Marge haute (mm)", "Marge droite (mm)", "Marge basse (mm)"};
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = new QDoubleSpinBox(panel);
        m_margins[i]->setRange(0, 200);
        m_margins[i]->setDecimals(3);
        form->addRow(margins[i], m_margins[i]);
    }
    m_labels = new QCheckBox("Planche d'étiquettes", panel);
    m_labels->setObjectName("LabelSheet");
    form->addRow(m_labels);
    const char* labelNames[] = {"LabelColumns", "LabelRows", "LabelWidth", "LabelHeight",
                                "LabelHGap",    "LabelVGap", "LabelFirst", "LabelDown"};
    const char* labelCaptions[] = {"Colonnes", "Lignes", "Largeur d'étiquette (mm)", "Hauteur d'étiquette (mm)",
                                   "Écart horizontal (mm)", "Écart vertical (mm)", "Première étiquette",
                                   "Remplir par colonnes (1) ou par lignes (0)"};
    for (int i = 0; i < 8; ++i) {
        m_labelValues[i] = new QDoubleSpinBox(panel);
        m_labelValues[i]->setObjectName(labelNames[i]);
        const bool count = i < 2 || i >= 6;
        m_labelValues[i]->setDecimals(count ? 0 : 3);
        m_labelValues[i]->setRange(i == 7 ? 0 : count ? 1 : 0, i == 7 ? 1 : count ? 200 : 1000);
        form->addRow(labelCaptions[i], m_labelValues[i]);
    }
    connect(m_pageSize, &QComboBox::currentTextChanged, this, [this] { applyPagePanel(); });
    connect(m_landscape, &QCheckBox::toggled, this, [this] { applyPagePanel(); });
    connect(m_labels, &QCheckBox::toggled, this, [this] { applyPagePanel(); });
    for (QDoubleSpinBox* box : m_margins)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { applyPagePanel(); });
    for (QDoubleSpinBox* box : m_labelValues)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { applyPagePanel(); });

    auto* bandTitle = new QLabel("<b>Bande</b>", panel);
    form->addRow(bandTitle);
    m_bandHeight = new QDoubleSpinBox(panel);
    m_bandHeight->setObjectName("BandHeight");
    m_bandHeight->setRange(0, 1000);
    m_bandHeight->setDecimals(3);
    m_bandHeight->setSingleStep(Step);
    form->addRow("Hauteur de bande (mm)", m_bandHeight);
    m_bandDataSet = new QComboBox(panel);
    m_bandDataSet->setObjectName("BandDataSet");
    for (const auto& binding : bindings)
        m_bandDataSet->addItem(QString::fromStdString(binding.first));
    form->addRow("Jeu de données", m_bandDataSet);
    m_groupExpression = new QLineEdit(panel);
    m_groupExpression->setObjectName("GroupExpression");
    form->addRow("Groupe sur", m_groupExpression);
    m_repeatHeader = new QCheckBox("Répéter l'en-tête sur chaque page", panel);
    form->addRow(m_repeatHeader);
    m_bandHideIf = new QLineEdit(panel);
    m_bandHideIf->setObjectName("BandHideIf");
    form->addRow("Masquer la bande si", m_bandHideIf);
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, [this] { applyBandPanel(); });
    connect(m_bandDataSet, &QComboBox::currentTextChanged, this, [this] { applyBandPanel(); });
    connect(m_groupExpression, &QLineEdit::textEdited, this, [this] { applyBandPanel(); });
    connect(m_repeatHeader, &QCheckBox::toggled, this, [this] { applyBandPanel(); });
    connect(m_bandHideIf, &QLineEdit::textEdited, this, [this] { applyBandPanel(); });
    m_fields = new QListWidget(panel);
    m_fields->setObjectName("Fields");
    for (const auto& [name, dataSet] : bindings) {
        if (!dataSet || !dataSet->Active())
            continue;
        for (const auto& field : dataSet->Fields())
            m_fields->addItem(QString::fromStdString(name + ".\"" + field->FieldName() + "\""));
    }
    form->addRow("Champs", m_fields);
    connect(m_fields, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { insertField(item->text()); });
    // The panel scrolls beside the page, which keeps most of the width.
    auto* panelScroll = new QScrollArea(splitter);
    panelScroll->setWidget(panel);
    panelScroll->setWidgetResizable(true);
    panelScroll->setMinimumWidth(360);
    splitter->addWidget(panelScroll);
    splitter->setStretchFactor(0, 3);
    splitter->setSizes({820, 380});
    setCentralWidget(splitter);
    resize(1200, 900);

    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { applyPanel(); });
    for (QLineEdit* edit : {m_format, m_font, m_hideIf, m_color, m_fill})
        connect(edit, &QLineEdit::textEdited, this, [this] { applyPanel(); });
    for (QLineEdit* edit : {m_color, m_fill})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { checkColor(edit); });
    for (QDoubleSpinBox* box : {m_size, m_geometry[0], m_geometry[1], m_geometry[2], m_geometry[3]})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { applyPanel(); });
    for (QCheckBox* box : {m_bold, m_italic, m_autoHeight})
        connect(box, &QCheckBox::toggled, this, [this] { applyPanel(); });
    connect(m_align, &QComboBox::currentIndexChanged, this, [this] { applyPanel(); });

    OnCloseQuery = [this] {
        if (!m_modified)
            return true;
        switch (ui::dialogs().confirm3(text::SaveQuestion)) {
        case ui::Answer::Yes: return save();
        case ui::Answer::No: return true;
        default: return false;
        }
    };
    const auto entries = bandsOf(m_template);
    select(entries.empty() ? BandRef{} : entries.front().ref, -1);
}

ReportDesigner::~ReportDesigner() = default;

ReportObject* ReportDesigner::selected()
{
    Band* band = bandAt(m_template, m_band);
    if (!band || m_object < 0 || m_object >= int(band->objects.size()))
        return nullptr;
    return &band->objects[std::size_t(m_object)];
}

void ReportDesigner::select(const BandRef& band, int object)
{
    m_band = band;
    m_object = object;
    m_panelEditing = false;
    loadPanel();
    m_canvas->update();
}

void ReportDesigner::beginChange()
{
    m_undo.push_back(m_template);
    if (m_undo.size() > 100)
        m_undo.erase(m_undo.begin());
}

void ReportDesigner::changed()
{
    m_modified = true;
    m_canvas->relayout();
    loadPanel();
}

void ReportDesigner::undo()
{
    if (m_undo.empty())
        return;
    m_template = std::move(m_undo.back());
    m_undo.pop_back();
    m_panelEditing = false;
    if (!bandAt(m_template, m_band))
        m_band = bandsOf(m_template).empty() ? BandRef{} : bandsOf(m_template).front().ref;
    if (!selected())
        m_object = -1;
    changed();
}

void ReportDesigner::nudge(double dx, double dy, bool resize)
{
    ReportObject* object = selected();
    if (!object)
        return;
    beginChange();
    if (resize) {
        object->width = std::max(Step, object->width + dx);
        object->height = std::max(Step, object->height + dy);
    } else {
        object->x = std::max(0.0, object->x + dx);
        object->y = std::max(0.0, object->y + dy);
    }
    changed();
}

void ReportDesigner::addObject(ObjectKind kind)
{
    Band* band = bandAt(m_template, m_band);
    if (!band)
        return;
    beginChange();
    ReportObject object;
    object.kind = kind;
    object.width = kind == ObjectKind::Line ? 50 : 40;
    object.height = kind == ObjectKind::Line ? 0 : std::clamp(band->height, 1.0, 6.0);
    if (kind == ObjectKind::Text)
        object.text = "Texte";
    band->objects.push_back(object);
    m_object = int(band->objects.size() - 1);
    m_panelEditing = false;
    changed();
}

void ReportDesigner::deleteSelected()
{
    Band* band = bandAt(m_template, m_band);
    if (!selected())
        return;
    beginChange();
    band->objects.erase(band->objects.begin() + m_object);
    m_object = -1;
    changed();
}

void ReportDesigner::addBand(const BandRef& requested)
{
    BandRef ref = requested;
    Band band;
    band.height = 10;
    if (ref.kind == BandKind::MasterData || ref.kind == BandKind::DetailData || ref.kind == BandKind::GroupHeader) {
        if (ref.kind != BandKind::MasterData && !m_template.masterData) {
            ui::dialogs().inform(text::NoMasterData);
            return;
        }
        // A new data band reads the first field list's data set; a group
        // starts on the first field of the master's.
        const QString first = m_fields->count() ? m_fields->item(0)->text() : QString();
        band.dataSet = first.isEmpty() ? std::string("frxDBDataset1") : first.section(".\"", 0, 0).toStdString();
        band.height = 6;
    }
    if (ref.kind != BandKind::GroupHeader && bandAt(m_template, ref))
        return;
    beginChange();
    if (ref.kind == BandKind::GroupHeader) {
        Group group;
        group.expression = "[" + m_template.masterData->dataSet + ".\"" +
                           (m_fields->count() ? m_fields->item(0)->text().section(".\"", 1).chopped(1).toStdString()
                                              : std::string("FIELD")) +
                           "\"]";
        band.dataSet.clear();
        group.header = band;
        group.footer = band;
        m_template.groups.push_back(group);
        ref.group = int(m_template.groups.size() - 1);
    } else {
        *bandSlot(m_template, ref) = band;
    }
    m_band = ref;
    m_object = -1;
    changed();
}

void ReportDesigner::deleteBand()
{
    auto* slot = bandSlot(m_template, m_band);
    if (!slot || !*slot)
        return;
    beginChange();
    slot->reset();
    if (m_band.group >= 0) {
        Group& group = m_template.groups[std::size_t(m_band.group)];
        if (!group.header && !group.footer)
            m_template.groups.erase(m_template.groups.begin() + m_band.group);
    }
    const auto entries = bandsOf(m_template);
    m_band = entries.empty() ? BandRef{} : entries.front().ref;
    m_object = -1;
    changed();
}

void ReportDesigner::insertField(const QString& reference)
{
    ReportObject* object = selected();
    if (!object || object->kind != ObjectKind::Text) {
        addObject(ObjectKind::Text);
        object = selected();
        if (!object)
            return;
        object->text.clear();
    } else {
        beginChange();
    }
    object->text += "[" + reference.toStdString() + "]";
    changed();
}

bool ReportDesigner::save()
{
    try {
        saveTemplateFile(m_template, m_path);
    } catch (const KorbalError& e) {
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return false;
    }
    m_modified = false;
    return true;
}

QRectF ReportDesigner::objectArea(const BandRef& band, int object) const
{
    const DesignCanvas::Area* area = m_canvas->areaOf(band);
    auto& report = const_cast<ReportTemplate&>(m_template);
    const Band* found = bandAt(report, band);
    if (!area || !found || object < 0 || object >= int(found->objects.size()))
        return {};
    return m_canvas->objectRect(*area, found->objects[std::size_t(object)]);
}

void ReportDesigner::loadPanel()
{
    m_loadingPanel = true;
    const ReportObject* object = selected();
    const bool text = object && object->kind == ObjectKind::Text;
    for (QWidget* w : std::initializer_list<QWidget*>{m_text, m_format, m_font, m_size, m_bold, m_italic,
                                                      m_autoHeight, m_align})
        w->setEnabled(text);
    for (QWidget* w : std::initializer_list<QWidget*>{m_geometry[0], m_geometry[1], m_geometry[2], m_geometry[3],
                                                      m_hideIf})
        w->setEnabled(object != nullptr);
    const ReportObject blank;
    const ReportObject& shown = object ? *object : blank;
    if (m_text->toPlainText() != QString::fromStdString(shown.text))
        m_text->setPlainText(QString::fromStdString(shown.text));
    m_format->setText(QString::fromStdString(shown.format));
    m_font->setText(QString::fromStdString(shown.font.family));
    m_size->setValue(shown.font.size);
    m_bold->setChecked(shown.font.bold);
    m_italic->setChecked(shown.font.italic);
    m_autoHeight->setChecked(shown.autoHeight);
    m_align->setCurrentIndex(int(shown.align));
    const double values[] = {shown.x, shown.y, shown.width, shown.height};
    for (int i = 0; i < 4; ++i)
        m_geometry[i]->setValue(values[i]);
    m_hideIf->setText(QString::fromStdString(shown.hideIf));
    const bool shape = object && (object->kind == ObjectKind::Line || object->kind == ObjectKind::Rect);
    m_color->setEnabled(shape);
    m_fill->setEnabled(object && (object->kind == ObjectKind::Rect || object->kind == ObjectKind::Text));
    m_color->setText(QString::fromStdString(shown.color));
    m_fill->setText(QString::fromStdString(shown.fill));
    for (QLineEdit* edit : {m_color, m_fill})
        edit->setStyleSheet(QString());
    const bool image = object && object->kind == ObjectKind::Image;
    m_imageFile->setEnabled(image);
    m_chooseImage->setEnabled(image);
    m_imageFile->setText(QString::fromStdString(shown.file));

    const Band* band = bandAt(m_template, m_band);
    const bool dataBand = m_band.kind == BandKind::MasterData || m_band.kind == BandKind::DetailData;
    const Group* group = m_band.group >= 0 && m_band.group < int(m_template.groups.size())
                             ? &m_template.groups[std::size_t(m_band.group)]
                             : nullptr;
    m_bandHeight->setEnabled(band);
    m_bandHideIf->setEnabled(band);
    m_bandDataSet->setEnabled(band && dataBand);
    m_groupExpression->setEnabled(group);
    m_repeatHeader->setEnabled(group);
    m_bandHeight->setValue(band ? band->height : 0);
    m_bandHideIf->setText(band ? QString::fromStdString(band->hideIf) : QString());
    if (band && dataBand && m_bandDataSet->findText(QString::fromStdString(band->dataSet)) < 0)
        m_bandDataSet->addItem(QString::fromStdString(band->dataSet));
    m_bandDataSet->setCurrentText(band && dataBand ? QString::fromStdString(band->dataSet) : QString());
    m_groupExpression->setText(group ? QString::fromStdString(group->expression) : QString());
    m_repeatHeader->setChecked(group && group->repeatHeader);

    const PageSetup& page = m_template.page;
    m_pageSize->setCurrentText(QString::fromStdString(page.size));
    m_landscape->setChecked(page.landscape);
    const double marginValues[] = {page.left, page.top, page.right, page.bottom};
    for (int i = 0; i < 4; ++i)
        m_margins[i]->setValue(marginValues[i]);
    m_labels->setChecked(page.labels.has_value());
    const LabelSheet sheet = page.labels.value_or(LabelSheet{});
    const double labelValues[] = {double(sheet.columns), double(sheet.rows), sheet.width, sheet.height,
                                  sheet.hgap, sheet.vgap, double(sheet.firstLabel),
                                  sheet.order == FillOrder::DownThenAcross ? 1.0 : 0.0};
    for (int i = 0; i < 8; ++i) {
        m_labelValues[i]->setValue(labelValues[i]);
        m_labelValues[i]->setEnabled(page.labels.has_value());
    }
    m_loadingPanel = false;
}

void ReportDesigner::applyPagePanel()
{
    if (m_loadingPanel)
        return;
    if (!m_panelEditing) {
        beginChange();
        m_panelEditing = true;
    }
    PageSetup& page = m_template.page;
    page.size = m_pageSize->currentText().toStdString();
    if (const auto size = paperSize(page.size))
        std::tie(page.width, page.height) = *size;
    page.landscape = m_landscape->isChecked();
    page.left = m_margins[0]->value();
    page.top = m_margins[1]->value();
    page.right = m_margins[2]->value();
    page.bottom = m_margins[3]->value();
    if (m_labels->isChecked()) {
        LabelSheet sheet;
        sheet.columns = int(m_labelValues[0]->value());
        sheet.rows = int(m_labelValues[1]->value());
        sheet.width = m_labelValues[2]->value();
        sheet.height = m_labelValues[3]->value();
        sheet.hgap = m_labelValues[4]->value();
        sheet.vgap = m_labelValues[5]->value();
        sheet.firstLabel = std::min(int(m_labelValues[6]->value()), sheet.columns * sheet.rows);
        sheet.order = m_labelValues[7]->value() > 0 ? FillOrder::DownThenAcross : FillOrder::AcrossThenDown;
        page.labels = sheet;
    } else {
        page.labels.reset();
    }
    for (QDoubleSpinBox* box : m_labelValues)
        box->setEnabled(page.labels.has_value());
    m_modified = true;
    m_canvas->relayout();
}

void ReportDesigner::applyBandPanel()
{
    if (m_loadingPanel || !bandAt(m_template, m_band))
        return;
    if (!m_panelEditing) {
        beginChange();
        m_panelEditing = true;
    }
    Band* band = bandAt(m_template, m_band);
    band->height = m_bandHeight->value();
    band->hideIf = m_bandHideIf->text().toStdString();
    if (m_band.kind == BandKind::MasterData || m_band.kind == BandKind::DetailData)
        band->dataSet = m_bandDataSet->currentText().toStdString();
    if (m_band.group >= 0 && m_band.group < int(m_template.groups.size())) {
        Group& group = m_template.groups[std::size_t(m_band.group)];
        group.expression = m_groupExpression->text().toStdString();
        group.repeatHeader = m_repeatHeader->isChecked();
    }
    m_modified = true;
    m_canvas->relayout();
}

void ReportDesigner::applyPanel()
{
    ReportObject* object = selected();
    if (m_loadingPanel || !object)
        return;
    // One undo step for a run of edits of the same object in the panel.
    if (!m_panelEditing) {
        beginChange();
        m_panelEditing = true;
        object = selected();
    }
    if (object->kind == ObjectKind::Text) {
        object->text = m_text->toPlainText().toStdString();
        object->format = m_format->text().toStdString();
        object->font.family = m_font->text().toStdString();
        object->font.size = m_size->value();
        object->font.bold = m_bold->isChecked();
        object->font.italic = m_italic->isChecked();
        object->autoHeight = m_autoHeight->isChecked();
        object->align = HAlign(m_align->currentIndex());
    }
    // A colour is taken once it is whole; until then the field shows in red
    // and the object keeps its former colour.
    for (auto [edit, value] : {std::pair{m_color, &object->color}, std::pair{m_fill, &object->fill}}) {
        if (!edit->isEnabled())
            continue;
        if (validColor(edit->text())) {
            *value = edit->text().trimmed().toLower().toStdString();
            edit->setStyleSheet(QString());
        } else {
            edit->setStyleSheet("color: #c00000");
        }
    }
    object->x = m_geometry[0]->value();
    object->y = m_geometry[1]->value();
    object->width = m_geometry[2]->value();
    object->height = m_geometry[3]->value();
    object->hideIf = m_hideIf->text().toStdString();
    m_modified = true;
    m_canvas->update();
}

bool ReportDesigner::validColor(const QString& text)
{
    static const QRegularExpression color("^#[0-9A-Fa-f]{6}$");
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || color.match(trimmed).hasMatch();
}

// Leaving a colour field with an incomplete colour: the operator is told,
// and the field shows the colour the object keeps.
void ReportDesigner::checkColor(QLineEdit* edit)
{
    if (!edit->isEnabled() || validColor(edit->text()))
        return;
    const QString typed = edit->text();
    const ReportObject* object = selected();
    m_loadingPanel = true;
    edit->setText(object ? QString::fromStdString(edit == m_color ? object->color : object->fill) : QString());
    edit->setStyleSheet(QString());
    m_loadingPanel = false;
    ui::dialogs().error(QString(text::BadColor).arg(typed, edit == m_color ? "noir" : "aucun"));
}

// The image file of the selected image object, chosen in a file dialog
// opened in the template's folder and kept relative to it, as the template
// names its images.
void ReportDesigner::chooseImage()
{
    ReportObject* object = selected();
    if (!object || object->kind != ObjectKind::Image)
        return;
    const QDir folder = QFileInfo(QString::fromStdString(m_path)).absoluteDir();
    const QString current = object->file.empty() ? folder.absolutePath()
                                                 : folder.absoluteFilePath(QString::fromStdString(object->file));
    const QString chosen = ui::dialogs().openFileName(text::ChooseImage, current, text::ImageFilter);
    if (chosen.isEmpty())
        return;
    QImageReader reader(chosen);
    if (!reader.canRead()) {
        ui::dialogs().error(QString(text::NotAnImage).arg(QDir::toNativeSeparators(chosen)));
        return;
    }
    beginChange();
    selected()->file = folder.relativeFilePath(QFileInfo(chosen).absoluteFilePath()).toStdString();
    m_panelEditing = false;
    changed();
}

void ReportDesigner::designOver(reports::ReportEngine& engine, QWidget* parent)
{
    ReportDesigner designer(engine.reportTemplate(), engine.fileName(), engine.bindings(), parent);
    designer.ShowModal();
    // What the operator saved is the definition from now on; unsaved edits
    // were refused or dropped at closing.
    if (!designer.modified())
        engine.setTemplate(designer.reportTemplate(), engine.fileName());
}

} // namespace korbal::reportwin
