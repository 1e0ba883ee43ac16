#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "dos/loader.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint16_t GuestWord(uint32_t linear) {
    return static_cast<uint16_t>(GuestMemory[linear] | (GuestMemory[linear + 1] << 8));
}

TEST(LoaderGuestTest, HelloLoadsFromTheGameFolder) {
    fs::path folder = fs::temp_directory_path() / "zub_loader_hello";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(TestGuestPath("HELLO.EXE"), folder / "ZUB.EXE");
    std::vector<uint8_t> exe = ReadFileBytes(TestGuestPath("HELLO.EXE"));
    ASSERT_GE(exe.size(), 64u);
    TestHostReset(folder.string());
    GamePackOpen(nullptr, 0);

    char error[512] = "";
    ASSERT_EQ(StartMachine(error, sizeof error), 1) << error;
    EXPECT_EQ(Cpu.CS, 0x0110);
    EXPECT_EQ(Cpu.IP, Word(exe, 20));
    EXPECT_EQ(Cpu.SS, 0x0110);
    EXPECT_EQ(Cpu.SP, Word(exe, 16));
    ASSERT_EQ(Word(exe, 6), 1);
    size_t entry = Word(exe, 24);
    uint32_t target = (Word(exe, entry + 2) + 0x110u) * 16 + Word(exe, entry);
    EXPECT_EQ(GuestWord(target), 0x0110);
    fs::remove_all(folder);
}

} // namespace
