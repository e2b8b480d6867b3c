// The digest page: the file's hashes, its import hash and Rich hash, its overlay
// and entropy, and each section's raw data by its entropy and MD5.
#pragma once

#include "DumpPage.h"

bool CreateDigestPage(TabSheet* sheet);
void LoadDigestPage(const ImageView* view, TabSheet& page, PageWarnings& warnings);
