// The disk image reader's file access and settings store on Windows.
#pragma once

// Hands the disk image reader Windows file access and ZUB64.ini.
void UseWin32FileLayer();
