#pragma once

#include "reports/report_renderer.h"
#include "reports/report_template.h"
#include "ui/form.h"

#include <QRectF>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace korbal::reports {
class ReportEngine;
}

namespace korbal::reportwin {

class DesignCanvas;

using korbal::reports::BandKind;

//! Where a band sits in a template (bands are told apart by their place).
struct BandRef {
    BandKind kind = BandKind::Title;
    int group = -1; //!< group headers and footers
    bool operator==(const BandRef&) const = default;
};

//! The bands of a template in print order, with their captions.
struct BandEntry {
    BandRef ref;
    QString caption;
};
std::vector<BandEntry> bandsOf(const reports::ReportTemplate& report);
reports::Band* bandAt(reports::ReportTemplate& report, const BandRef& ref);

//! The modal designer: the page's bands and objects at scale; objects are
//! selected, moved and resized with the mouse or the arrow keys (Shift:
//! resize), band heights dragged by their lower edge; the property panel
//! edits the selected object; a double click in the field list inserts a
//! field reference; bands and objects are added and deleted; every change
//! can be undone; "Enregistrer" writes the template to its file.
class ReportDesigner : public ui::Form {
public:
    ReportDesigner(reports::ReportTemplate report, std::string path, const reports::DataSetBindings& bindings,
                   QWidget* parent = nullptr);
    ~ReportDesigner() override;

    //! Opens the designer modally on the engine's template; what the
    //! operator saved becomes the engine's definition.
    static void designOver(reports::ReportEngine& engine, QWidget* parent);

    const reports::ReportTemplate& reportTemplate() const { return m_template; }
    bool modified() const { return m_modified; }

    // What the controls call; also reached by tests.
    void select(const BandRef& band, int object);
    BandRef selectedBand() const { return m_band; }
    int selectedObject() const { return m_object; }
    reports::ReportObject* selected();
    //! Moves (or with `resize`, resizes) the selected object by millimetres.
    void nudge(double dx, double dy, bool resize);
    //! Records the template for undo before a change.
    void beginChange();
    void changed();
    void undo();
    void addObject(reports::ObjectKind kind);
    void deleteSelected();
    void addBand(const BandRef& ref);
    void deleteBand();
    void insertField(const QString& reference);
    //! Asks the image file of the selected image object ("Choisir…").
    void chooseImage();
    //! Saves to the file; false (after telling the operator) on failure.
    bool save();
    //! Where an object is drawn on the canvas (the widget named "Canvas").
    QRectF objectArea(const BandRef& band, int object) const;

private:
    friend class DesignCanvas;
    void buildPanel();
    void loadPanel();
    void applyPanel();
    void applyBandPanel();
    void applyPagePanel();
    //! Empty or "#RRGGBB".
    static bool validColor(const QString& text);
    void checkColor(QLineEdit* edit);

    reports::ReportTemplate m_template;
    std::string m_path;
    std::vector<reports::ReportTemplate> m_undo;
    bool m_modified = false;
    BandRef m_band;
    int m_object = -1;
    bool m_loadingPanel = false;
    bool m_panelEditing = false;

    DesignCanvas* m_canvas = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_format = nullptr;
    QLineEdit* m_font = nullptr;
    QDoubleSpinBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_autoHeight = nullptr;
    QComboBox* m_align = nullptr;
    QDoubleSpinBox* m_geometry[4] = {};
    QLineEdit* m_hideIf = nullptr;
    QLineEdit* m_color = nullptr;
    QLineEdit* m_fill = nullptr;
    QLineEdit* m_imageFile = nullptr;
    QPushButton* m_chooseImage = nullptr;
    QListWidget* m_fields = nullptr;
    // The selected band.
    QDoubleSpinBox* m_bandHeight = nullptr;
    QComboBox* m_bandDataSet = nullptr;
    QLineEdit* m_groupExpression = nullptr;
    QCheckBox* m_repeatHeader = nullptr;
    QLineEdit* m_bandHideIf = nullptr;
    // The page and its label sheet.
    QComboBox* m_pageSize = nullptr;
    QCheckBox* m_landscape = nullptr;
    QDoubleSpinBox* m_margins[4] = {};
    QCheckBox* m_labels = nullptr;
    QDoubleSpinBox* m_labelValues[8] = {}; // columns, rows, width, height, hgap, vgap, first, order (0 across, 1 down)
};

} // namespace korbal::reportwin
