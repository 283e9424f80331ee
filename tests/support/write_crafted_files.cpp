// Writes the hand-built hostile files of crafted_files.h into a directory,
// for timing whole calls on them beside ordinary files (bench/work_bound.sh).
//   write_crafted_files DIR
#include <cstdio>
#include <string>

#include "crafted_files.h"

// Writes every file in the table below into the directory given as the only argument, printing
// each file's path after it is written.
int main(int argc, char **argv) {
    // Any other argument count prints the usage, writes nothing and exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Captureless lambdas convert to the plain function pointer `make`, so each file is only built
    // when its turn comes in the loop.
    const struct {
        const char *name;
        // In the "_scans" names, the count is one more than the number passed: 2499 for 2500, 99
        // for 100.
        bytes (*make)();
    } files[] = {
        {"jpeg_4096x4096_1020_refinements.jpg", [] { return jpeg_refinement_bomb(4096, 4096, 1020); }},
        {"jpeg_4096x4096_300_refinements.jpg", [] { return jpeg_refinement_bomb(4096, 4096, 300); }},
        {"jpeg_4096x2048_2500_scans.jpg", [] { return jpeg_refinement_bomb(4096, 2048, 2499); }},
        {"jpeg_8192x8192_100_scans.jpg", [] { return jpeg_refinement_bomb(8192, 8192, 99); }},
        {"jpeg_4096x4096_1000_one_coefficient_scans.jpg", [] { return jpeg_one_coefficient_scans(4096, 4096, 1000); }},
        // The most scans of each kind the bound lets such a picture have.
        {"jpeg_4096x4096_32_refinements.jpg", [] { return jpeg_refinement_bomb(4096, 4096, 32); }},
        {"jpeg_4096x4096_319_one_coefficient_scans.jpg", [] { return jpeg_one_coefficient_scans(4096, 4096, 319); }},
        {"png_1x1_empty_fixed_blocks_3mb.png", [] { return png_of_empty_blocks(2400000); }},
        {"png_1x1_empty_dynamic_blocks_3mb.png", [] { return png_of_empty_blocks(400000, empty_block::dynamic); }},
        {"png_1x1_empty_stored_blocks_3mb.png", [] { return png_of_empty_blocks(600000, empty_block::stored); }},
        {"png_1x1_empty_fixed_blocks_then_surplus_3mb.png",
         [] { return png_of_empty_blocks(2400000, empty_block::fixed, 16); }},
        {"png_64x64_surplus_256mb.png", [] { return png_with_surplus_data(64, 64, 256u << 20); }},
        {"gif_1x1_long_lzw_strings_1mb.gif", [] { return gif_of_long_lzw_strings(1, 1, 85); }},
    };
    // Files are built and written one at a time, in table order, so only one is held in memory at
    // once.
    for (const auto &f : files) {
        const std::string path = dir + "/" + f.name;
        write_bytes(path, f.make());
        // One path per line on stdout, for a script that reads the list back.
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
