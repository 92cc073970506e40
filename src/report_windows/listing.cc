#include "report_windows/listing.h"

#include "model/data_module.h"
#include "query/exports.h"
#include "report_windows/listing_exports.h"
#include "report_windows/report_query_dialogs.h"
#include "report_windows/selection_report_fichier.h"
#include "report_windows/selection_report_origine.h"
#include "reports/report_variables.h"
#include "storage/errors.h"
#include "storage/paths.h"
#include "ui/application.h"
#include "ui/radio_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace korbal::report_windows {

namespace fs = std::filesystem;

namespace {

// The key expressions of the fixed orders, by position in RadioGroup1.
constexpr const char* OrderKeys[] = {"ADR02+ADR03", "ADR07+ADR08+ADR06+ADR02+ADR03", "ORIGINE+ADR02+ADR03"};

struct FixedSelection {
    const char* filter;
    const char* title;
};
constexpr FixedSelection FixedSelections[] = {
    {"ORIGINE<>'ROU'", "LISTING GENERAL"},
    {"ORIGINE <> 'ROU' AND Tabprix<10 AND ROUTA>0", "LISTING DES SERVICES"},
};

constexpr const char* Templates[] = {"Listing général.fr3", "Etiquettes jt.fr3", "Etiquettes lz.fr3",
                                     "Etiquettes lz RELANCE.fr3"};

constexpr std::string_view CannotCreate = "Impossible de créer un fichier dans %s : %s";

ui::RadioGroup* radioGroup(QWidget* parent, const char* caption, const char* name, const QStringList& items)
{
    auto* group = new ui::RadioGroup(QString::fromUtf8(caption), parent);
    ui::Form::nameControl(group, QString::fromUtf8(name));
    group->setItems(items);
    group->setItemIndex(0);
    return group;
}

template <std::size_t N>
QStringList itemsOf(const char* const (&texts)[N])
{
    QStringList items;
    for (const char* t : texts)
        items << QString::fromUtf8(t);
    return items;
}

// A new empty file of the export folder ("TEMP-Ab12Cd.TXT") that only this
// run writes: two runs at once, in this program or another, never share
// their temporary file.
fs::path newTemporary(const fs::path& folder, std::string_view stem, std::string_view extension)
{
    std::string pattern = (folder / (std::string(stem) + "-XXXXXX" + std::string(extension))).string();
    const int fd = ::mkstemps(pattern.data(), int(extension.size()));
    if (fd < 0)
        throw KorbalError(formatMessage(CannotCreate, {folder.string(), std::strerror(errno)}));
    ::close(fd);
    return pattern;
}

// The temporary file of an export is removed unless it took its final
// name: a failed or abandoned export leaves nothing behind.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path file) : m_file(std::move(file)) {}
    ~TemporaryFile()
    {
        if (!m_kept) {
            std::error_code ec;
            fs::remove(m_file, ec);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return m_file; }
    void keep() { m_kept = true; }

private:
    fs::path m_file;
    bool m_kept = false;
};

fs::path exportTemplate(std::string_view file)
{
    return paths::matchCase(paths::installationRoot() / "FICBASE" / std::string(file));
}

} // namespace

TLISTING::TLISTING() : Form(QStringLiteral("TLISTING"), QString::fromUtf8(listingtext::Caption)), frxReport1(this)
{
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    Label1 = heading(QString::fromUtf8(listingtext::Title), client);
    column->addWidget(Label1, 0, Qt::AlignHCenter);

    auto* groups = new QHBoxLayout;
    RadioGroup1 = radioGroup(client, listingtext::OrderGroup, "RadioGroup1", itemsOf(listingtext::Orders));
    RadioGroup2 = radioGroup(client, listingtext::SelectionGroup, "RadioGroup2", itemsOf(listingtext::Selections));
    RadioGroup3 = radioGroup(client, listingtext::OutputGroup, "RadioGroup3", itemsOf(listingtext::Outputs));
    groups->addWidget(RadioGroup1, 0, Qt::AlignTop);
    groups->addWidget(RadioGroup2, 0, Qt::AlignTop);
    groups->addWidget(RadioGroup3, 0, Qt::AlignTop);
    column->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QString::fromUtf8(listingtext::Run), client);
    nameControl(Button1, QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QString::fromUtf8(listingtext::Define), client);
    nameControl(Button2, QStringLiteral("Button2"));
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    column->addLayout(buttons);
    setCentralWidget(client);

    DbfTable1.Name = "DbfTable1";
    DbfTable1.SetTableName("ABONNES.DBF");
    DbfTable2.Name = "DbfTable2";
    DbfTable2.SetTableName("DESCPT.DBF");
    // The details follow the current subscriber (the payer follows the
    // complement) through their index on the key. Their keys are whole
    // numbers: only an equal key is the detail, so that a subscriber without
    // complement (his complement's payer number is empty) has no payer.
    DbfTable3.Name = "DbfTable3";
    DbfTable3.SetTableName("PRIX.DBF");
    DbfTable3.SetIndexFiles({"TabPrix.NDX"});
    DbfTable3.SetIndexName("TABPRIX");
    DbfTable3.SetMasterFields("TABPRIX");
    DbfTable3.ExactDetail = true;
    DbfTable3.SetMasterSource(&DataSource1);
    DbfTable4.Name = "DbfTable4";
    DbfTable4.SetTableName("ABONCPL.DBF");
    DbfTable4.SetIndexFiles({"ABONCPL.NDX"});
    DbfTable4.SetIndexName("ABONCPL");
    DbfTable4.SetMasterFields("NOABO");
    DbfTable4.ExactDetail = true;
    DbfTable4.SetMasterSource(&DataSource1);
    DbfTable5.Name = "DbfTable5";
    DbfTable5.SetTableName("TIERS2.DBF");
    DbfTable5.SetIndexFiles({"TIERS2.NDX"});
    DbfTable5.SetIndexName("TIERS2");
    DbfTable5.SetMasterFields("TIERSPAYE");
    DbfTable5.ExactDetail = true;
    DbfTable5.SetMasterSource(&DataSource4);

    frxReport1.bind("frxDBDataset1", DbfTable1);
    frxReport1.bind("frxDBDataset2", DbfTable2);
    frxReport1.bind("frxDBDataset3", DbfTable3);
    frxReport1.bind("frxDBDataset4", DbfTable4);
    frxReport1.bind("frxDBDataset5", DbfTable5);

    QObject::connect(Button1, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { ui::guarded([this] { Button2Click(); }); });
    OnClose = [this] { closeAll(); };
}

TLISTING::~TLISTING() = default;

void TLISTING::SetDialogs(TIndexReportQuery& index, TSelectionReportOrigine& origin, TSelectionReportQuery& condition,
                          TSelectionReportFichier& fileName)
{
    m_indexDialog = &index;
    m_originDialog = &origin;
    m_conditionDialog = &condition;
    m_fileDialog = &fileName;
    index.Store = [this](const std::string& text) { ReportConditionIndex = text; };
    condition.Store = [this](const std::string& text) { ReportConditionSelection = text; };
}

void TLISTING::RegisterWith(model::WorkFolder& folder)
{
    for (TDbfTable* table : {&DbfTable1, &DbfTable2, &DbfTable3, &DbfTable4, &DbfTable5})
        m_registrations.push_back(folder.Register("TLISTING." + table->Name, *table));
}

fs::path TLISTING::templatePath(Output output)
{
    return paths::matchCase(paths::installationRoot() / "report" / Templates[output]);
}

void TLISTING::Button1Click() { run(); }

void TLISTING::Button2Click()
{
    Design = true;
    run();
}

// Every run ends with the components closed, the filter off and the
// design mark cleared, whether it went to the end, was given up in a
// dialog or stopped on an error.
void TLISTING::run()
{
    struct EndOfRun {
        TLISTING& window;
        ~EndOfRun()
        {
            window.closeAll();
            window.Design = false;
        }
    } end{*this};
    closeAll();

    // 1.-2. The order: Report.NDX rebuilt on its key expression. An
    //       expression the engine refuses stops the run with its message.
    std::string expression;
    if (!chooseOrder(expression))
        return;
    m_reportIndex.Build(expression);

    // 3. The selection and the report variables.
    Selection selection;
    if (!chooseSelection(selection))
        return;
    DbfTable1.SetFilter(selection.filter);
    reports::ReportVariables& variables = reports::ReportVariables::global();
    variables.set("Titre", selection.title);
    variables.set("REVUE", revue());

    // 4. The template of a printed output.
    const auto output = static_cast<Output>(RadioGroup3->itemIndex());
    const bool printed = output <= ReminderLabels;
    if (printed)
        frxReport1.LoadFromFile(templatePath(output).string());

    // 5. The filtered subscribers in Report order, with their details. A
    //    filter the engine refuses stops the run here with its message.
    DbfTable1.SetFiltered(true);
    DbfTable1.Open();
    openDetails();

    if (printed)
        print();
    else
        exportFile(output);
}

bool TLISTING::chooseOrder(std::string& expression)
{
    const int order = RadioGroup1->itemIndex();
    if (order >= 0 && order < int(std::size(OrderKeys))) {
        expression = OrderKeys[order];
        return true;
    }
    if (!m_indexDialog || m_indexDialog->ShowModal() != ui::mrOk)
        return false;
    expression = ReportConditionIndex;
    return true;
}

bool TLISTING::chooseSelection(Selection& selection)
{
    const int choice = RadioGroup2->itemIndex();
    if (choice >= 0 && choice < int(std::size(FixedSelections))) {
        selection = {FixedSelections[choice].filter, FixedSelections[choice].title};
        return true;
    }
    if (choice == 2) {
        if (!m_originDialog)
            return false;
        const std::optional<OriginRange> range = m_originDialog->Ask();
        if (!range)
            return false;
        selection = {originFilter(*range), range->title};
        return true;
    }
    if (!m_conditionDialog || m_conditionDialog->ShowModal() != ui::mrOk)
        return false;
    selection = {ReportConditionSelection, m_conditionDialog->Edit2->text().toStdString()};
    return true;
}

void TLISTING::openDetails()
{
    for (TDbfTable* table : {&DbfTable2, &DbfTable3, &DbfTable4, &DbfTable5})
        table->Open();
}

void TLISTING::closeAll()
{
    for (TDbfTable* table : {&DbfTable5, &DbfTable4, &DbfTable3, &DbfTable2, &DbfTable1})
        table->Close();
    DbfTable1.SetFiltered(false);
}

std::string TLISTING::revue() const
{
    if (!m_data || !m_data->Table5.Active() || m_data->Table5.IsEmpty())
        return {};
    return m_data->Table5.FieldByName("SOCIETEE").AsString();
}

void TLISTING::print()
{
    if (Design)
        frxReport1.DesignReport();
    else
        frxReport1.ShowReport();
}

// The file is written under a temporary name of the export folder, then
// named by the operator; it is never left there half-written or unnamed.
void TLISTING::exportFile(Output output)
{
    const fs::path folder = exportFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw KorbalError(formatMessage(listingtext::NoExportFolder, {folder.string()}));
    ListingSources sources{DbfTable1, DbfTable3, DbfTable4, DbfTable5};
    const bool text = output == TextFile || output == ReminderText;
    const std::string_view extension = output == TextFile ? ".TXT" : output == ReminderText ? ".DOC" : ".XLS";
    TemporaryFile temporary(newTemporary(folder, text ? "TEMP" : "ROUTAGE", text ? extension : ".DBF"));
    std::string remark;
    switch (output) {
    case TextFile: remark = query::replacedRemark(writeListingText(sources, temporary.path())); break;
    case ReminderText: remark = query::replacedRemark(writeReminderText(sources, temporary.path())); break;
    case SpreadsheetFile:
        writeListingTable(sources, exportTemplate("ListingExportBase.DBF"), temporary.path());
        break;
    case ReminderSpreadsheet:
        writeReminderTable(sources, exportTemplate("ListingExportRelance.DBF"), temporary.path());
        break;
    default: return;
    }
    if (m_fileDialog && nameExportFile(*m_fileDialog, temporary.path(), extension, remark))
        temporary.keep();
}

} // namespace korbal::report_windows
