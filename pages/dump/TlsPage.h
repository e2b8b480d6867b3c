// The dump's page "tls": the TLS directory, every field in the widths of the
// view's layout (IMAGE_TLS_DIRECTORY32 or IMAGE_TLS_DIRECTORY64), and the
// callbacks that AddressOfCallBacks lists, read up to the zero entry.
#pragma once

#include <array>

#include "DumpPage.h"

extern const DumpPageRow kTlsPage;

// The rows of the list "fields", in order: each row's ASCII name and caption.
inline constexpr std::array<const char*, 6> kTlsFieldNames = {
    "StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex",
    "AddressOfCallBacks",    "SizeOfZeroFill",      "Characteristics",
};
