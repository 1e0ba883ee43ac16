// Where the program keeps its settings. The Windows program implements it with its INI file
// (section "ZUB64" of ZUB64.ini); the runner and the tests bring their own.
#pragma once

#include <string>

struct SettingsStore {
    // Stores value under key in section, replacing what was there.
    virtual void WriteString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& value) = 0;

protected:
    ~SettingsStore() = default;
};
