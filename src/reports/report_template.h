#pragma once

#include "storage/errors.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A report template: the page, the bands and the objects on them, as one XML
// file holds them (docs/report-templates.md describes the file). Sizes and
// positions are millimetres; object positions are relative to their band
// (or to their label on a label sheet).
namespace korbal::reports {

//! Errors of the report engine; what() is the exact French text shown.
class EReportError : public KorbalError {
public:
    using KorbalError::KorbalError;
};

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Middle, Bottom };

struct FontSpec {
    std::string family = "DejaVu Sans";
    double size = 10; //!< points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const FontSpec&) const = default;
};

enum class ObjectKind { Text, Line, Rect, Image };

struct ReportObject {
    ObjectKind kind = ObjectKind::Text;
    std::string name;
    double x = 0, y = 0, width = 0, height = 0;
    std::string hideIf; //!< condition; the object is not drawn when it holds
    // Text objects.
    std::string text;   //!< plain text with [references]
    std::string format; //!< number or date format applied to the values
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    FontSpec font;
    bool wordWrap = true;
    bool autoHeight = false; //!< grows (and its band with it) to hold the text
    bool hideEmptyLines = false; //!< lines left blank by their references are not printed (addresses)
    bool frame = false;      //!< a rectangle around the text
    // Lines, rectangles and frames.
    double lineWidth = 0.2; //!< millimetres
    std::string color;      //!< "#rrggbb" of the line, or empty: black
    std::string fill;       //!< "#rrggbb" or empty
    // Images: a file name, relative to the template's folder.
    std::string file;
    bool operator==(const ReportObject&) const = default;
};

enum class BandKind { Title, PageHeader, GroupHeader, MasterData, DetailData, GroupFooter, PageFooter, Summary };

struct Band {
    double height = 0;
    std::string dataSet; //!< master and detail data bands only
    std::string hideIf;
    std::vector<ReportObject> objects;
    bool operator==(const Band&) const = default;
};

//! A group of master rows sharing the value of an expression.
struct Group {
    std::string expression;
    bool repeatHeader = false; //!< header printed again at the top of each new page of the group
    std::optional<Band> header;
    std::optional<Band> footer;
    bool operator==(const Group&) const = default;
};

enum class FillOrder { AcrossThenDown, DownThenAcross };

//! A sheet of labels: the master band is drawn once per label.
struct LabelSheet {
    int columns = 1;
    int rows = 1;
    double width = 70, height = 37; //!< one label
    double hgap = 0, vgap = 0;      //!< between labels
    FillOrder order = FillOrder::AcrossThenDown;
    int firstLabel = 1; //!< label of the first sheet to start with (1-based, in fill order)
    bool operator==(const LabelSheet&) const = default;
};

struct PageSetup {
    std::string size = "A4"; //!< A3, A4, A5, Letter, Legal or "custom"
    double width = 210, height = 297; //!< portrait dimensions
    bool landscape = false;
    double left = 10, top = 10, right = 10, bottom = 10;
    std::optional<LabelSheet> labels;
    //! Dimensions on paper (swapped in landscape).
    double paperWidth() const { return landscape ? height : width; }
    double paperHeight() const { return landscape ? width : height; }
    bool operator==(const PageSetup&) const = default;
};

struct ReportTemplate {
    std::string name; //!< for messages; the file's base name
    PageSetup page;
    std::optional<Band> title, pageHeader, masterData, detailData, pageFooter, summary;
    std::vector<Group> groups; //!< outermost first
    bool operator==(const ReportTemplate&) const = default;
};

//! Reads a template from its XML text; `name` goes into the messages.
ReportTemplate parseTemplate(std::string_view xml, const std::string& name);
//! Reads a template file (errors name the file).
ReportTemplate readTemplateFile(const std::string& path);
//! The XML text of a template; reading it back gives the same template.
std::string templateXml(const ReportTemplate& report);
//! Writes the template to `path` through a temporary file renamed at the end,
//! so that a failure leaves the former file whole.
void saveTemplateFile(const ReportTemplate& report, const std::string& path);

//! The portrait size in millimetres of a named paper size; nullopt if unknown.
std::optional<std::pair<double, double>> paperSize(std::string_view name);

} // namespace korbal::reports
