#!/usr/bin/env bash
# Rebuilds the real PE32 fixtures in this folder with the i686 MinGW toolchain
# (Debian: g++-mingw-w64-i686). The binaries are committed, so the tests need no
# toolchain; run this only to change them, then update the expected values in
# tests/image/FixtureTests.cpp from i686-w64-mingw32-objdump -x.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cc=i686-w64-mingw32-gcc
dlltool=i686-w64-mingw32-dlltool
command -v "$cc" >/dev/null || { echo "error: $cc is missing (apt-get install g++-mingw-w64-i686)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# No C runtime, no unwind tables, no timestamps: small files that rebuild byte for byte.
flags=(-Os -s -nostdlib -fno-asynchronous-unwind-tables -fno-ident -ffreestanding
       -Wl,--no-insert-timestamp -Wl,--disable-reloc-section)

# hello.exe: a console program that imports by name from kernel32 and msvcrt.
cat > hello.c <<'C'
typedef void* HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) unsigned int __cdecl strlen(const char* text);
__declspec(dllimport) int __cdecl puts(const char* text);

void __cdecl HelloStart(void) {
    static const char text[] = "hello from a PE32 fixture";
    unsigned long written = 0;
    WriteFile(GetStdHandle((unsigned long)-11), text, strlen(text), &written, 0);
    puts("");
    ExitProcess(0);
}
C
"$cc" "${flags[@]}" -Wl,--subsystem,console -Wl,--entry,_HelloStart -o hello.exe hello.c -lkernel32 -lmsvcrt

# helper.dll exists only as an import library whose one function has no name:
# sample.dll imports it by ordinal 7.
cat > helper.def <<'DEF'
LIBRARY helper.dll
EXPORTS
    HelperByOrdinal @7 NONAME
DEF
"$dlltool" -d helper.def -l libhelper.a

# sample.dll: named exports whose ordinals run against the name order (the name
# table is sorted by name: Alpha 3, Middle 2, Zeta 1), one export by ordinal only
# (ordinal 4, NONAME), an import by ordinal from helper.dll and one by name from
# kernel32.
cat > sample.c <<'C'
__declspec(dllimport) int __cdecl HelperByOrdinal(int value);
__declspec(dllimport) unsigned long __stdcall GetTickCount(void);

int __cdecl Zeta(int x) { return x + 1; }
int __cdecl Middle(int x) { return x * 3; }
int __cdecl Alpha(int x) { return HelperByOrdinal(x) + (int)GetTickCount(); }
int __cdecl Hidden(int x) { return x - 4; }
int __stdcall SampleEntry(void* instance, unsigned long reason, void* reserved) {
    (void)instance; (void)reason; (void)reserved;
    return 1;
}
C
cat > sample.def <<'DEF'
LIBRARY sample.dll
EXPORTS
    Zeta @1
    Middle @2
    Alpha @3
    Hidden @4 NONAME
DEF
"$cc" "${flags[@]}" -shared -Wl,--entry,_SampleEntry@12 -o sample.dll sample.c sample.def \
    -L. -lhelper -lkernel32

cp hello.exe sample.dll "$here/"
ls -l "$here/hello.exe" "$here/sample.dll"
