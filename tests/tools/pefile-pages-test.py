#!/usr/bin/python3
"""vorlin-dump's pages version, resources, delay_imports and tls against pefile.

Runs the tool's JSON form over the real DLLs Debian ships (the MinGW runtime's
in both layouts and NSIS's plugins), the tests' own real images (tests/data),
two DLLs lld-link makes here with delay-loaded imports (delay-load.c, i686 and
x86-64, against import libraries llvm-dlltool writes), and the images
vorlin-page-fixtures writes, and holds every value of those pages against python3-pefile's reading of
the same file, value by value. A fixture that pefile reads with a warning is
left out (and named); the real files are all compared.

Where pefile reads otherwise, only the named cases below differ, and each is
allowed for here and no further:
- a UTF-16 surrogate pair in a resource name or a version string: pefile turns
  every unit into a character of its own and writes each half as an escape
  ("\\ud83d\\ude00"); the dump decodes the pair, and escapes only a lone
  surrogate, as pefile does ("\\udc00");
- the old form of a delay-load descriptor (virtual addresses): pefile puts the
  normalised UnloadInformationTableRVA in place of ModuleHandleRVA; the dump
  shows the fields as they lie in the file, so each is compared with pefile's
  after taking ImageBase off, and ModuleHandleRVA with the file's bytes;
- the TLS callbacks: pefile does not list them; they are read here from the file
  through pefile's own RVA translation;
- pefile's heuristic warning about the share of zero bytes in a file (a small
  image a linker pads to its alignment has many) is not a warning about a
  structure and does not leave a fixture out.

  pefile-pages-test.py VORLIN_DUMP VORLIN_PAGE_FIXTURES
"""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import pefile
except ImportError:
    sys.exit("pefile-pages-test: /usr/bin/python3 has no pefile (Debian: python3-pefile)")

PE32_FOLDERS = [
    "/usr/i686-w64-mingw32/lib",
    "/usr/lib/gcc/i686-w64-mingw32/12-win32",
    "/usr/lib/gcc/i686-w64-mingw32/12-posix",
    "/usr/share/nsis/Plugins/x86-unicode",
    "/usr/share/nsis/Plugins/x86-ansi",
]
PE32_PLUS_FOLDERS = [
    "/usr/x86_64-w64-mingw32/lib",
    "/usr/lib/gcc/x86_64-w64-mingw32/12-win32",
    "/usr/lib/gcc/x86_64-w64-mingw32/12-posix",
    "/usr/share/nsis/Plugins/amd64-unicode",
]
HERE = os.path.dirname(os.path.abspath(__file__))
TEST_DATA = [os.path.join(HERE, "..", "data", name) for name in ("sample.dll", "hello.exe")]
PAGES = ["version", "resources", "delay_imports", "tls"]
# What the delay-loading DLL imports: each DLL's name and exports, and for i686
# the stdcall decoration of their symbols.
DELAY_LOADED = {
    "user32.dll": [("MessageBoxA", 16), ("GetDC", 4)],
    "comdlg32.dll": [("GetSaveFileNameA", 4)],
}


def linked_delay_dlls(folder):
    """The DLLs lld-link makes of delay-load.c in both layouts, in folder."""
    made = []
    for arch, machine, dlltool in [("x86_64", "x64", "i386:x86-64"), ("i686", "x86", "i386")]:
        obj = os.path.join(folder, f"delay-{arch}.o")
        subprocess.run(["clang", f"--target={arch}-w64-mingw32", "-O1", "-c", os.path.join(HERE, "delay-load.c"),
                        "-o", obj], check=True)
        libs = []
        for dll, exports in DELAY_LOADED.items():
            definition = os.path.join(folder, f"{dll}-{arch}.def")
            with open(definition, "w", encoding="ascii") as out:
                out.write(f"LIBRARY {dll}\nEXPORTS\n")
                for name, arguments in exports:
                    out.write(f"{name}@{arguments}\n" if arch == "i686" else f"{name}\n")
            libs.append(os.path.join(folder, f"{dll}-{arch}.lib"))
            # -k: the i686 functions are imported by their undecorated names, as Windows exports them.
            subprocess.run(["llvm-dlltool-14", "-m", dlltool, "-k", "-d", definition, "-l", libs[-1]], check=True)
        out = os.path.join(folder, f"delay-{arch}.dll")
        entry = "DllMainCRTStartup@12" if arch == "i686" else "DllMainCRTStartup"
        subprocess.run(["lld-link", "/lldmingw", "/dll", f"/machine:{machine}", f"/entry:{entry}",
                        *[f"/delayload:{dll}" for dll in DELAY_LOADED], f"/out:{out}", obj, *libs], check=True,
                       stdout=subprocess.DEVNULL)
        made.append(out)
    return made
HEURISTIC = re.compile(r"^Byte 0x00 makes up ")


class Comparison:
    def __init__(self):
        self.failures = []
        self.compared = {page: 0 for page in PAGES}
        self.path = ""

    def equal(self, page, what, ours, theirs):
        self.compared[page] += 1
        if ours != theirs:
            self.failures.append(f"{self.path}: {page}: {what}: vorlin-dump {ours!r}, pefile {theirs!r}")


def number(cell):
    """The value of a cell "0x..." (a name in angle brackets after it is left off); None for an empty cell."""
    if cell == "":
        return None
    return int(cell.split("<")[0], 16)


def lists(record):
    """Each page's lists by name, each a list of rows, each a dict by column key."""
    pages = {}
    for page in record["pages"]:
        pages[page["name"]] = {}
        for lst in page["lists"]:
            keys = [column["key"] for column in lst["columns"]]
            pages[page["name"]][lst["name"]] = [dict(zip(keys, row)) for row in lst["rows"]]
    return pages


def fields(rows):
    return {row["field"]: row["value"] for row in rows}


def pefile_text(raw):
    """pefile's UTF-8 bytes of a UTF-16 text, with each escaped surrogate pair made its character."""
    text = raw.decode("utf-8") if isinstance(raw, bytes) else str(raw)

    def pair(match):
        high, low = int(match.group(1), 16), int(match.group(2), 16)
        return chr(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))

    return re.sub(r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})", pair, text)


def compare_tls(pe, ours, check):
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    shown = fields(ours["fields"])
    if tls is None:
        check.equal("tls", "no directory: values", set(shown.values()), {""})
        check.equal("tls", "no directory: callbacks", ours["callbacks"], [])
        return
    for name in ["StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks",
                 "SizeOfZeroFill", "Characteristics"]:
        check.equal("tls", name, number(shown[name]), getattr(tls.struct, name))
    wide = pe.OPTIONAL_HEADER.Magic == 0x20B
    base = pe.OPTIONAL_HEADER.ImageBase
    callbacks = []
    if tls.struct.AddressOfCallBacks:
        rva = tls.struct.AddressOfCallBacks - base
        while True:
            entry = pe.get_qword_at_rva(rva) if wide else pe.get_dword_at_rva(rva)
            if not entry:
                break
            callbacks.append((entry, entry - base))
            rva += 8 if wide else 4
    check.equal("tls", "callbacks", [(number(r["va"]), number(r["rva"])) for r in ours["callbacks"]], callbacks)


def compare_delay(pe, ours, check):
    descriptors = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    check.equal("delay_imports", "descriptors", len(ours["descriptors"]), len(descriptors))
    base = pe.OPTIONAL_HEADER.ImageBase
    functions = []
    for row, descriptor in zip(ours["descriptors"], descriptors):
        s = descriptor.struct
        addresses = number(row["Attributes"]) & 1 == 0
        check.equal("delay_imports", "dll", row["dll"], descriptor.dll.decode("utf-8"))
        check.equal("delay_imports", "Attributes", number(row["Attributes"]), s.grAttrs)
        check.equal("delay_imports", "TimeDateStamp", number(row["TimeDateStamp"]), s.dwTimeStamp)
        for key, theirs in [("DllNameRVA", s.szName), ("ImportAddressTableRVA", s.pIAT),
                            ("ImportNameTableRVA", s.pINT), ("BoundImportAddressTableRVA", s.pBoundIAT),
                            ("UnloadInformationTableRVA", s.pUnloadIAT)]:
            value = number(row[key])
            if addresses and value != 0:
                value -= base
            check.equal("delay_imports", key, value, theirs)
        # pefile's ModuleHandleRVA of the old form is not the field's; the file's bytes are.
        raw = pe.get_dword_from_offset(s.get_file_offset() + 8) if addresses else s.phmod
        check.equal("delay_imports", "ModuleHandleRVA", number(row["ModuleHandleRVA"]), raw)
        for symbol in descriptor.imports:
            if symbol.import_by_ordinal:
                functions.append(("", None, symbol.ordinal, descriptor.dll.decode("utf-8")))
            else:
                functions.append((symbol.name.decode("utf-8"), symbol.hint, None, descriptor.dll.decode("utf-8")))
    check.equal("delay_imports", "functions",
                [(r["Name"], number(r["Hint"]), number(r["ordinal"]), r["dll"]) for r in ours["functions"]],
                functions)


def key_cells(entry):
    """A level's id cell and name cell as the dump writes them."""
    if entry.name is not None:
        return None, pefile_text(entry.name.string)
    return entry.id, None


def compare_resources(pe, ours, check):
    rows = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in root.entries if root else []:
        for name_entry in type_entry.directory.entries:
            for language in name_entry.directory.entries:
                type_id, type_name = key_cells(type_entry)
                name_id, name = key_cells(name_entry)
                if type_name is None:
                    type_name = pefile.RESOURCE_TYPE.get(type_id, "") if isinstance(type_id, int) else ""
                data = language.data.struct
                rows.append((type_id, type_name, name_id, name or "", language.struct.Name, data.OffsetToData,
                             data.Size, data.CodePage, pe.get_offset_from_rva(data.OffsetToData)))
    check.equal("resources", "entries",
                [(number(r["type_id"]), r["type"], number(r["name_id"]), r["name"], number(r["language"]),
                  number(r["OffsetToData"]), number(r["Size"]), number(r["CodePage"]), number(r["file_offset"]))
                 for r in ours["entries"]], rows)


def compare_version(pe, ours, check):
    shown = fields(ours["fixed"])
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        check.equal("version", "no version: values", set(shown.values()), {""})
        check.equal("version", "no version: strings", ours["strings"], [])
        return
    fixed = fixed[0]
    for name in ["Signature", "StrucVersion", "FileVersionMS", "FileVersionLS", "ProductVersionMS",
                 "ProductVersionLS", "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype",
                 "FileDateMS", "FileDateLS"]:
        check.equal("version", name, number(shown["dw" + name]), getattr(fixed, name))

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    check.equal("version", "FileVersion", shown["FileVersion"], dotted(fixed.FileVersionMS, fixed.FileVersionLS))
    check.equal("version", "ProductVersion", shown["ProductVersion"],
                dotted(fixed.ProductVersionMS, fixed.ProductVersionLS))
    strings = []
    for info in pe.FileInfo[0] if getattr(pe, "FileInfo", None) else []:
        if info.Key != b"StringFileInfo":
            continue
        for table in info.StringTable:
            for key, value in table.entries.items():
                strings.append((pefile_text(table.LangID), pefile_text(key), pefile_text(value)))
    check.equal("version", "strings", [(r["language"], r["key"], r["value"]) for r in ours["strings"]], strings)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    tool, make_fixtures = sys.argv[1], sys.argv[2]
    real = sorted(set(path for folder in PE32_FOLDERS + PE32_PLUS_FOLDERS
                      for path in glob.glob(os.path.join(folder, "*.dll"))))
    if not real:
        sys.exit("pefile-pages-test: no MinGW runtime DLLs or NSIS plugins here (scripts/test installs them)")
    check = Comparison()
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([make_fixtures, folder], check=True)
        fixtures = sorted(glob.glob(os.path.join(folder, "*.dll")))
        real += [os.path.abspath(path) for path in TEST_DATA] + linked_delay_dlls(folder)
        pages = []
        for page in PAGES:
            pages += ["--page", page]
        run = subprocess.run([tool, "--json", "--quiet", *pages, *real, *fixtures], capture_output=True, check=False)
        if run.returncode != 0:
            sys.exit(f"pefile-pages-test: vorlin-dump ended with status {run.returncode}: {run.stderr.decode()}")
        records = {}
        for line in run.stdout.decode("utf-8").splitlines():
            record = json.loads(line)
            records[record["path"]] = lists(record)
        left_out = []
        for path in real + fixtures:
            pe = pefile.PE(path)
            warnings = [w for w in pe.get_warnings() if not HEURISTIC.match(w)]
            if path in fixtures and warnings:
                left_out.append(f"{os.path.basename(path)}: {warnings[0]}")
                continue
            check.path = os.path.basename(path) if path in fixtures else path
            ours = records[path]
            compare_tls(pe, ours["tls"], check)
            compare_delay(pe, ours["delay_imports"], check)
            compare_resources(pe, ours["resources"], check)
            compare_version(pe, ours["version"], check)
    for line in left_out:
        print(f"left out, pefile warns: {line}")
    print(f"{len(real)} real files, {len(fixtures) - len(left_out)} of {len(fixtures)} fixtures; values compared: "
          + ", ".join(f"{page} {count}" for page, count in check.compared.items()))
    for failure in check.failures:
        print(failure)
    # Each page must have been held against pefile on some file, or the test proves nothing.
    empty = [page for page, count in check.compared.items() if count == 0]
    if empty:
        print("nothing compared on the pages " + ", ".join(empty))
    return 1 if check.failures or empty or left_out else 0


if __name__ == "__main__":
    sys.exit(main())
