// Every field of every page against the PE/COFF layout itself. The tables below
// are this test's own copy of the layout (offset and width of each field), written
// from the format, not from the fillers: a field read from its neighbour's offset,
// at the wrong width or from the wrong directory entry shows a wrong value here.
// The images hold a distinct value in every byte, so no two fields can agree.
#include <QtTest>

#include <cstring>
#include <set>

#include "Create.h"
#include "PageSupport.h"

namespace {

struct Field {
    const char16_t* caption;
    int offset; // from the start of the header, in bytes
    int bytes;  // 1, 2 or 4; 0 for reserved words shown as "FILL"
};

// IMAGE_DOS_HEADER, 64 bytes.
const Field kDosHeader[] = {
    {u"e_magic", 0, 2},     {u"e_cblp", 2, 2},      {u"e_cp", 4, 2},      {u"e_crlc", 6, 2},   {u"e_cparhdr", 8, 2},
    {u"e_minalloc", 10, 2}, {u"e_maxalloc", 12, 2}, {u"e_ss", 14, 2},     {u"e_sp", 16, 2},    {u"e_csum", 18, 2},
    {u"e_ip", 20, 2},       {u"e_cs", 22, 2},       {u"e_lfarlc", 24, 2}, {u"e_ovno", 26, 2},  {u"e_res", 28, 0},
    {u"e_oemid", 36, 2},    {u"e_oeminfo", 38, 2},  {u"e_res2", 40, 0},   {u"_lfanew", 60, 4},
};

// IMAGE_FILE_HEADER, 20 bytes after the signature.
const Field kFileHeader[] = {
    {u"Machine<运行平台>", 0, 2},
    {u"NumberOfSections<文件区块数目>", 2, 2},
    {u"TimeDateStamp<文件创建时间戳>", 4, 4},
    {u"PointerToSymbolTable<符号表>", 8, 4},
    {u"NumberOfSymbols<符号数量>", 12, 4},
    {u"SizeOfOptionalHeader<IMAGE_OPTIONAL_HEADER大小>", 16, 2},
    {u"Characteristics<文件属性>", 18, 2},
};

// IMAGE_OPTIONAL_HEADER in the PE32 layout: its 96 fixed bytes.
const Field kOptionalHeader[] = {
    {u"Magic<标志字>", 0, 2},
    {u"MajorLinkerVersion", 2, 1},
    {u"MinorLinkerVersion", 3, 1},
    {u"SizeOfCode<含有代码区块的总大小>", 4, 4},
    {u"SizeOfInitializedData<初始化数据区块总大小>", 8, 4},
    {u"SizeOfUninitializedData<未初始化数据区块总大小>", 12, 4},
    {u"AddressOfEntryPoint<程序入口点RVA>", 16, 4},
    {u"BaseOfCode<代码区块起始RVA>", 20, 4},
    {u"BaseOfData<数据区块起始RVA>", 24, 4},
    {u"ImageBase<程序默认装载基址>", 28, 4},
    {u"SectionAlignment<内存中区块的对齐粒度>", 32, 4},
    {u"FileAlignment<文件中区块的对齐粒度>", 36, 4},
    {u"MajorOperatingSystemVersion", 40, 2},
    {u"MinorOperatingSystemVersion", 42, 2},
    {u"MajorImageVersion", 44, 2},
    {u"MinorImageVersion", 46, 2},
    {u"MajorSubsystemVersion", 48, 2},
    {u"MinorSubsystemVersion", 50, 2},
    {u"Win32VersionValue", 52, 4},
    {u"SizeOfImage<映像装入内存后总大小>", 56, 4},
    {u"SizeOfHeaders<DOS头,PE头,区块表总大小>", 60, 4},
    {u"CheckSum<映像校验和>", 64, 4},
    {u"SubSystem<文件子系统>", 68, 2},
    {u"DllCharacteristics", 70, 2},
    {u"SizeOfStackReserve<初始化保留堆栈大小>", 72, 4},
    {u"SizeOfStackCommit<初始化实际提交堆栈大小>", 76, 4},
    {u"SizeOfHeapReserve<初始化保留堆大小>", 80, 4},
    {u"SizeOfHeapCommit<初始化实际提交堆大小>", 84, 4},
    {u"LoaderFlags", 88, 4},
    {u"NumberOfRvaAndSizes<数据目录表项数>", 92, 4},
};

// IMAGE_OPTIONAL_HEADER64, the PE32+ layout: its 112 fixed bytes.
struct Pe32PlusField {
    const char* name;
    int offset;
    int bytes;
};
const Pe32PlusField kPe32Plus[] = {
    {"Magic", 0, 2},
    {"MajorLinkerVersion", 2, 1},
    {"MinorLinkerVersion", 3, 1},
    {"SizeOfCode", 4, 4},
    {"SizeOfInitializedData", 8, 4},
    {"SizeOfUninitializedData", 12, 4},
    {"AddressOfEntryPoint", 16, 4},
    {"BaseOfCode", 20, 4},
    {"ImageBase", 24, 8},
    {"SectionAlignment", 32, 4},
    {"FileAlignment", 36, 4},
    {"MajorOperatingSystemVersion", 40, 2},
    {"MinorOperatingSystemVersion", 42, 2},
    {"MajorImageVersion", 44, 2},
    {"MinorImageVersion", 46, 2},
    {"MajorSubsystemVersion", 48, 2},
    {"MinorSubsystemVersion", 50, 2},
    {"Win32VersionValue", 52, 4},
    {"SizeOfImage", 56, 4},
    {"SizeOfHeaders", 60, 4},
    {"CheckSum", 64, 4},
    {"Subsystem", 68, 2},
    {"DllCharacteristics", 70, 2},
    {"SizeOfStackReserve", 72, 8},
    {"SizeOfStackCommit", 80, 8},
    {"SizeOfHeapReserve", 88, 8},
    {"SizeOfHeapCommit", 96, 8},
    {"LoaderFlags", 104, 4},
    {"NumberOfRvaAndSizes", 108, 4},
};
// What each PE32 row shows of a PE32+ header: a field of the same meaning, or the
// low or high half of a 64-bit one.
enum Part { kWhole, kLow, kHigh };
struct Pe32PlusRow {
    const char* field;
    Part part;
};
const Pe32PlusRow kPe32PlusRows[30] = {
    {"Magic", kWhole},
    {"MajorLinkerVersion", kWhole},
    {"MinorLinkerVersion", kWhole},
    {"SizeOfCode", kWhole},
    {"SizeOfInitializedData", kWhole},
    {"SizeOfUninitializedData", kWhole},
    {"AddressOfEntryPoint", kWhole},
    {"BaseOfCode", kWhole},
    {"ImageBase", kLow}, // "BaseOfData"
    {"ImageBase", kHigh},
    {"SectionAlignment", kWhole},
    {"FileAlignment", kWhole},
    {"MajorOperatingSystemVersion", kWhole},
    {"MinorOperatingSystemVersion", kWhole},
    {"MajorImageVersion", kWhole},
    {"MinorImageVersion", kWhole},
    {"MajorSubsystemVersion", kWhole},
    {"MinorSubsystemVersion", kWhole},
    {"Win32VersionValue", kWhole},
    {"SizeOfImage", kWhole},
    {"SizeOfHeaders", kWhole},
    {"CheckSum", kWhole},
    {"Subsystem", kWhole},
    {"DllCharacteristics", kWhole},
    {"SizeOfStackReserve", kLow},
    {"SizeOfStackReserve", kHigh},
    {"SizeOfStackCommit", kLow},
    {"SizeOfStackCommit", kHigh},
    {"SizeOfHeapReserve", kLow},
    {"SizeOfHeapReserve", kHigh},
};

// The sixteen IMAGE_DATA_DIRECTORY entries, 8 bytes each from optional header + 96:
// VirtualAddress at 0, Size at 4.
const char16_t* const kDirectoryEntries[16] = {
    u"IMAGE_DIRECTORY_ENTRY_EXPORT<导出表>",      u"IMAGE_DIRECTORY_ENTRY_IMPORT<导入表>",
    u"IMAGE_DIRECTORY_ENTRY_RESOURCE<资源>",      u"IMAGE_DIRECTORY_ENTRY_EXCEPTION<异常>",
    u"IMAGE_DIRECTORY_ENTRY_SECURITY<安全>",      u"IMAGE_DIRECTORY_ENTRY_BASERELOC<重定位表>",
    u"IMAGE_DIRECTORY_ENTRY_DEBUG<调试信息>",     u"IMAGE_DIRECTORY_ENTRY_COPYRIGHT<版权信息>",
    u"IMAGE_DIRECTORY_ENTRY_GLOBALPTR",           u"IMAGE_DIRECTORY_ENTRY_TLS",
    u"IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",         u"IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT<绑定信息表>",
    u"IMAGE_DIRECTORY_ENTRY_IAT<导入函数地址表>", u"IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
    u"IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",      u"IMAGE_DIRECTORY_ENTRY_??????",
};
constexpr int kDirectoryOffset = 96;
constexpr int kDirectoryOffset64 = 112; // PE32+

// IMAGE_SECTION_HEADER, 40 bytes: the columns after the name.
const Field kSectionColumns[] = {
    {u"Misc", 8, 4},
    {u"VirtualAddress", 12, 4},
    {u"SizeOfRawData", 16, 4},
    {u"PointerToRawData", 20, 4},
    {u"PointerToRelocations", 24, 4},
    {u"PointerToLinenumbers", 28, 4},
    {u"NumberOfRelocations", 32, 2},
    {u"NumberOfLinenumbers", 34, 2},
    {u"Characteristics", 36, 4},
};

// IMAGE_IMPORT_DESCRIPTOR, 20 bytes: the columns after the DLL name (Name is at 12).
const Field kDescriptorColumns[] = {
    {u"OriginalFirstThunk", 0, 4},
    {u"TimeDateStamp", 4, 4},
    {u"ForwarderChain", 8, 4},
    {u"FirstThunk", 16, 4},
};

// IMAGE_EXPORT_DIRECTORY, 40 bytes, in column order; Name (at 12) shows the name.
const Field kExportColumns[] = {
    {u"Characteristics", 0, 4},
    {u"TimeDateStamp", 4, 4},
    {u"MajorVersion", 8, 2},
    {u"MinorVersion", 10, 2},
    {u"Name", 12, 4},
    {u"Base", 16, 4},
    {u"NumberOfFunctions", 20, 4},
    {u"NumberOfNames", 24, 4},
    {u"AddressOfFunctions", 28, 4},
    {u"AddressOfNames", 32, 4},
    {u"AddressOfNameOrdinals", 36, 4},
};
constexpr int kExportNameColumn = 4;

// "0x" and at least eight uppercase hexadecimal digits.
QString Hex(uint64_t value, int digits = 8) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// The little-endian value of width bytes at offset.
uint64_t Read(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes.at(offset + size_t(i));
    return value;
}

QString ExpectedText(const std::vector<uint8_t>& header, const Field& field) {
    return field.bytes == 0 ? QStringLiteral("FILL") : Hex(Read(header, size_t(field.offset), field.bytes));
}

constexpr uint32_t kLfanew = 0x00012340;

// The image of the fixed pages: every byte of the DOS header (past "MZ" and before
// e_lfanew), of the file header and of the optional header with its directory holds
// first + its offset, so neighbours differ, and a byte shows where it was read.
struct FixedImage {
    std::vector<uint8_t> dos, file, optional;
    BuiltImage built;
};

FixedImage MakeFixedImage(uint16_t magic, bool pe32Plus = false) {
    FixedImage image;
    image.dos.resize(64);
    image.dos[0] = 'M';
    image.dos[1] = 'Z';
    for (int k = 2; k < 60; ++k)
        image.dos[size_t(k)] = uint8_t(0x80 + k);
    std::memcpy(image.dos.data() + 60, &kLfanew, 4);
    image.file.resize(20);
    for (int k = 0; k < 20; ++k)
        image.file[size_t(k)] = uint8_t(0xC0 + k);
    image.optional.resize(size_t(pe32Plus ? kDirectoryOffset64 : kDirectoryOffset) + size_t(16 * 8));
    for (int k = 0; k < int(image.optional.size()); ++k)
        image.optional[size_t(k)] = uint8_t(0x20 + k);
    std::memcpy(image.optional.data(), &magic, 2);

    ImageBuilder builder = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    builder.lfanew = kLfanew;
    image.built = builder.Build();
    std::vector<uint8_t>& bytes = image.built.bytes;
    std::copy(image.dos.begin(), image.dos.end(), bytes.begin());
    std::copy(image.file.begin(), image.file.end(), bytes.begin() + kLfanew + 4);
    std::copy(image.optional.begin(), image.optional.end(), bytes.begin() + kLfanew + 24);
    return image;
}

template <size_t n> QList<QStringList> ExpectedRows(const Field (&fields)[n], const std::vector<uint8_t>& header) {
    QList<QStringList> rows;
    for (const Field& field : fields)
        rows << QStringList{QString::fromUtf16(field.caption), ExpectedText(header, field)};
    return rows;
}

QList<QStringList> ExpectedPe32PlusRows(const std::vector<uint8_t>& header) {
    QList<QStringList> rows;
    for (size_t row = 0; row < std::size(kPe32PlusRows); ++row) {
        const Pe32PlusRow& shown = kPe32PlusRows[row];
        const Pe32PlusField* field = nullptr;
        for (const Pe32PlusField& candidate : kPe32Plus) {
            if (std::strcmp(candidate.name, shown.field) == 0)
                field = &candidate;
        }
        if (field == nullptr) {
            rows << QStringList{QString::fromUtf16(kOptionalHeader[row].caption), QStringLiteral("<not in the table>")};
            continue;
        }
        const size_t at = size_t(field->offset) + (shown.part == kHigh ? 4 : 0);
        const int width = shown.part == kWhole ? field->bytes : 4;
        rows << QStringList{QString::fromUtf16(kOptionalHeader[row].caption), Hex(Read(header, at, width))};
    }
    return rows;
}

// The PE32+ page: the PE32 page's rows but BaseOfData, each its PE32+ field at its own
// width, a 64-bit one in 16 digits.
QList<QStringList> ExpectedPe32PlusLayoutRows(const std::vector<uint8_t>& header) {
    QList<QStringList> rows;
    for (const Field& row : kOptionalHeader) {
        const QString caption = QString::fromUtf16(row.caption);
        if (caption.startsWith(QStringLiteral("BaseOfData")))
            continue;
        const QString name = caption.section(u'<', 0, 0);
        const Pe32PlusField* field = nullptr;
        for (const Pe32PlusField& candidate : kPe32Plus) {
            if (name.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0)
                field = &candidate;
        }
        if (field == nullptr) {
            rows << QStringList{caption, QStringLiteral("<not in the table>")};
            continue;
        }
        rows << QStringList{caption,
                            Hex(Read(header, size_t(field->offset), field->bytes), field->bytes == 8 ? 16 : 8)};
    }
    return rows;
}

QList<QStringList> ExpectedDirectoryRows(const std::vector<uint8_t>& optional, int directoryOffset = kDirectoryOffset) {
    QList<QStringList> rows;
    for (size_t entry = 0; entry < 16; ++entry) {
        const size_t at = size_t(directoryOffset) + 8 * entry;
        rows << QStringList{QString::fromUtf16(kDirectoryEntries[entry]), Hex(Read(optional, at, 4)),
                            Hex(Read(optional, at + 4, 4))};
    }
    return rows;
}

// True when no two texts of the list are equal.
bool AllDistinct(const QStringList& texts) {
    return std::set<QString>(texts.begin(), texts.end()).size() == size_t(texts.size());
}

} // namespace

class FieldLayoutTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    // Pages 0, 1, 2 and 4, every row's caption and value, in the PE32 layout and in
    // the PE32+ one (the dump tool's reading of a PE32+ image); rows before a sort
    // stand in layout order, and after one each value stays beside its own caption.
    void everyFieldOfTheFixedPages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("magic");
        QTest::addColumn<bool>("pe32PlusLayout");
        QTest::addColumn<bool>("sortFirst");
        QTest::addColumn<QList<QStringList>>("expected");
        const FixedImage pe32 = MakeFixedImage(0x010B);
        const FixedImage pe32Plus = MakeFixedImage(0x020B);
        const FixedImage pe32PlusLayout = MakeFixedImage(0x020B, true);
        for (const bool sortFirst : {false, true}) {
            const char* when = sortFirst ? " (sorted before the fill)" : "";
            QTest::addRow("DOS header%s", when)
                << int(kDosHeaderPage) << 0x010B << false << sortFirst << ExpectedRows(kDosHeader, pe32.dos);
            QTest::addRow("file header%s", when)
                << int(kFileHeaderPage) << 0x010B << false << sortFirst << ExpectedRows(kFileHeader, pe32.file);
            QTest::addRow("optional header%s", when) << int(kOptionalHeaderPage) << 0x010B << false << sortFirst
                                                     << ExpectedRows(kOptionalHeader, pe32.optional);
            QTest::addRow("PE32+ optional header in the PE32 layout%s", when)
                << int(kOptionalHeaderPage) << 0x020B << false << sortFirst << ExpectedPe32PlusRows(pe32Plus.optional);
            QTest::addRow("data directory%s", when)
                << int(kDataDirectoryPage) << 0x010B << false << sortFirst << ExpectedDirectoryRows(pe32.optional);
            QTest::addRow("PE32+ optional header in the PE32+ layout%s", when)
                << int(kOptionalHeaderPage) << 0x020B << true << sortFirst
                << ExpectedPe32PlusLayoutRows(pe32PlusLayout.optional);
            QTest::addRow("PE32+ data directory in the PE32+ layout%s", when)
                << int(kDataDirectoryPage) << 0x020B << true << sortFirst
                << ExpectedDirectoryRows(pe32PlusLayout.optional, kDirectoryOffset64);
        }
    }
    void everyFieldOfTheFixedPages() {
        QFETCH(int, kind);
        QFETCH(int, magic);
        QFETCH(bool, pe32PlusLayout);
        QFETCH(bool, sortFirst);
        QFETCH(QList<QStringList>, expected);
        const FixedImage fixed = MakeFixedImage(uint16_t(magic), pe32PlusLayout);
        const HeldImage image(fixed.built, pe32PlusLayout ? ImageLayout::Pe32Plus : ImageLayout::Pe32);
        const PageRow& pageRow = PageRowFor(*image.view(), size_t(kind));
        auto page = BuildPage(pageRow);
        QVERIFY(page);
        QCOMPARE(page->Caption(),
                 std::string(pe32PlusLayout && kind == kOptionalHeaderPage ? "IMAGE_OPTIONAL_HEADER64"
                                                                           : kPageTable[size_t(kind)].caption));
        ReportList* list = page->Control(0);
        if (sortFirst)
            list->ColumnClick(0);
        pageRow.fill(image.view(), *page);

        QCOMPARE(list->Count(), size_t(expected.size()));
        QStringList values;
        for (size_t row = 0; row < list->Count(); ++row) {
            QStringList shown = RowTexts(list, row);
            const auto wanted =
                std::find_if(expected.begin(), expected.end(), [&](const QStringList& e) { return e[0] == shown[0]; });
            QVERIFY2(wanted != expected.end(), qPrintable(shown[0]));
            const qsizetype field = wanted - expected.begin();
            // The file characteristics also spell out their flags, after the value.
            if (kind == kFileHeaderPage && field == 6) {
                QVERIFY2(shown[1].startsWith((*wanted)[1] + u'<') && shown[1].endsWith(u'>'), qPrintable(shown[1]));
                shown[1] = (*wanted)[1];
            }
            if (!sortFirst)
                QCOMPARE(qsizetype(row), field);
            QCOMPARE(shown, *wanted);
            values << shown.mid(1);
        }
        // The image makes every value differ, so a value read from another field cannot pass.
        values.removeAll(QStringLiteral("FILL"));
        QVERIFY(AllDistinct(values));
    }

    // Two section rows, every column from its own offset: the first name fills all
    // eight bytes, the second stops at its terminator with bytes after it.
    void sectionRowColumns() {
        ImageBuilder builder;
        BuiltImage built = builder.Build();
        const char names[2][8] = {{'S', 'E', 'C', 'T', 'N', 'A', 'M', 'E'}, {'a', 'b', 0, 'X', 'Y', 'Z', 'W', 1}};
        for (int s = 0; s < 2; ++s) {
            const uint32_t at = built.sectionTableOffset + 40 * uint32_t(s);
            std::memcpy(built.bytes.data() + at, names[s], 8);
            for (int k = 8; k < 40; ++k)
                built.bytes[at + uint32_t(k)] = uint8_t(0x40 + 0x40 * s + k);
        }
        auto page = BuildPage(kSectionHeaderPage);
        QVERIFY(page);
        Fill(kSectionHeaderPage, HeldImage(built), *page);
        const ReportList* list = page->Control(0);
        QCOMPARE(list->Count(), size_t(2));
        for (size_t s = 0; s < 2; ++s) {
            const uint32_t at = built.sectionTableOffset + 40 * uint32_t(s);
            QStringList expected{s == 0 ? QStringLiteral("SECTNAME") : QStringLiteral("ab")};
            for (const Field& column : kSectionColumns)
                expected << Hex(Read(built.bytes, at + uint32_t(column.offset), column.bytes));
            QVERIFY(AllDistinct(expected));
            QCOMPARE(RowTexts(list, s), expected);
        }
    }

    // One descriptor, one thunk of each table and one name row, every column distinct:
    // the lookup entry names a function, the address entry is an ordinal, so the two
    // thunk lists differ too.
    // In the PE32+ layout the thunk entries are 8 bytes, shown in 16 digits, and bit 63
    // marks an ordinal.
    void importRowColumns_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void importRowColumns() {
        QFETCH(bool, pe32Plus);
        ImageBuilder builder = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
        ImportDll dll{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x01A2)}};
        dll.timeDateStamp = 0x5E5E0001;
        dll.forwarderChain = 0x6F6F0002;
        builder.imports = {dll};
        BuiltImage built = builder.Build();
        const uint32_t descriptor = built.Offset(built.importRva);
        const uint32_t lookup = GetLE<uint32_t>(built.bytes, descriptor + 0);
        const uint32_t address = GetLE<uint32_t>(built.bytes, descriptor + 16);
        const uint32_t byName = GetLE<uint32_t>(built.bytes, built.Offset(lookup));
        if (pe32Plus)
            built.Poke<uint64_t>(built.Offset(address), 0x8000000000000123);
        else
            built.Poke<uint32_t>(built.Offset(address), 0x80000123);

        const HeldImage image(built, pe32Plus ? ImageLayout::Pe32Plus : ImageLayout::Pe32);
        auto page = BuildPage(kImportDescriptorPage);
        QVERIFY(page);
        Fill(kImportDescriptorPage, image, *page);
        QStringList descriptorRow{QStringLiteral("KERNEL32.dll")};
        for (const Field& column : kDescriptorColumns)
            descriptorRow << Hex(Read(built.bytes, descriptor + uint32_t(column.offset), column.bytes));
        QVERIFY(AllDistinct(descriptorRow));
        QCOMPARE(Rows(page->Control(0)), std::vector<QStringList>{descriptorRow});
        const int digits = pe32Plus ? 16 : 8;
        QCOMPARE(Rows(page->Control(1)), (std::vector<QStringList>{{Hex(byName, digits), "KERNEL32.dll"}}));
        QCOMPARE(Rows(page->Control(2)),
                 (std::vector<QStringList>{{pe32Plus ? "0x8000000000000123" : "0x80000123", "KERNEL32.dll"}}));
        QCOMPARE(Rows(page->Control(3)), (std::vector<QStringList>{{"ExitProcess", "0x01A2", "KERNEL32.dll"}}));
    }

    // The export directory row, every column from its own offset, and one name row.
    void exportRowColumns() {
        ImageBuilder builder;
        builder.withExports = true;
        builder.exports.dllName = "sample.dll";
        builder.exports.base = 0x10;
        builder.exports.functions = {0x1010, 0x1020, 0x1030, 0x1040, 0x1050};
        builder.exports.names = {{"Alpha", 3}};
        builder.exports.characteristics = 0x0C0C0C0C;
        builder.exports.timeDateStamp = 0x5F5E5D5C;
        builder.exports.majorVersion = 0x0102;
        builder.exports.minorVersion = 0x0304;
        const BuiltImage built = builder.Build();
        const uint32_t directory = built.Offset(built.exportRva);

        auto page = BuildPage(kExportDirectoryPage);
        QVERIFY(page);
        Fill(kExportDirectoryPage, HeldImage(built), *page);
        QStringList expected;
        for (const Field& column : kExportColumns)
            expected << Hex(Read(built.bytes, directory + uint32_t(column.offset), column.bytes));
        expected[kExportNameColumn] = QStringLiteral("sample.dll");
        QVERIFY(AllDistinct(expected));
        QCOMPARE(Rows(page->Control(0)), std::vector<QStringList>{expected});
        QCOMPARE(Rows(page->Control(1)), (std::vector<QStringList>{{"0x00000013", "Alpha", "0x00001040"}}));
    }
};

QTEST_GUILESS_MAIN(FieldLayoutTests)
#include "FieldLayoutTests.moc"
