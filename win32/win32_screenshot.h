// Screenshots of the presented picture.
#pragma once

// Saves the last presented frame as PNG files in Pictures\ZUB64; says in the title how it went.
void SaveScreenshot();
