/* A DLL that delay-loads three functions from two DLLs, linked by lld-link for the
 * conformance test of the dump's page delay_imports: a linker's own delay-load
 * tables, in both layouts. The image is read, never run. */
typedef void* HWND;
__declspec(dllimport) int __stdcall MessageBoxA(HWND window, const char* text, const char* caption, unsigned type);
__declspec(dllimport) void* __stdcall GetDC(HWND window);
__declspec(dllimport) int __stdcall GetSaveFileNameA(void* dialog);

__declspec(dllexport) int Run(void) {
    return MessageBoxA(0, "a", "b", 0) + (int)(long long)GetDC(0) + GetSaveFileNameA(0);
}

int __stdcall DllMainCRTStartup(void* instance, unsigned reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}

/* The loader's helper, which the delay-load thunks call. */
void* __stdcall __delayLoadHelper2(const void* descriptor, void** slot) {
    return *slot = (void*)descriptor;
}
