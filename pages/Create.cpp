/*
 * Builds the still empty report lists for the pages of a PE image viewer. Each page builder gets
 * its lists from CreateReportListView, which makes a list on the sheet with common settings, then
 * gives them a name, columns and, where needed, a new size. The header and data-directory pages
 * also get their fixed rows with blank cells, while the section, import and export lists get
 * columns only. A builder returns false when a list cannot be made, and the lists it already had
 * are freed first. Two variables are shared by all pages: the sort direction and a countdown that
 * forces a creation failure.
 */
#include "Create.h"

#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <vector>

// One direction for all the lists made here, not one per list or column. A click in one list
// therefore decides the direction of the next click in another.
bool SortDescending = false;

namespace {

// Number of factory calls that still succeed before one is made to fail; a negative value turns
// this off.
int failAfterCalls = -1;

// A column's key is the PE/COFF name of the field it shows where the caption
// names one (spelled as the PE/COFF specification spells it, whatever the
// caption's spelling), else a short English word.
struct Column {
    // The text shown in the column's header. Like key, it points at a string literal, so a Column
    // owns nothing and can be copied freely.
    const char* caption;
    int width; // pixels; kAuto for automatic sizing
    const char* key;
};
// Negative, so that it cannot be mistaken for a real pixel width.
constexpr int kAuto = -1;

// Columns are appended in the order given, and that order fixes which cell of a row belongs to
// which column: the first column shows the item's own text, the later ones its sub-items. Moving a
// column here means moving the matching value wherever rows are filled.
void AddColumns(ReportList* list, std::initializer_list<Column> columns) {
    for (const Column& column : columns)
        list->AddColumn(column.caption, column.width, column.key);
}

// A row of a list whose rows are named by a caption: the caption the window
// shows, and the row's ASCII name in its PE/COFF spelling, which the JSON forms
// give as the list's "name" column.
struct NamedRow {
    // Both members point at literals that last as long as the program, which is why copying a
    // vector of rows copies only pointers.
    const char* caption;
    const char* name;
};

// A fixed-row list: one item per row, each with emptyCells empty sub-items.
// The item created as row i keeps number i, which is how its filler finds it.
void AddRows(ReportList* list, const std::vector<NamedRow>& rows, size_t emptyCells) {
    // Must stay paired with the EndUpdate after the loop.
    list->BeginUpdate();
    for (const NamedRow& row : rows) {
        // The parentheses make a vector of emptyCells empty strings. The cells exist from the
        // start, so a value can later be put into one by its row and column.
        list->AddItem(row.caption, std::vector<std::string>(emptyCells));
        // Pushed in step with AddItem, so that rowNames[i] names item i. A row added without its
        // name would shift every name after it.
        list->rowNames.push_back(row.name);
    }
    list->EndUpdate();
}

// The header pages: a caption column of the given width and an automatic value column.
bool CreateHeaderList(TabSheet* sheet, int captionWidth, const std::vector<NamedRow>& rows) {
    // Null covers both a null sheet and a failed creation. Nothing needs freeing here, because the
    // factory has already removed a list whose setup failed.
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    list->name = "fields";
    AddColumns(list, {{"字段", captionWidth, "field"}, {"取值", kAuto, "value"}});
    // One empty cell, for the value column; the caption is the item's own text and needs none.
    AddRows(list, rows, 1);
    return true;
}

// Frees the lists a builder got from the factory before it failed, so that the
// page holds no control and is built again at its next activation.
bool Discard(TabSheet* sheet, std::initializer_list<ReportList*> lists) {
    // The sheet releases its own controls, so the lists are not deleted directly. The caller's
    // pointers are dead afterwards.
    for (ReportList* list : lists)
        sheet->FreeControl(list);
    // The constant result lets a builder clean up and report failure in a single return statement.
    return false;
}

} // namespace

// With calls = 0 the next creation fails. With calls = 2 on the import page, the first two lists
// are made and the third fails, which exercises the release of the first two. A negative number
// cancels a pending failure.
void FailReportListCreationAfter(int calls) {
    failAfterCalls = calls;
}

// The one place where lists are made. The result belongs to the sheet and fills it; a builder that
// puts several lists on one page shrinks and moves them afterwards. Exceptions raised during setup
// end here and become null, so callers test the pointer instead of catching.
ReportList* CreateReportListView(TabSheet* sheet) {
    // Returns before the countdown is touched, so a call with a null sheet does not use up one of
    // the counted calls.
    if (sheet == nullptr)
        return nullptr;
    ReportList* list = nullptr;
    try {
        // The left test stops the count from moving while it is negative. Starting at 1, the first
        // call sees 1 and leaves 0, the second sees 0, leaves -1 and throws, and later calls
        // succeed again: one arming gives one failure. The throw comes before CreateList, so list
        // is still null in the handler.
        if (failAfterCalls >= 0 && failAfterCalls-- == 0)
            throw std::runtime_error("report list creation failed");
        // From here on the sheet holds the list, and an exception in any later step has to give it
        // back.
        list = sheet->CreateList();
        list->visible = true;
        list->readOnly = true;
        list->rowSelect = true;
        list->anchors = kAllAnchors;
        // The list fills the sheet, in the sheet's own coordinates, less two pixels of width.
        const Extent extent = sheet->Size();
        list->SetBounds({0, 0, extent.width - 2, extent.height});
        // The same handler serves every list; it learns which one was clicked from its sender
        // argument.
        list->onColumnClick = ListViewColumnClick;
        list->doubleBuffered = true;
        return list;
    } catch (...) {
        // A list whose setup failed is not left on the sheet.
        if (list != nullptr)
            sheet->FreeControl(list);
        return nullptr;
    }
}

// Sorts first and flips afterwards, so the very first click sorts with SortDescending false and
// the second, on whatever column or list, with true.
void ListViewColumnClick(ReportList* sender, int column) {
    sender->SortItems(column, SortDescending);
    SortDescending = !SortDescending;
}

// The rows follow the order of the fields in the header, and a row's position is what a filler
// goes by, so a row must not be inserted or moved on its own. e_res and e_res2 are arrays in the
// structure but have one row each.
bool CreateListViewForImageDosHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 200,
                            {{"e_magic", "e_magic"},
                             {"e_cblp", "e_cblp"},
                             {"e_cp", "e_cp"},
                             {"e_crlc", "e_crlc"},
                             {"e_cparhdr", "e_cparhdr"},
                             {"e_minalloc", "e_minalloc"},
                             {"e_maxalloc", "e_maxalloc"},
                             {"e_ss", "e_ss"},
                             {"e_sp", "e_sp"},
                             {"e_csum", "e_csum"},
                             {"e_ip", "e_ip"},
                             {"e_cs", "e_cs"},
                             {"e_lfarlc", "e_lfarlc"},
                             {"e_ovno", "e_ovno"},
                             {"e_res", "e_res"},
                             {"e_oemid", "e_oemid"},
                             {"e_oeminfo", "e_oeminfo"},
                             {"e_res2", "e_res2"},
                             {"_lfanew", "e_lfanew"}});
}

// Seven rows in the field order of IMAGE_FILE_HEADER; the captions add an explanation in angle
// brackets, while the names stay the bare field names.
bool CreateListViewForImageFileHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 300,
                            {{"Machine<运行平台>", "Machine"},
                             {"NumberOfSections<文件区块数目>", "NumberOfSections"},
                             {"TimeDateStamp<文件创建时间戳>", "TimeDateStamp"},
                             {"PointerToSymbolTable<符号表>", "PointerToSymbolTable"},
                             {"NumberOfSymbols<符号数量>", "NumberOfSymbols"},
                             {"SizeOfOptionalHeader<IMAGE_OPTIONAL_HEADER大小>", "SizeOfOptionalHeader"},
                             {"Characteristics<文件属性>", "Characteristics"}});
}

namespace {

// The optional header's rows, in page order.
const NamedRow kOptionalHeaderRows[] = {{"Magic<标志字>", "Magic"},
                                        {"MajorLinkerVersion", "MajorLinkerVersion"},
                                        {"MinorLinkerVersion", "MinorLinkerVersion"},
                                        {"SizeOfCode<含有代码区块的总大小>", "SizeOfCode"},
                                        {"SizeOfInitializedData<初始化数据区块总大小>", "SizeOfInitializedData"},
                                        {"SizeOfUninitializedData<未初始化数据区块总大小>", "SizeOfUninitializedData"},
                                        {"AddressOfEntryPoint<程序入口点RVA>", "AddressOfEntryPoint"},
                                        {"BaseOfCode<代码区块起始RVA>", "BaseOfCode"},
                                        {"BaseOfData<数据区块起始RVA>", "BaseOfData"},
                                        {"ImageBase<程序默认装载基址>", "ImageBase"},
                                        {"SectionAlignment<内存中区块的对齐粒度>", "SectionAlignment"},
                                        {"FileAlignment<文件中区块的对齐粒度>", "FileAlignment"},
                                        {"MajorOperatingSystemVersion", "MajorOperatingSystemVersion"},
                                        {"MinorOperatingSystemVersion", "MinorOperatingSystemVersion"},
                                        {"MajorImageVersion", "MajorImageVersion"},
                                        {"MinorImageVersion", "MinorImageVersion"},
                                        {"MajorSubsystemVersion", "MajorSubsystemVersion"},
                                        {"MinorSubsystemVersion", "MinorSubsystemVersion"},
                                        {"Win32VersionValue", "Win32VersionValue"},
                                        {"SizeOfImage<映像装入内存后总大小>", "SizeOfImage"},
                                        {"SizeOfHeaders<DOS头,PE头,区块表总大小>", "SizeOfHeaders"},
                                        {"CheckSum<映像校验和>", "CheckSum"},
                                        {"SubSystem<文件子系统>", "Subsystem"},
                                        {"DllCharacteristics", "DllCharacteristics"},
                                        {"SizeOfStackReserve<初始化保留堆栈大小>", "SizeOfStackReserve"},
                                        {"SizeOfStackCommit<初始化实际提交堆栈大小>", "SizeOfStackCommit"},
                                        {"SizeOfHeapReserve<初始化保留堆大小>", "SizeOfHeapReserve"},
                                        {"SizeOfHeapCommit<初始化实际提交堆大小>", "SizeOfHeapCommit"},
                                        {"LoaderFlags", "LoaderFlags"},
                                        {"NumberOfRvaAndSizes<数据目录表项数>", "NumberOfRvaAndSizes"}};
// Position of BaseOfData in the table above, counted from 0 at Magic. It must be changed together
// with the table, or the PE32+ page would lose a different row.
constexpr size_t kBaseOfDataRow = 8;

} // namespace

// The two pointers do not convert to a NamedRow, so the braces select the vector's range
// constructor and copy all 30 rows.
bool CreateListViewForImageOptionalHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 300, {std::begin(kOptionalHeaderRows), std::end(kOptionalHeaderRows)});
}

// Whoever fills this page must count without BaseOfData: ImageBase is row 9 on the PE32 page but
// row 8 here, and each later row is one lower too, which leaves 29 rows.
bool CreateListViewForImageOptionalHeader64(TabSheet* sheet) {
    // PE32+ has no BaseOfData; every other row is the PE32 page's.
    std::vector<NamedRow> rows(std::begin(kOptionalHeaderRows), std::end(kOptionalHeaderRows));
    // Works on the local copy; the shared table stays whole for the PE32 page.
    rows.erase(rows.begin() + kBaseOfDataRow);
    return CreateHeaderList(sheet, 300, rows);
}

// No rows are added, since their number depends on the image. A complete row is the section name
// as item text plus nine sub-items, in the column order below.
bool CreateListViewForImageSectionHeader(TabSheet* sheet) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    list->name = "sections";
    // Misc is the union that holds VirtualSize in an image.
    AddColumns(list, {{"Name<区块名>", kAuto, "Name"},
                      {"Misc<区块大小>", kAuto, "VirtualSize"},
                      {"VirtualAddress<区块RVA>", kAuto, "VirtualAddress"},
                      {"SizeOfRawData<区块在文件中对齐后的尺寸>", kAuto, "SizeOfRawData"},
                      {"PointerToRawData<区块在磁盘文件中的偏移>", kAuto, "PointerToRawData"},
                      {"PointerToRelocations", 30, "PointerToRelocations"},
                      {"PointerToLinenumbers", 30, "PointerToLinenumbers"},
                      {"NumberOfRelocations", 30, "NumberOfRelocations"},
                      {"NumberOfLineNumbers", 30, "NumberOfLinenumbers"},
                      {"Characteristics<区块属性>", kAuto, "Characteristics"}});
    return true;
}

// The 16 rows stand in the order of the data directory, so row i describes entry i: the import
// table is row 1 and the IAT row 12.
bool CreateListViewForImageDataDirectory(TabSheet* sheet) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    list->name = "directories";
    AddColumns(list,
               {{"数据表名", kAuto, "entry"}, {"数据块起始RVA", 180, "VirtualAddress"}, {"数据块长度", 180, "Size"}});
    // Entry 7 is the architecture's, which older headers call COPYRIGHT; entry 15 is
    // reserved.
    AddRows(list,
            {{"IMAGE_DIRECTORY_ENTRY_EXPORT<导出表>", "IMAGE_DIRECTORY_ENTRY_EXPORT"},
             {"IMAGE_DIRECTORY_ENTRY_IMPORT<导入表>", "IMAGE_DIRECTORY_ENTRY_IMPORT"},
             {"IMAGE_DIRECTORY_ENTRY_RESOURCE<资源>", "IMAGE_DIRECTORY_ENTRY_RESOURCE"},
             {"IMAGE_DIRECTORY_ENTRY_EXCEPTION<异常>", "IMAGE_DIRECTORY_ENTRY_EXCEPTION"},
             {"IMAGE_DIRECTORY_ENTRY_SECURITY<安全>", "IMAGE_DIRECTORY_ENTRY_SECURITY"},
             {"IMAGE_DIRECTORY_ENTRY_BASERELOC<重定位表>", "IMAGE_DIRECTORY_ENTRY_BASERELOC"},
             {"IMAGE_DIRECTORY_ENTRY_DEBUG<调试信息>", "IMAGE_DIRECTORY_ENTRY_DEBUG"},
             {"IMAGE_DIRECTORY_ENTRY_COPYRIGHT<版权信息>", "IMAGE_DIRECTORY_ENTRY_ARCHITECTURE"},
             {"IMAGE_DIRECTORY_ENTRY_GLOBALPTR", "IMAGE_DIRECTORY_ENTRY_GLOBALPTR"},
             {"IMAGE_DIRECTORY_ENTRY_TLS", "IMAGE_DIRECTORY_ENTRY_TLS"},
             {"IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG", "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"},
             {"IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT<绑定信息表>", "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"},
             {"IMAGE_DIRECTORY_ENTRY_IAT<导入函数地址表>", "IMAGE_DIRECTORY_ENTRY_IAT"},
             {"IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"},
             {"IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR", "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR"},
             {"IMAGE_DIRECTORY_ENTRY_??????", "IMAGE_DIRECTORY_ENTRY_RESERVED"}},
            list->Columns().size() - 1);
    return true;
}

// Lays out one list across the top quarter and three side by side below it. For a sheet of 900 by
// 600, l0 is 150 high and the lower lists start at 155 with a height of 445. l1 spans 0 to 300, l2
// 302 to 602 and l3 604 to 898, which is also the right edge of l0.
bool CreateListViewForImageImportDescriptor(TabSheet* sheet) {
    // The size is needed before the factory has tested the sheet, hence the check for null here.
    // With a null sheet the first creation fails and the size goes unused.
    const Extent sheetSize = sheet ? sheet->Size() : Extent{};
    const int W = sheetSize.width;
    const int H = sheetSize.height;

    ReportList* l0 = CreateReportListView(sheet);
    if (l0 == nullptr)
        return false;
    // Starts from the bounds the factory set, so left, top and width keep their full-sheet values
    // and only the height changes.
    Bounds b0 = l0->bounds;
    b0.height = H / 4;
    l0->SetBounds(b0);
    // Without akBottom the list keeps its height when the sheet grows; the extra height goes to
    // the lists below.
    l0->anchors = akLeft | akTop | akRight;
    l0->name = "descriptors";
    AddColumns(l0, {{"引入文件名", kAuto, "dll"},
                    {"OriginalFirstThunk <INT RVA>", kAuto, "OriginalFirstThunk"},
                    {"TimeDateStamp", 30, "TimeDateStamp"},
                    {"ForwarderChain", 30, "ForwarderChain"},
                    {"FirstThunk <IAT RVA>", kAuto, "FirstThunk"}});
    // Top edge shared by the three lower lists, five pixels under l0.
    const int below = b0.top + b0.height + 5;

    ReportList* l1 = CreateReportListView(sheet);
    if (l1 == nullptr)
        return Discard(sheet, {l0});
    Bounds b1 = l1->bounds;
    b1.top = below;
    b1.width = W / 3;
    b1.height = H - b1.top;
    l1->SetBounds(b1);
    // Without akRight the width stays fixed, as it does for l2. Only l3 takes up a change in the
    // sheet's width, so the three do not run into each other.
    l1->anchors = akLeft | akTop | akBottom;
    l1->name = "lookup_thunks";
    AddColumns(l1, {{"IIBN RVA或者函数序号<值大于$80000000>", kAuto, "thunk"}, {"来自文件..", kAuto, "dll"}});

    ReportList* l2 = CreateReportListView(sheet);
    if (l2 == nullptr)
        return Discard(sheet, {l0, l1});
    Bounds b2 = l2->bounds;
    b2.top = below;
    // Derived from the bounds of l1, so b1 must be final before this point; b3 depends on b2 in
    // the same way.
    b2.left = b1.width + b1.left + 2;
    b2.width = W / 3;
    b2.height = H - b2.top;
    l2->SetBounds(b2);
    l2->anchors = akLeft | akTop | akBottom;
    // Has the same columns as l1, so the name is what tells the two thunk lists apart.
    l2->name = "address_thunks";
    AddColumns(l2, {{"IIBN RVA或者函数序号<值大于$80000000>", kAuto, "thunk"}, {"来自文件..", kAuto, "dll"}});

    ReportList* l3 = CreateReportListView(sheet);
    if (l3 == nullptr)
        return Discard(sheet, {l0, l1, l2});
    Bounds b3 = l3->bounds;
    b3.top = below;
    b3.left = b2.left + b2.width + 2;
    // Takes what is left instead of another third, which also absorbs the remainder of the integer
    // division W / 3.
    b3.width = W - b3.left - 2;
    b3.height = H - b3.top;
    l3->SetBounds(b3);
    l3->anchors = kAllAnchors;
    l3->name = "functions";
    AddColumns(l3, {{"Name<函数名称>", kAuto, "Name"},
                    {"Hint<函数序号>", kAuto, "Hint"},
                    {"函数所处文件", kAuto, "dll"},
                    {"函数RVA", kAuto, "rva"}});
    return true;
}

// Puts the directory's own fields in the top fifth and the exported functions below. With a height
// of 600, e0 is 120 high and e1 runs from 122 to 600.
bool CreateListViewForImageExportDirectory(TabSheet* sheet) {
    const int H = sheet ? sheet->Size().height : 0;

    ReportList* e0 = CreateReportListView(sheet);
    if (e0 == nullptr)
        return false;
    Bounds b0 = e0->bounds;
    b0.height = H / 5;
    e0->SetBounds(b0);
    // Fixed height, like the top list of the import page; e1 keeps the factory's kAllAnchors and
    // follows the sheet in both directions.
    e0->anchors = akLeft | akTop | akRight;
    e0->name = "directory";
    AddColumns(e0, {{"Characteristics", 30, "Characteristics"},
                    {"TimeDateStamp", kAuto, "TimeDateStamp"},
                    {"MajorVersion", 30, "MajorVersion"},
                    {"MinorVersion", 30, "MinorVersion"},
                    {"Name", kAuto, "Name"},
                    {"Base", kAuto, "Base"},
                    {"NemberOfFunctions", kAuto, "NumberOfFunctions"},
                    {"NemberOfNames", kAuto, "NumberOfNames"},
                    {"AddressOfFunctions", kAuto, "AddressOfFunctions"},
                    {"AddressOfNames", kAuto, "AddressOfNames"},
                    {"AddressOfNameOrdinals", kAuto, "AddressOfNameOrdinals"}});

    ReportList* e1 = CreateReportListView(sheet);
    if (e1 == nullptr)
        return Discard(sheet, {e0});
    // Left and width are kept from the factory, so e1 lines up with e0; only its top and height
    // are set anew.
    Bounds b1 = e1->bounds;
    b1.top = b0.top + b0.height + 2;
    b1.height = H - b1.top;
    e1->SetBounds(b1);
    e1->name = "functions";
    AddColumns(e1, {{"函数序号", 80, "ordinal"}, {"函数名称", 350, "name"}, {"函数地址<RVA>", 120, "rva"}});
    return true;
}
