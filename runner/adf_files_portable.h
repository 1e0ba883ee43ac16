// The disk-image file layer of a portable host: standard C++ file streams and directory listing.
#pragma once

#include "host/amiga_disk.h"

AdfFileSystem& AdfPortableFileSystem();
