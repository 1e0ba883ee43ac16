// The disk-image file layer of a portable host: standard C++ file streams and directory listing.
#pragma once

#include "amiga/adf.h"

AdfFileSystem& AdfPortableFileSystem();
