// The names of imports by ordinal from the DLLs whose ordinals are well known.
#pragma once

#include <cstdint>
#include <string_view>

// The function that the DLL (its name in lowercase, extension included, as
// "ws2_32.dll") exports as ordinal, or null when its table has no such ordinal or
// the DLL has no table.
const char* OrdinalTableName(std::string_view dllLower, uint16_t ordinal);
// True for the DLLs with a table: ws2_32.dll, wsock32.dll and oleaut32.dll.
bool HasOrdinalTable(std::string_view dllLower);
