// The pages of real MinGW-built images (tests/data), against values read with
// i686-w64-mingw32-objdump -p and readpe -S, never with our own code.
#include <QtTest>

#include "PageSupport.h"
#include "qorMap.h"
#include "qorPE.h"

namespace {

// Ties the mapping's lifetime to a scope: the destructor unmaps the view, and copying is deleted
// because a second copy would unmap it again. The constructor keeps whatever MapFileView returns,
// so a test must check view before filling pages from it.
struct MappedFixture {
    explicit MappedFixture(const char* name) : view(MapFileView(std::string(VORLIN_TEST_DATA "/") + name)) {}
    ~MappedFixture() { UnmapFileView(view); }
    MappedFixture(const MappedFixture&) = delete;
    MappedFixture& operator=(const MappedFixture&) = delete;
    ImageView* view;
};

// Each call builds a fresh page, so no text from an earlier fill can satisfy a comparison. The
// caller owns the page and keeps it in a local while reading the lists that Control() returns.
std::unique_ptr<TabSheet> Filled(PageKind kind, const ImageView* view) {
    auto page = BuildPage(kind);
    kPageTable[kind].fill(view, *page);
    return page;
}

} // namespace

class FixturePagesTests : public QObject {
    Q_OBJECT

private slots:
    void sampleDll() {
        const MappedFixture dll("sample.dll");
        // QVERIFY returns from the slot on failure, so no page below is filled from a null or
        // invalid view.
        QVERIFY(dll.view && IsValidPE(dll.view));

        const auto file = Filled(kFileHeaderPage, dll.view);
        // Row 6 is the last field of the file header. 0x230E is 0x2000 + 0x0200 + 0x0100 + 0x0008
        // + 0x0004 + 0x0002, giving six phrases from the lowest bit up, each followed by a comma,
        // even the last.
        QCOMPARE(Rows(file->Control(0))[6][1],
                 QString::fromUtf16(u"0x0000230E<文件可执行,不存在行信息,不存在行号信息,只在32位平台上运行,"
                                    u"不包含调试信息,dll文件,>"));
        const auto optional = Filled(kOptionalHeaderPage, dll.view);
        const std::vector<QStringList> header = Rows(optional->Control(0));
        // Rows follow the field order of the PE32 optional header, with Magic at 0. Byte and word
        // fields are also widened to eight digits.
        QCOMPARE(header[1][1], QStringLiteral("0x00000002"));  // MajorLinkerVersion 2
        QCOMPARE(header[2][1], QStringLiteral("0x00000028"));  // MinorLinkerVersion 40
        QCOMPARE(header[6][1], QStringLiteral("0x00001040"));  // AddressOfEntryPoint
        QCOMPARE(header[9][1], QStringLiteral("0x62640000"));  // ImageBase
        QCOMPARE(header[19][1], QStringLiteral("0x00005000")); // SizeOfImage
        QCOMPARE(header[21][1], QStringLiteral("0x000087C8")); // CheckSum
        QCOMPARE(header[23][1], QStringLiteral("0x00000100")); // DllCharacteristics

        const auto sections = Filled(kSectionHeaderPage, dll.view);
        QCOMPARE(ColumnTexts(sections->Control(0), 0), (QStringList{".text", ".edata", ".idata", ".reloc"}));
        // The columns follow the section header's fields. The 0x90 bytes in use take 0x200 in the
        // file, at offset 0x800.
        QCOMPARE(Rows(sections->Control(0))[2],
                 (QStringList{".idata", "0x00000090", "0x00003000", "0x00000200", "0x00000800", "0x00000000",
                              "0x00000000", "0x00000000", "0x00000000", "0xC0000040"}));
        QCOMPARE(ColumnTexts(sections->Control(0), 9),
                 (QStringList{"0x60000020", "0x40000040", "0xC0000040", "0x42000040"}));

        const auto imports = Filled(kImportDescriptorPage, dll.view);
        // Each module imports one function, so each thunk table is one 4-byte entry and a zero
        // terminator: 0x303C + 8 = 0x3044, then 0x304C and 0x3054.
        QCOMPARE(Rows(imports->Control(0)),
                 (std::vector<QStringList>{{"helper.dll", "0x0000303C", "0x00000000", "0x00000000", "0x0000304C"},
                                           {"KERNEL32.dll", "0x00003044", "0x00000000", "0x00000000", "0x00003054"}}));
        // The top bit of 0x80000007 marks an import by ordinal, here 7. 0x0000305C has it clear
        // and is the RVA of a hint and name.
        const std::vector<QStringList> lookup{{"0x80000007", "helper.dll"}, {"0x0000305C", "KERNEL32.dll"}};
        QCOMPARE(Rows(imports->Control(1)), lookup);
        QCOMPARE(Rows(imports->Control(2)), lookup); // the address table as it lies in the file, unbound
        // Imported by ordinal only: helper.dll has no name row.
        QCOMPARE(Rows(imports->Control(3)), (std::vector<QStringList>{{"GetTickCount", "0x0312", "KERNEL32.dll"}}));

        const auto exports = Filled(kExportDirectoryPage, dll.view);
        // The tables follow the 40-byte directory: four function RVAs from 0x2028 end at 0x2038,
        // and three name RVAs end at 0x2044, where the name ordinals start.
        QCOMPARE(Rows(exports->Control(0)),
                 (std::vector<QStringList>{{"0x00000000", "0x00000000", "0x00000000", "0x00000000", "sample.dll",
                                            "0x00000001", "0x00000004", "0x00000003", "0x00002028", "0x00002038",
                                            "0x00002044"}}));
        // The name table is sorted by name, against the ordinal order; ordinal 4 has no name.
        QCOMPARE(Rows(exports->Control(1)), (std::vector<QStringList>{{"0x00000003", "Alpha", "0x00001012"},
                                                                      {"0x00000002", "Middle", "0x00001009"},
                                                                      {"0x00000001", "Zeta", "0x00001000"}}));
    }

    // Covers what the DLL does not: several imports per module, and an image with no exports.
    void helloExe() {
        const MappedFixture exe("hello.exe");
        QVERIFY(exe.view && IsValidPE(exe.view));
        const auto imports = Filled(kImportDescriptorPage, exe.view);
        QCOMPARE(Rows(imports->Control(0)),
                 (std::vector<QStringList>{{"KERNEL32.dll", "0x0000303C", "0x00000000", "0x00000000", "0x00003058"},
                                           {"msvcrt.dll", "0x0000304C", "0x00000000", "0x00000000", "0x00003068"}}));
        // The entries of both modules form one list, three for KERNEL32.dll and then two for
        // msvcrt.dll, without the zero terminators. Each is the RVA of a 2-byte hint and a name,
        // padded to an even size: 0x3074 + 2 + 12 for "ExitProcess" gives 0x3082.
        QCOMPARE(ColumnTexts(imports->Control(1), 0),
                 (QStringList{"0x00003074", "0x00003082", "0x00003092", "0x0000309E", "0x000030A6"}));
        QCOMPARE(Rows(imports->Control(3)), (std::vector<QStringList>{{"ExitProcess", "0x0163", "KERNEL32.dll"},
                                                                      {"GetStdHandle", "0x02DC", "KERNEL32.dll"},
                                                                      {"WriteFile", "0x0606", "KERNEL32.dll"},
                                                                      {"puts", "0x0417", "msvcrt.dll"},
                                                                      {"strlen", "0x043C", "msvcrt.dll"}}));
        const auto exports = Filled(kExportDirectoryPage, exe.view);
        // With no export directory both lists must stay empty, without even a row of zeros.
        QCOMPARE(exports->Control(0)->Count(), size_t(0));
        QCOMPARE(exports->Control(1)->Count(), size_t(0));

        const auto directory = Filled(kDataDirectoryPage, exe.view);
        // mid(1) drops the caption and leaves the address and size. Entry 0 is the export
        // directory, zero here in agreement with the empty lists above; entry 1 is the import
        // directory.
        QCOMPARE(Rows(directory->Control(0))[0].mid(1), (QStringList{"0x00000000", "0x00000000"}));
        QCOMPARE(Rows(directory->Control(0))[1][1], QStringLiteral("0x00003000"));
    }
};

QTEST_GUILESS_MAIN(FixturePagesTests)
#include "FixturePagesTests.moc"
