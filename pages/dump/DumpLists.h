// What the dump's own pages build their lists with. A fields list has the columns
// "field" and "value", one fixed row per field, each named by its ASCII name: the
// row's caption and, in the JSON forms, its "name" column. A table list has a
// column per key.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ReportList.h"
#include "TabSheet.h"

// A fields list named listName on the sheet with a row per name, in that order,
// each with an empty value; null when the list could not be made. Row i is found
// by the filler as the item created as number i (SetField).
ReportList* CreateFieldsList(TabSheet* sheet, const char* listName, const std::vector<const char*>& names);
// A list named listName with a column per key, its caption the key; null when the
// list could not be made.
ReportList* CreateTableList(TabSheet* sheet, const char* listName, std::initializer_list<const char*> keys);
// The value of the fields list's row created as number row.
void SetField(ReportList& list, size_t row, std::string value);
// The values of every row of a fields list, in the order its rows were created; an
// absent value is the empty text, so that no cell keeps the previous image's value.
void SetFields(ReportList& list, std::vector<std::string> values);

// The value texts of the dump's own pages: offsets and addresses as Hex8 shows
// them (Hex16's 16 digits for an offset past 4 GiB), sizes and counts in decimal.
std::string OffsetText(uint64_t offset);
std::string DecimalText(uint64_t value);
