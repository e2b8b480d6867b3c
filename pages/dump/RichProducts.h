// The names of the tools a Rich header counts.
#pragma once

#include <cstdint>

// The tool's name in the PRODID enumeration ("Utc1900_CPP", "Linker1400"), or the
// empty text for an id past its end (0x010E).
const char* RichProductName(uint16_t productId);
