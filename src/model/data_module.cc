#include "model/data_module.h"

#include "model/catalogue.h"
#include "storage/name_text.h"

#include <string>

namespace korbal::model {

TBaseDeDonnes::TBaseDeDonnes()
{
    static constexpr const char* Names[] = {"Table1", "Table2", "Table3", "Table5", "Table6",
                                            "Table7", "Table8", "Table9", "Table10", "Table11"};
    const std::vector<TDbfTable*> tables = SharedTables();
    for (std::size_t i = 0; i < tables.size(); ++i)
        tables[i]->Name = Names[i];
    for (const ComponentDef& def : moduleComponents()) {
        TDbfTable& table = *Component(def.component);
        applyComponent(def, table);
        if (!def.masterComponent.empty()) {
            table.SetMasterFields(def.masterFields);
            table.SetMasterSource(Source(componentDef(def.masterComponent).dataSource));
        }
        for (const LookupDef& lookup : def.lookups) {
            const FieldType type = lookup.size > 0 ? FieldType::ftString : FieldType::ftFloat;
            table.AddLookupField(lookup.name, type, lookup.size, *Component(lookup.lookupComponent), lookup.keyFields,
                                 lookup.lookupKeyFields, lookup.resultField);
            if (!lookup.displayFormat.empty())
                table.SetDisplayFormat(lookup.name, lookup.displayFormat);
        }
        // Amounts and rates are shown the French way ("1 234,50 €").
        for (const FieldDef& field : tableDef(def.file).fields)
            if (!field.displayFormat.empty())
                table.SetDisplayFormat(field.name, field.displayFormat);
    }
    // The order lines follow the current order through a filter, not a
    // master/detail link: every data change of Table2 sets it again.
    DataSource2.OnDataChange = [this](DataSource&, Field*) { Table2DataChange(); };
}

TBaseDeDonnes::TBaseDeDonnes(WorkFolder& workFolder) : TBaseDeDonnes()
{
    for (TDbfTable* table : SharedTables())
        m_registrations.push_back(workFolder.Register("TBaseDeDonnes." + table->Name, *table));
}

TBaseDeDonnes::~TBaseDeDonnes()
{
    DataSource2.OnDataChange = nullptr;
    CloseTables();
}

void TBaseDeDonnes::applyComponent(const ComponentDef& def, TDbfTable& table)
{
    table.SetTableName(def.file);
    table.SetIndexFiles(def.indexFiles);
    table.SetIndexName(def.workingTag);
    table.ExactCount = def.exactCount;
    // Common options of the shared components: shared, deleted records
    // hidden, OEM text translated, no flush after each write.
    table.Exclusive = false;
    table.SetUseDeleted(false);
    table.TranslateASCII = true;
    table.AutoFlush = false;
    table.LargeIntegerAs = LargeIntegerKind::asInteger;
}

void TBaseDeDonnes::SetDatabaseName(std::string_view folder)
{
    for (TDbfTable* table : SharedTables())
        table->SetDatabaseName(folder);
}

void TBaseDeDonnes::ResetIndexes()
{
    for (const ComponentDef& def : moduleComponents()) {
        TDbfTable& table = *Component(def.component);
        table.SetIndexFiles(def.indexFiles);
        table.SetIndexName(def.workingTag);
    }
}

void TBaseDeDonnes::OpenTables()
{
    for (TDbfTable* table : SharedTables())
        table->Open();
}

void TBaseDeDonnes::CloseTables()
{
    for (TDbfTable* table : SharedTables())
        table->Close();
    for (TemporaryIndex* index : m_windowIndexes)
        index->Table().Close();
}

void TBaseDeDonnes::AttachWindowIndex(TemporaryIndex& index)
{
    DetachWindowIndex(index);
    m_windowIndexes.push_back(&index);
}

void TBaseDeDonnes::DetachWindowIndex(TemporaryIndex& index)
{
    std::erase(m_windowIndexes, &index);
}

TemporaryIndex* TBaseDeDonnes::WindowIndex(std::string_view tag) const
{
    for (TemporaryIndex* index : m_windowIndexes)
        if (names::sameName(index->Tag(), tag))
            return index;
    return nullptr;
}

std::vector<TDbfTable*> TBaseDeDonnes::SharedTables()
{
    return {&Table1, &Table2, &Table3, &Table5, &Table6, &Table7, &Table8, &Table9, &Table10, &Table11};
}

TDbfTable* TBaseDeDonnes::Component(std::string_view name)
{
    for (TDbfTable* table : SharedTables())
        if (table->Name == name)
            return table;
    return nullptr;
}

DataSource* TBaseDeDonnes::Source(std::string_view name)
{
    const std::pair<const char*, DataSource*> sources[] = {
        {"DataSource1", &DataSource1}, {"DataSource2", &DataSource2},   {"DataSource3", &DataSource3},
        {"DataSource4", &DataSource4}, {"DataSource5", &DataSource5},   {"DataSource6", &DataSource6},
        {"DataSource8", &DataSource8}, {"DataSource9", &DataSource9},   {"DataSource10", &DataSource10},
        {"DataSource11", &DataSource11},
    };
    for (auto [n, source] : sources)
        if (name == n)
            return source;
    return nullptr;
}

std::string TBaseDeDonnes::OrderLinesFilter()
{
    if (Table2.Active() && !Table2.IsEmpty()) {
        // A blank number reads as 0, and no order carries the number 0:
        // both are "no order".
        const std::int64_t order = Table2.FieldByName("NO_CDE").AsInteger();
        if (order != 0)
            return "No_Cde =" + std::to_string(order);
    }
    return "No_Cde = 0";
}

void TBaseDeDonnes::Table2DataChange()
{
    // Set again even when the text is the same: the lines are evaluated
    // anew (another user may have added or changed some) and Table3 stands
    // on the order's first line.
    Table3.SetFilter(OrderLinesFilter());
    Table3.SetFiltered(true);
}

} // namespace korbal::model
