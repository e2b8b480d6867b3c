#include "Create.h"

#include <initializer_list>
#include <stdexcept>

#include "Text.h"

bool SortDescending = false;

namespace {

int failAfterCalls = -1;

struct Column {
    const char16_t* caption;
    int width; // pixels; kAuto for automatic sizing
};
constexpr int kAuto = -1;

void AddColumns(ReportList* list, std::initializer_list<Column> columns) {
    for (const Column& column : columns)
        list->AddColumn(QString::fromUtf16(column.caption), column.width);
}

// A fixed-row list: one item per caption, each with emptyCells empty sub-items.
// The item created as row i keeps number i, which is how its filler finds it.
void AddRows(ReportList* list, std::initializer_list<const char16_t*> captions, size_t emptyCells) {
    list->BeginUpdate();
    for (const char16_t* caption : captions)
        list->AddItem(QString::fromUtf16(caption), std::vector<QString>(emptyCells));
    list->EndUpdate();
}

// The header pages: a caption column of the given width and an automatic value column.
bool CreateHeaderList(TabSheet* sheet, int captionWidth, std::initializer_list<const char16_t*> rows) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    AddColumns(list, {{u"字段", captionWidth}, {u"取值", kAuto}});
    AddRows(list, rows, 1);
    return true;
}

// Frees the lists a builder got from the factory before it failed, so that the
// page holds no control and is built again at its next activation.
bool Discard(TabSheet* sheet, std::initializer_list<ReportList*> lists) {
    for (ReportList* list : lists)
        sheet->FreeControl(list);
    return false;
}

} // namespace

void FailReportListCreationAfter(int calls) {
    failAfterCalls = calls;
}

ReportList* CreateReportListView(TabSheet* sheet) {
    if (sheet == nullptr)
        return nullptr;
    ReportList* list = nullptr;
    try {
        if (failAfterCalls >= 0 && failAfterCalls-- == 0)
            throw std::runtime_error("report list creation failed");
        list = sheet->CreateList();
        list->visible = true;
        list->readOnly = true;
        list->rowSelect = true;
        list->anchors = kAllAnchors;
        // The list fills the sheet, in the sheet's own coordinates, less two pixels of width.
        const Extent extent = sheet->Size();
        list->SetBounds({0, 0, extent.width - 2, extent.height});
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

void ListViewColumnClick(ReportList* sender, int column) {
    sender->SortItems(CompareListItems, column);
    SortDescending = !SortDescending;
}

int CompareListItems(const SortEntry& item1, const SortEntry& item2, int) {
    const int r = CompareText(item1.key, item2.key);
    return SortDescending ? -r : r;
}

bool CreateListViewForImageDosHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 200,
                            {u"e_magic", u"e_cblp", u"e_cp", u"e_crlc", u"e_cparhdr", u"e_minalloc", u"e_maxalloc",
                             u"e_ss", u"e_sp", u"e_csum", u"e_ip", u"e_cs", u"e_lfarlc", u"e_ovno", u"e_res",
                             u"e_oemid", u"e_oeminfo", u"e_res2", u"_lfanew"});
}

bool CreateListViewForImageFileHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 300,
                            {u"Machine<运行平台>", u"NumberOfSections<文件区块数目>", u"TimeDateStamp<文件创建时间戳>",
                             u"PointerToSymbolTable<符号表>", u"NumberOfSymbols<符号数量>",
                             u"SizeOfOptionalHeader<IMAGE_OPTIONAL_HEADER大小>", u"Characteristics<文件属性>"});
}

bool CreateListViewForImageOptionalHeader(TabSheet* sheet) {
    return CreateHeaderList(sheet, 300,
                            {u"Magic<标志字>",
                             u"MajorLinkerVersion",
                             u"MinorLinkerVersion",
                             u"SizeOfCode<含有代码区块的总大小>",
                             u"SizeOfInitializedData<初始化数据区块总大小>",
                             u"SizeOfUninitializedData<未初始化数据区块总大小>",
                             u"AddressOfEntryPoint<程序入口点RVA>",
                             u"BaseOfCode<代码区块起始RVA>",
                             u"BaseOfData<数据区块起始RVA>",
                             u"ImageBase<程序默认装载基址>",
                             u"SectionAlignment<内存中区块的对齐粒度>",
                             u"FileAlignment<文件中区块的对齐粒度>",
                             u"MajorOperatingSystemVersion",
                             u"MinorOperatingSystemVersion",
                             u"MajorImageVersion",
                             u"MinorImageVersion",
                             u"MajorSubsystemVersion",
                             u"MinorSubsystemVersion",
                             u"Win32VersionValue",
                             u"SizeOfImage<映像装入内存后总大小>",
                             u"SizeOfHeaders<DOS头,PE头,区块表总大小>",
                             u"CheckSum<映像校验和>",
                             u"SubSystem<文件子系统>",
                             u"DllCharacteristics",
                             u"SizeOfStackReserve<初始化保留堆栈大小>",
                             u"SizeOfStackCommit<初始化实际提交堆栈大小>",
                             u"SizeOfHeapReserve<初始化保留堆大小>",
                             u"SizeOfHeapCommit<初始化实际提交堆大小>",
                             u"LoaderFlags",
                             u"NumberOfRvaAndSizes<数据目录表项数>"});
}

bool CreateListViewForImageSectionHeader(TabSheet* sheet) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    AddColumns(list, {{u"Name<区块名>", kAuto},
                      {u"Misc<区块大小>", kAuto},
                      {u"VirtualAddress<区块RVA>", kAuto},
                      {u"SizeOfRawData<区块在文件中对齐后的尺寸>", kAuto},
                      {u"PointerToRawData<区块在磁盘文件中的偏移>", kAuto},
                      {u"PointerToRelocations", 30},
                      {u"PointerToLinenumbers", 30},
                      {u"NumberOfRelocations", 30},
                      {u"NumberOfLineNumbers", 30},
                      {u"Characteristics<区块属性>", kAuto}});
    return true;
}

bool CreateListViewForImageDataDirectory(TabSheet* sheet) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    AddColumns(list, {{u"数据表名", kAuto}, {u"数据块起始RVA", 180}, {u"数据块长度", 180}});
    AddRows(list,
            {u"IMAGE_DIRECTORY_ENTRY_EXPORT<导出表>", u"IMAGE_DIRECTORY_ENTRY_IMPORT<导入表>",
             u"IMAGE_DIRECTORY_ENTRY_RESOURCE<资源>", u"IMAGE_DIRECTORY_ENTRY_EXCEPTION<异常>",
             u"IMAGE_DIRECTORY_ENTRY_SECURITY<安全>", u"IMAGE_DIRECTORY_ENTRY_BASERELOC<重定位表>",
             u"IMAGE_DIRECTORY_ENTRY_DEBUG<调试信息>", u"IMAGE_DIRECTORY_ENTRY_COPYRIGHT<版权信息>",
             u"IMAGE_DIRECTORY_ENTRY_GLOBALPTR", u"IMAGE_DIRECTORY_ENTRY_TLS", u"IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",
             u"IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT<绑定信息表>", u"IMAGE_DIRECTORY_ENTRY_IAT<导入函数地址表>",
             u"IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", u"IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",
             u"IMAGE_DIRECTORY_ENTRY_??????"},
            list->Columns().size() - 1);
    return true;
}

bool CreateListViewForImageImportDescriptor(TabSheet* sheet) {
    const Extent sheetSize = sheet ? sheet->Size() : Extent{};
    const int W = sheetSize.width;
    const int H = sheetSize.height;

    ReportList* l0 = CreateReportListView(sheet);
    if (l0 == nullptr)
        return false;
    Bounds b0 = l0->bounds;
    b0.height = H / 4;
    l0->SetBounds(b0);
    l0->anchors = akLeft | akTop | akRight;
    AddColumns(l0, {{u"引入文件名", kAuto},
                    {u"OriginalFirstThunk <INT RVA>", kAuto},
                    {u"TimeDateStamp", 30},
                    {u"ForwarderChain", 30},
                    {u"FirstThunk <IAT RVA>", kAuto}});
    const int below = b0.top + b0.height + 5;

    ReportList* l1 = CreateReportListView(sheet);
    if (l1 == nullptr)
        return Discard(sheet, {l0});
    Bounds b1 = l1->bounds;
    b1.top = below;
    b1.width = W / 3;
    b1.height = H - b1.top;
    l1->SetBounds(b1);
    l1->anchors = akLeft | akTop | akBottom;
    AddColumns(l1, {{u"IIBN RVA或者函数序号<值大于$80000000>", kAuto}, {u"来自文件..", kAuto}});

    ReportList* l2 = CreateReportListView(sheet);
    if (l2 == nullptr)
        return Discard(sheet, {l0, l1});
    Bounds b2 = l2->bounds;
    b2.top = below;
    b2.left = b1.width + b1.left + 2;
    b2.width = W / 3;
    b2.height = H - b2.top;
    l2->SetBounds(b2);
    l2->anchors = akLeft | akTop | akBottom;
    AddColumns(l2, {{u"IIBN RVA或者函数序号<值大于$80000000>", kAuto}, {u"来自文件..", kAuto}});

    ReportList* l3 = CreateReportListView(sheet);
    if (l3 == nullptr)
        return Discard(sheet, {l0, l1, l2});
    Bounds b3 = l3->bounds;
    b3.top = below;
    b3.left = b2.left + b2.width + 2;
    b3.width = W - b3.left - 2;
    b3.height = H - b3.top;
    l3->SetBounds(b3);
    l3->anchors = kAllAnchors;
    AddColumns(l3,
               {{u"Name<函数名称>", kAuto}, {u"Hint<函数序号>", kAuto}, {u"函数所处文件", kAuto}, {u"函数RVA", kAuto}});
    return true;
}

bool CreateListViewForImageExportDirectory(TabSheet* sheet) {
    const int H = sheet ? sheet->Size().height : 0;

    ReportList* e0 = CreateReportListView(sheet);
    if (e0 == nullptr)
        return false;
    Bounds b0 = e0->bounds;
    b0.height = H / 5;
    e0->SetBounds(b0);
    e0->anchors = akLeft | akTop | akRight;
    AddColumns(e0, {{u"Characteristics", 30},
                    {u"TimeDateStamp", kAuto},
                    {u"MajorVersion", 30},
                    {u"MinorVersion", 30},
                    {u"Name", kAuto},
                    {u"Base", kAuto},
                    {u"NemberOfFunctions", kAuto},
                    {u"NemberOfNames", kAuto},
                    {u"AddressOfFunctions", kAuto},
                    {u"AddressOfNames", kAuto},
                    {u"AddressOfNameOrdinals", kAuto}});

    ReportList* e1 = CreateReportListView(sheet);
    if (e1 == nullptr)
        return Discard(sheet, {e0});
    Bounds b1 = e1->bounds;
    b1.top = b0.top + b0.height + 2;
    b1.height = H - b1.top;
    e1->SetBounds(b1);
    AddColumns(e1, {{u"函数序号", 80}, {u"函数名称", 350}, {u"函数地址<RVA>", 120}});
    return true;
}
