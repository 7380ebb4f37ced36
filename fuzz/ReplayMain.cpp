// Feeds every file below the given files or folders to a fuzz target's entry
// point, in name order, as libFuzzer would replay a corpus. Used by the tests,
// which build the targets with the ordinary compiler and sanitizers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;

    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path root (argv[i]);
        if (fs::is_directory (root))
        {
            for (const auto& entry : fs::recursive_directory_iterator (root))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
        }
        else if (fs::is_regular_file (root))
        {
            files.push_back (root);
        }
        else
        {
            std::fprintf (stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort (files.begin(), files.end());

    if (files.empty())
    {
        std::fprintf (stderr, "the corpus is empty\n");
        return 2;
    }

    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        // A copy of exactly the file's size, so a read past the end is caught.
        std::vector<uint8_t> input (bytes.begin(), bytes.end());
        std::fprintf (stderr, "%s\n", file.string().c_str());
        LLVMFuzzerTestOneInput (input.empty() ? nullptr : input.data(), input.size());
    }
    std::printf ("replayed %zu inputs\n", files.size());
    return 0;
}
