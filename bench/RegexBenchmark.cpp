// The pattern matcher beside PCRE2's interpreter, in one run: common patterns over a 64 KiB text and over many
// short lines, each searched by regexSearch (which compiles per call), by PCRE2 compiling and matching per call,
// and by PCRE2 with its compile hoisted out of the loop. Prints the time per call and the ratios, then for three
// pathological patterns the subject length at which one search passes a second. Build it in Release.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "interp/Regex.h"

#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// Deterministic text: lines of words, numbers, addresses and settings, with rare words near the end.
struct Corpus
{
    std::string text;               // 64 KiB, lines joined by line feeds
    std::vector<std::string> lines; // the same text's lines, each a subject of its own
};

Corpus makeCorpus()
{
    static const char* const words[] = { "the",   "quick", "brown", "fox",    "jumps", "over",   "lazy",  "dog",
                                         "alpha", "beta",  "gamma", "delta",  "value", "status", "input", "output",
                                         "error", "warn",  "info",  "module", "port",  "mode",   "layer", "cat" };
    constexpr std::size_t numWords = sizeof (words) / sizeof (words[0]);
    constexpr std::size_t size = 64 * 1024;

    Corpus corpus;
    unsigned seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };

    std::string line;
    while (corpus.text.size() < size - 200)
    {
        line.clear();
        switch (next() % 6)
        {
            case 0:
                line = "From: user" + std::to_string (next() % 1000) + " ";
                break;
            case 1:
                line = "# comment ";
                break;
            case 2:
                line = "key" + std::to_string (next() % 100) + "=" + std::to_string (next() % 10000) + " ";
                break;
            default:
                break;
        }
        const int numLineWords = 3 + static_cast<int> (next() % 6);
        for (int i = 0; i < numLineWords; ++i)
        {
            line += words[next() % numWords];
            line += ' ';
        }
        line += std::to_string (next() % 100000);
        corpus.lines.push_back (line);
        corpus.text += line + "\n";
    }
    // What the unanchored searches look for, near the end only.
    const std::string last = "contact zebra.keeper@example.com on 2024-05-17 or ERROR: disk";
    corpus.lines.push_back (last);
    corpus.text += last;
    return corpus;
}

struct Outcome
{
    int result = 0; // 1 match, 0 none, -1 error
    long start = -1;
    long end = -1;
};

Outcome ours (const char* pattern, const char* subject)
{
    const char* start = nullptr;
    const char* end = nullptr;
    Outcome o;
    o.result = regex::regexSearch (pattern, subject, start, end);
    if (o.result == 1)
    {
        o.start = start - subject;
        o.end = end - subject;
    }
    return o;
}

// "." takes line feeds here, as it does in our engine.
constexpr std::uint32_t pcreOptions = PCRE2_DOTALL;

Outcome pcreOutcome (int rc, pcre2_match_data* data)
{
    Outcome o;
    if (rc >= 0)
    {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer (data);
        o.result = 1;
        o.start = static_cast<long> (offsets[0]);
        o.end = static_cast<long> (offsets[1]);
    }
    else
    {
        o.result = rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
    return o;
}

// Compile, match and release per call, as our engine does.
Outcome pcrePerCall (const char* pattern, const char* subject)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile (reinterpret_cast<PCRE2_SPTR> (pattern), PCRE2_ZERO_TERMINATED, pcreOptions,
                                      &error, &errorOffset, nullptr);
    if (code == nullptr)
        return { -1, -1, -1 };
    pcre2_match_data* data = pcre2_match_data_create_from_pattern (code, nullptr);
    const int rc =
        pcre2_match (code, reinterpret_cast<PCRE2_SPTR> (subject), PCRE2_ZERO_TERMINATED, 0, 0, data, nullptr);
    const Outcome o = pcreOutcome (rc, data);
    pcre2_match_data_free (data);
    pcre2_code_free (code);
    return o;
}

struct HoistedPcre
{
    explicit HoistedPcre (const char* pattern)
    {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        code = pcre2_compile (reinterpret_cast<PCRE2_SPTR> (pattern), PCRE2_ZERO_TERMINATED, pcreOptions, &error,
                              &errorOffset, nullptr);
        if (code != nullptr)
            data = pcre2_match_data_create_from_pattern (code, nullptr);
    }
    ~HoistedPcre()
    {
        pcre2_match_data_free (data);
        pcre2_code_free (code);
    }
    HoistedPcre (const HoistedPcre&) = delete;
    HoistedPcre& operator= (const HoistedPcre&) = delete;

    Outcome match (const char* subject) const
    {
        if (code == nullptr)
            return { -1, -1, -1 };
        return pcreOutcome (
            pcre2_match (code, reinterpret_cast<PCRE2_SPTR> (subject), PCRE2_ZERO_TERMINATED, 0, 0, data, nullptr),
            data);
    }

    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
};

bool operator== (const Outcome& a, const Outcome& b)
{
    return a.result == b.result && a.start == b.start && a.end == b.end;
}

// Runs one pass over all subjects until at least minSeconds have gone; gives seconds per call.
template <typename Search>
double perCall (const std::vector<const char*>& subjects, Search search, long& sink)
{
    constexpr double minSeconds = 0.3;
    long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do
    {
        for (const char* subject : subjects)
            sink += search (subject).end;
        calls += static_cast<long> (subjects.size());
        elapsed = secondsSince (start);
    } while (elapsed < minSeconds);
    return elapsed / static_cast<double> (calls);
}

struct Case
{
    const char* name;
    const char* pattern;
    bool overLines; // many short lines, else the one 64 KiB text
};

const Case commonCases[] = {
    { "literal, found near the end", "zebra", false },
    { "literal, absent", "quixotic", false },
    { "date of classes", "\\d\\d\\d\\d-\\d\\d-\\d\\d", false },
    { "address: class + quantifier", "\\w+@\\w+\\.com", false },
    { "alternation of words", "zebra|quixotic|ERROR", false },
    { "greedy any, then literal", ".*disk", false },
    { "anchored, absent", "^Subject", false },
    { "anchored header line", "^From: \\w+", true },
    { "digits", "\\d+", true },
    { "alternation", "error|warn", true },
    { "literal", "lazy dog", true },
    { "comment line", "^#\\s*\\w+", true },
    { "setting: word = digits", "\\w+=\\d+", true },
    { "last digit at the end", "\\d$", true },
};

std::string micro (double seconds)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.3f", seconds * 1e6);
    return text;
}

double timeOnce (const char* pattern, const std::string& subject, long& sink)
{
    const auto start = Clock::now();
    sink += ours (pattern, subject.c_str()).result;
    return secondsSince (start);
}

struct Pathological
{
    const char* name;
    std::string (*pattern) (int n);
};

// The subject length at which one search of the pattern over n a's first takes more than a second.
int lengthPastOneSecond (const Pathological& p, double& secondsAtLength, long& sink)
{
    int below = 0;
    int n = 8;
    double seconds = 0;
    while ((seconds = timeOnce (p.pattern (n).c_str(), std::string (static_cast<std::size_t> (n), 'a'), sink)) <= 1.0)
    {
        below = n;
        n *= 2;
    }
    secondsAtLength = seconds;
    // Narrow to within about 3 %.
    while (n - below > std::max (1, n / 32))
    {
        const int middle = below + (n - below) / 2;
        const double t =
            timeOnce (p.pattern (middle).c_str(), std::string (static_cast<std::size_t> (middle), 'a'), sink);
        if (t > 1.0)
        {
            n = middle;
            secondsAtLength = t;
        }
        else
        {
            below = middle;
        }
    }
    return n;
}

} // namespace

int main()
{
    const Corpus corpus = makeCorpus();
    std::vector<const char*> lineSubjects;
    for (const auto& line : corpus.lines)
        lineSubjects.push_back (line.c_str());
    const std::vector<const char*> textSubject{ corpus.text.c_str() };

    long sink = 0;
    int withinGoal = 0;
    std::vector<double> ratios;

    std::printf ("Pattern matcher against PCRE2 %d.%d (interpreter, no JIT): microseconds per call\n", PCRE2_MAJOR,
                 PCRE2_MINOR);
    std::printf ("Text: %zu bytes; lines: %zu of %zu bytes on average\n\n", corpus.text.size(), corpus.lines.size(),
                 corpus.text.size() / corpus.lines.size());
    std::printf ("%-30s %-9s %11s %11s %11s %8s %8s  %s\n", "case", "subject", "ours", "pcre2", "pcre2 hoist", "ratio",
                 "vs hoist", "results");

    for (const auto& c : commonCases)
    {
        const auto& subjects = c.overLines ? lineSubjects : textSubject;

        int differing = 0;
        int matches = 0;
        for (const char* subject : subjects)
        {
            const Outcome a = ours (c.pattern, subject);
            matches += a.result == 1 ? 1 : 0;
            if (!(a == pcrePerCall (c.pattern, subject)))
                ++differing;
        }

        const HoistedPcre hoisted (c.pattern);
        const double ourTime = perCall (
            subjects, [&c] (const char* s) { return ours (c.pattern, s); }, sink);
        const double pcreTime = perCall (
            subjects, [&c] (const char* s) { return pcrePerCall (c.pattern, s); }, sink);
        const double hoistedTime = perCall (
            subjects, [&hoisted] (const char* s) { return hoisted.match (s); }, sink);

        const double ratio = ourTime / pcreTime;
        ratios.push_back (ratio);
        withinGoal += ratio <= 1.5 ? 1 : 0;

        char results[64];
        if (differing == 0)
            std::snprintf (results, sizeof results, "same (%d of %zu match)", matches, subjects.size());
        else
            std::snprintf (results, sizeof results, "%d of %zu DIFFER", differing, subjects.size());
        std::printf ("%-30s %-9s %11s %11s %11s %8.2f %8.2f  %s\n", c.name, c.overLines ? "lines" : "64 KiB",
                     micro (ourTime).c_str(), micro (pcreTime).c_str(), micro (hoistedTime).c_str(), ratio,
                     ourTime / hoistedTime, results);
    }

    std::sort (ratios.begin(), ratios.end());
    std::printf ("\nGoal: at most 1.5 times PCRE2's per-call time. Met by %d of %zu cases; median ratio %.2f.\n\n",
                 withinGoal, ratios.size(), ratios[ratios.size() / 2]);

    const Pathological pathological[] = {
        { "(a*)*b", [] (int) { return std::string ("(a*)*b"); } },
        { "a*a*a*a*b", [] (int) { return std::string ("a*a*a*a*b"); } },
        { "(a?){n}a{n}, written out",
          [] (int n)
          {
              std::string p;
              for (int i = 0; i < n; ++i)
                  p += "a?";
              return p + std::string (static_cast<std::size_t> (n), 'a');
          } },
    };
    std::printf ("Pathological patterns over a run of n a's: n at which one search passes one second\n");
    for (const auto& p : pathological)
    {
        double seconds = 0;
        const int n = lengthPastOneSecond (p, seconds, sink);
        const std::string pattern = p.pattern (n);
        const std::string subject (static_cast<std::size_t> (n), 'a');
        const auto start = Clock::now();
        const Outcome o = pcrePerCall (pattern.c_str(), subject.c_str());
        const double pcreSeconds = secondsSince (start);
        std::printf ("  %-26s n = %-7d (%.2f s); PCRE2 at that n: %.4f s, %s\n", p.name, n, seconds, pcreSeconds,
                     o.result == 1   ? "match"
                     : o.result == 0 ? "no match"
                                     : "error (a resource limit)");
    }

    std::printf ("\n(checksum %ld)\n", sink);
    return 0;
}
