// Times the editor's start beside a bare JUCE window's: each program is started in turn, alternating, with
// ROUTA_EXIT_AFTER_FIRST_PAINT set, so it ends right after its first paint. Prints, per program, the medians of the
// wall time from process start to its end, of its CPU time and of its peak memory, and the ratios editor / bare.
// Needs an X server (run it under xvfb-run); no editor may be running, or the editor's starts would only hand over.
//
// --fonts N points both programs (JUCE_FONT_PATH) at a temporary folder of N font files, copies of the installed ones,
// so that the figure does not hang on what fonts this machine happens to have. The folder gets its fontconfig cache
// as installed fonts do (fc-cache); folder and cache are removed at the end.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

struct Run
{
    double wallSeconds = 0, cpuSeconds = 0, peakMiB = 0;
};

double seconds (const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

// Starts the program, reads what it prints and waits for its end; fails unless it reported its first paint.
bool runOnce (const std::string& program, Run& run)
{
    int output[2];
    if (::pipe (output) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);
    posix_spawn_file_actions_addclose (&actions, output[1]);
    // The programs' own chatter (ALSA without a sound card) is not ours to show.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    char* const argv[] = { const_cast<char*> (program.c_str()), nullptr };

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const auto spawned = ::posix_spawn (&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    if (spawned != 0)
    {
        ::close (output[0]);
        std::fprintf (stderr, "cannot start %s: %s\n", program.c_str(), std::strerror (spawned));
        return false;
    }

    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = ::read (output[0], buffer, sizeof (buffer))) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        printed.append (buffer, (size_t)n);
    }
    ::close (output[0]);

    int status = 0;
    rusage usage{};
    while (::wait4 (child, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    const auto end = std::chrono::steady_clock::now();

    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0 || printed.find ("first paint") == std::string::npos)
    {
        std::fprintf (stderr, "%s ended without painting (no X server, or an editor already running?)\n",
                      program.c_str());
        return false;
    }

    run.wallSeconds = std::chrono::duration<double> (end - start).count();
    run.cpuSeconds = seconds (usage.ru_utime) + seconds (usage.ru_stime);
    run.peakMiB = (double)usage.ru_maxrss / 1024.0;
    return true;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

struct Medians
{
    double wall, cpu, peak;
};

Medians mediansOf (const std::vector<Run>& runs)
{
    std::vector<double> wall, cpu, peak;
    for (const auto& r : runs)
    {
        wall.push_back (r.wallSeconds);
        cpu.push_back (r.cpuSeconds);
        peak.push_back (r.peakMiB);
    }
    return { median (wall), median (cpu), median (peak) };
}

namespace fs = std::filesystem;

// The font files JUCE reads (.ttf, .otf, .pfb) among those the system's packages installed, in path order.
std::vector<fs::path> installedFontFiles()
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it ("/usr/share/fonts", error), end; !error && it != end;
         it.increment (error))
    {
        const auto extension = it->path().extension();
        if (it->is_regular_file() && (extension == ".ttf" || extension == ".otf" || extension == ".pfb"))
            files.push_back (it->path());
    }
    std::sort (files.begin(), files.end());
    return files;
}

// A temporary folder of copies of the installed fonts, repeated in order up to the count asked for, with its
// fontconfig cache; both go when it does.
class FontFolder
{
public:
    bool create (int count)
    {
        const auto sources = installedFontFiles();
        if (sources.empty())
        {
            std::fprintf (stderr, "no .ttf, .otf or .pfb files under /usr/share/fonts to copy\n");
            return false;
        }

        auto pattern = (fs::temp_directory_path() / "routa-startup-fonts-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
        {
            std::fprintf (stderr, "cannot make a folder in %s\n", fs::temp_directory_path().c_str());
            return false;
        }
        folder = pattern;

        for (int i = 0; i < count; ++i)
        {
            const auto& source = sources[(size_t)i % sources.size()];
            char prefix[16];
            std::snprintf (prefix, sizeof (prefix), "%04d-", i);
            std::error_code error;
            if (!fs::copy_file (source, folder / (prefix + source.filename().string()), error))
            {
                std::fprintf (stderr, "cannot copy %s: %s\n", source.c_str(), error.message().c_str());
                return false;
            }
        }

        config = FcInitLoadConfig();
        if (config == nullptr)
            return false;
        if (auto* cache = FcDirCacheRead (asFc (folder), FcTrue, config))
            FcDirCacheUnload (cache);
        if (auto* written = FcDirCacheLoad (asFc (folder), config, nullptr))
            FcDirCacheUnload (written);
        else
            std::fprintf (stderr, "note: no fontconfig cache could be written for %s\n", folder.c_str());

        sampleCount = std::min ((size_t)count, sources.size());
        return true;
    }

    ~FontFolder()
    {
        if (config != nullptr)
        {
            FcDirCacheUnlink (asFc (folder), config);
            FcConfigDestroy (config);
        }
        if (!folder.empty())
        {
            std::error_code ignored;
            fs::remove_all (folder, ignored);
        }
    }

    const fs::path& path() const { return folder; }
    size_t distinctFiles() const { return sampleCount; }

private:
    static const FcChar8* asFc (const fs::path& path) { return reinterpret_cast<const FcChar8*> (path.c_str()); }

    fs::path folder;
    FcConfig* config = nullptr;
    size_t sampleCount = 0;
};

} // namespace

int main (int argc, char** argv)
{
    std::string editor = ROUTA_EDITOR_PROGRAM;
    std::string bare = ROUTA_BARE_WINDOW_PROGRAM;
    int pairs = 45;
    int fonts = 0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc)
            pairs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--fonts" && i + 1 < argc)
            fonts = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--editor" && i + 1 < argc)
            editor = argv[++i];
        else if (arg == "--bare" && i + 1 < argc)
            bare = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--pairs N] [--fonts N] [--editor PROGRAM] [--bare PROGRAM]\n", argv[0]);
            return 2;
        }
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "No X server: run it under xvfb-run -a -s \"-screen 0 1280x800x24\"\n");
        return 2;
    }

    ::setenv ("ROUTA_EXIT_AFTER_FIRST_PAINT", "1", 1);

    FontFolder fontFolder;
    if (fonts > 0)
    {
        if (!fontFolder.create (fonts))
            return 1;
        ::setenv ("JUCE_FONT_PATH", fontFolder.path().c_str(), 1);
    }

    // One start of each first, untimed, so that both find the same warm file cache.
    Run warmUp;
    if (!runOnce (editor, warmUp) || !runOnce (bare, warmUp))
        return 1;

    std::vector<Run> editorRuns, bareRuns;
    for (int i = 0; i < pairs; ++i)
    {
        // Alternating which goes first, so neither always follows the other.
        Run a, b;
        const auto editorFirst = i % 2 == 0;
        if (!runOnce (editorFirst ? editor : bare, editorFirst ? a : b) ||
            !runOnce (editorFirst ? bare : editor, editorFirst ? b : a))
            return 1;
        editorRuns.push_back (a);
        bareRuns.push_back (b);
    }

    const auto e = mediansOf (editorRuns);
    const auto w = mediansOf (bareRuns);

    std::printf ("Start to end of first paint, median of %d starts each, alternating\n", pairs);
    if (fonts > 0)
        std::printf ("Fonts: a folder of %d font files, copies of %zu installed ones\n", fonts,
                     fontFolder.distinctFiles());
    else
        std::printf ("Fonts: those installed\n");
    std::printf ("%-12s %10s %10s %12s\n", "", "wall s", "CPU s", "peak MiB");
    std::printf ("%-12s %10.3f %10.3f %12.1f\n", "editor", e.wall, e.cpu, e.peak);
    std::printf ("%-12s %10.3f %10.3f %12.1f\n", "bare window", w.wall, w.cpu, w.peak);
    std::printf ("%-12s %10.2f %10.2f %12.2f\n", "ratio", e.wall / w.wall, e.cpu / w.cpu, e.peak / w.peak);
    return 0;
}
