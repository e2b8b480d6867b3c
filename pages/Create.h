// The list factory, the column sort and the seven page layouts.
#pragma once

#include "ReportList.h"
#include "TabSheet.h"

// The one sort direction shared by every list on every page: false at start,
// flipped after every sort.
extern bool SortDescending;

// A new report list placed on the sheet with the settings every list shares, or
// null when creating it failed (and then nothing new is left on the sheet).
ReportList* CreateReportListView(TabSheet* sheet);
// Every list's column-click handler: sorts the list by the column's texts, their
// CompareText order reversed while SortDescending holds, then flips SortDescending.
void ListViewColumnClick(ReportList* sender, int column);

// The layout builders: true when all of the page's lists were built.
bool CreateListViewForImageDosHeader(TabSheet* sheet);
bool CreateListViewForImageFileHeader(TabSheet* sheet);
bool CreateListViewForImageOptionalHeader(TabSheet* sheet);
// The dump tool's page 2 of an image read in the PE32+ layout: the rows of the PE32
// page without BaseOfData.
bool CreateListViewForImageOptionalHeader64(TabSheet* sheet);
bool CreateListViewForImageSectionHeader(TabSheet* sheet);
bool CreateListViewForImageDataDirectory(TabSheet* sheet);
bool CreateListViewForImageImportDescriptor(TabSheet* sheet);
bool CreateListViewForImageExportDirectory(TabSheet* sheet);

// Test seam: the factory fails on its (calls + 1)-th call from now; -1 never.
void FailReportListCreationAfter(int calls);
