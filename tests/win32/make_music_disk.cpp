// zubmusicdisk OUT.adf: an AmigaDOS floppy image (OFS) holding a small TFMX module and its
// samples under the Amiga version's file names, in a subdirectory as on the game's own disk.
// The Windows program's tests hide it in folders with non-ASCII names to see it found.
#include <cstdio>

#include "tests/support/adf_builder.h"
#include "tests/support/tfmx_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zubmusicdisk OUT.adf\n");
        return 2;
    }
    AdfImageDesc desc;
    desc.entries = {{"music/mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())},
                    {"music/smpl.ZUB!-All_Sounds", BuildTfmxSamples(4096)}};
    AdfImage image = BuildAdf(desc);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr ||
        std::fwrite(image.bytes.data(), 1, image.bytes.size(), out) != image.bytes.size()) {
        std::fprintf(stderr, "zubmusicdisk: cannot write %s\n", argv[1]);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
