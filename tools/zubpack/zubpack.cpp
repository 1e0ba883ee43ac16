// zubpack OUT.p2pk FILE...
//
// Writes a GamePack holding the given files, each under its base name in upper case
// (at most 15 characters). The pack is written to a temporary file first and renamed over
// OUT only when complete, so a failed run never leaves a half-written pack behind.
#include "dos/game_pack.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int ReadWholeFile(const char* path, std::vector<uint8_t>& data) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return 0;
    }
    data.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        data.insert(data.end(), buffer, buffer + got);
    }
    int ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zubpack OUT.p2pk FILE...\n");
        return 2;
    }
    std::vector<PackInput> inputs;
    for (int i = 2; i < argc; ++i) {
        PackInput input;
        input.name = PackEntryName(argv[i]);
        if (!ReadWholeFile(argv[i], input.data)) {
            std::fprintf(stderr, "zubpack: cannot read %s\n", argv[i]);
            return 1;
        }
        inputs.push_back(std::move(input));
    }
    std::vector<uint8_t> pack;
    std::string error;
    if (!GamePackBuild(inputs, pack, error)) {
        std::fprintf(stderr, "zubpack: %s\n", error.c_str());
        return 1;
    }
    std::string temporary = std::string(argv[1]) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "zubpack: cannot create %s\n", temporary.c_str());
        return 1;
    }
    size_t written = std::fwrite(pack.data(), 1, pack.size(), file);
    int closed = std::fclose(file);
    if (written != pack.size() || closed != 0) {
        std::fprintf(stderr, "zubpack: cannot write %s\n", temporary.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "zubpack: cannot replace %s\n", argv[1]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
