/*
 * Shared helpers that build the dump pages' two kinds of list and format their cells.
 */
#include "DumpLists.h"

#include "Create.h"
#include "Formats.h"

// Rows are made here with empty values, so that a value can later be set by its row number alone.
ReportList* CreateFieldsList(TabSheet* sheet, const char* listName, const std::vector<const char*>& names) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return nullptr;
    list->name = listName;
    list->AddColumn("field", -1, "field");
    list->AddColumn("value", -1, "value");
    list->BeginUpdate();
    for (const char* name : names) {
        list->AddItem(name, {std::string_view()});
        list->rowNames.push_back(name);
    }
    list->EndUpdate();
    return list;
}

// Each key is both caption and key of its column; the table starts without rows.
ReportList* CreateTableList(TabSheet* sheet, const char* listName, std::initializer_list<const char*> keys) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return nullptr;
    list->name = listName;
    for (const char* key : keys)
        list->AddColumn(key, -1, key);
    return list;
}

void SetField(ReportList& list, size_t row, std::string value) {
    // Sub-item 0 is the value column, the first after the field's name.
    list.SetSubItemById(uint32_t(row), 0, std::move(value));
}

void SetFields(ReportList& list, std::vector<std::string> values) {
    list.BeginUpdate();
    // Values go in row order; rows beyond the last value keep their text.
    for (size_t row = 0; row < values.size(); ++row)
        SetField(list, row, std::move(values[row]));
    list.EndUpdate();
}

std::string OffsetText(uint64_t offset) {
    // The cast alone would turn 0x100000200 into 0x200.
    return offset > UINT32_MAX ? Hex16(offset) : Hex8(uint32_t(offset));
}

std::string DecimalText(uint64_t value) {
    return std::to_string(value);
}
