// The pattern matcher beside PCRE2's interpreter, in one run: common patterns over a 64 KiB text, over its short
// lines and over about 1 MB of log lines, each searched by regexSearch (which compiles per call), by PCRE2 compiling
// and matching per call, and by PCRE2 with its compile hoisted out of the loop. Prints the CPU and wall time per
// call and the ratios; then the same for patterns over subjects of 64 KiB that lack a byte every match needs; then for
// three pathological patterns the subject length at which one search passes a second. Build it in Release.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "interp/Regex.h"

#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// Deterministic log lines of the kinds a server writes, about 1 MB in all: system log entries, web access lines,
// application lines with key=value fields (numbers and words), kernel messages and stack trace lines.
std::vector<std::string> makeLogLines()
{
    static const char* const hosts[] = { "web-01", "web-02", "db-01", "cache-03", "gateway", "build-07" };
    static const char* const daemons[] = { "sshd", "cron", "systemd", "nginx", "postfix", "dhclient" };
    static const char* const users[] = { "alice", "bob", "deploy", "backup", "www-data", "root", "carol" };
    static const char* const levels[] = { "INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR" };
    static const char* const modules[] = { "db.pool", "http.server", "auth", "cache", "scheduler", "mail.queue" };
    static const char* const events[] = { "request done", "connection opened", "connection closed", "job finished",
                                          "cache miss",   "retrying request",  "session started",   "token refreshed" };
    static const char* const paths[] = { "/index.html", "/api/v1/items", "/api/v1/users/me", "/static/app.js",
                                         "/login",      "/search",       "/favicon.ico",     "/healthz" };
    static const char* const agents[] = { "Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1", "Go-http-client/1.1",
                                          "python-requests/2.28.1" };
    static const char* const words[] = { "user", "method", "result", "mode", "state", "role", "region", "queue" };
    static const char* const values[] = { "ok", "GET", "POST", "admin", "eu-west", "pending", "closed", "none" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun" };
    constexpr std::size_t targetBytes = 1000 * 1000;

    unsigned seed = 20240517;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const auto pick = [&next] (const auto& list) { return list[next() % (sizeof (list) / sizeof (list[0]))]; };
    const auto number = [&next] (unsigned below) { return std::to_string (next() % below); };
    // Below `below`, with leading zeros to `width` digits.
    const auto padded = [&next] (unsigned below, std::size_t width)
    {
        const std::string digits = std::to_string (next() % below);
        return std::string (width > digits.size() ? width - digits.size() : 0, '0') + digits;
    };
    const auto two = [&padded] (unsigned below) { return padded (below, 2); };
    const auto address = [&number] { return "10." + number (8) + "." + number (256) + "." + number (256); };

    std::vector<std::string> lines;
    std::size_t bytes = 0;
    while (bytes < targetBytes)
    {
        const std::string time = two (24) + ":" + two (60) + ":" + two (60);
        const std::string date = "2024-0" + std::to_string (1 + next() % 6) + "-" + two (28);
        std::string line;
        // Out of 20 lines: 5 system log, 1 web access, 5 application, 4 kernel, 5 stack trace lines.
        const unsigned kind = next() % 20;
        if (kind < 5)
        {
            line = std::string (pick (months)) + " " + std::to_string (1 + next() % 28) + " " + time + " " +
                   pick (hosts) + " " + pick (daemons) + "[" + number (40000) + "]: ";
            switch (next() % 4)
            {
                case 0:
                    line += std::string ("Accepted publickey for ") + pick (users) + " from " + address() + " port " +
                            number (65536) + " ssh2";
                    break;
                case 1:
                    line += std::string ("pam_unix(cron:session): session opened for user ") + pick (users);
                    break;
                case 2:
                    line += "Connection closed by " + address() + " port " + number (65536);
                    break;
                default:
                    line += "Started Daily apt download activities.";
                    break;
            }
        }
        else if (kind < 6)
        {
            line = address() + " - - [" + two (28) + "/" + pick (months) + "/2024:" + time + " +0000] \"" +
                   (next() % 4 == 0 ? "POST " : "GET ") + pick (paths) +
                   (next() % 3 == 0 ? "?page=" + number (20) + "&limit=50" : std::string()) + " HTTP/1.1\" " +
                   (next() % 8 == 0 ? "404" : "200") + " " + number (60000) + " \"-\" \"" + pick (agents) + "\"";
        }
        else if (kind < 11)
        {
            line = date + " " + time + "." + number (1000) + " " + pick (levels) + " [worker-" + number (8) + "] " +
                   pick (modules) + ": " + pick (events);
            for (unsigned i = 0, n = next() % 4; i < n; ++i)
                line += std::string (" ") + pick (words) + "=" +
                        (next() % 3 == 0 ? number (5000) : std::string (pick (values)));
        }
        else if (kind < 15)
        {
            line =
                "[" + number (90000) + "." + number (1000000) + "] " +
                (next() % 2 == 0
                     ? "usb 1-1." + number (4) + ": new high-speed USB device number " + number (20) + " using xhci_hcd"
                     : "EXT4-fs (sda" + number (4) + "): mounted filesystem with ordered data " + "mode. Opts: (null)");
        }
        else
        {
            line = std::string ("\tat com.example.") + pick (modules) +
                   ".Handler.process(Handler.java:" + number (400) + ")";
        }
        bytes += line.size() + 1;
        lines.push_back (std::move (line));
    }
    return lines;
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

struct Timing
{
    double wall = 0; // seconds per call
    double cpu = 0;  // this thread's CPU time per call
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

// Runs passes over all subjects until at least minSeconds have gone; gives the time per call.
template <typename Search>
Timing perCall (const std::vector<const char*>& subjects, Search search, long& sink)
{
    constexpr double minSeconds = 0.1;
    long calls = 0;
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    double elapsed = 0;
    do
    {
        for (const char* subject : subjects)
            sink += search (subject).end;
        calls += static_cast<long> (subjects.size());
        elapsed = secondsSince (start);
    } while (elapsed < minSeconds);
    return { elapsed / static_cast<double> (calls), (threadCpuSeconds() - cpuStart) / static_cast<double> (calls) };
}

// The engines take turns, a few rounds each; the round with the least CPU time counts for each.
constexpr int rounds = 3;

void keepFaster (Timing& best, const Timing& next, int round)
{
    if (round == 0 || next.cpu < best.cpu)
        best = next;
}

enum class Subjects
{
    text,     // the one 64 KiB text
    lines,    // its lines, each a subject of its own
    logLines, // about 1 MB of log lines, each a subject of its own
};

struct Case
{
    const char* name;
    const char* pattern;
    Subjects subjects;
};

const Case commonCases[] = {
    { "literal, found near the end", "zebra", Subjects::text },
    { "literal, absent", "quixotic", Subjects::text },
    { "date of classes", "\\d\\d\\d\\d-\\d\\d-\\d\\d", Subjects::text },
    { "address: class + quantifier", "\\w+@\\w+\\.com", Subjects::text },
    { "alternation of words", "zebra|quixotic|ERROR", Subjects::text },
    { "greedy any, then literal", ".*disk", Subjects::text },
    { "anchored, absent", "^Subject", Subjects::text },
    { "anchored header line", "^From: \\w+", Subjects::lines },
    { "digits", "\\d+", Subjects::lines },
    { "alternation", "error|warn", Subjects::lines },
    { "literal", "lazy dog", Subjects::lines },
    { "comment line", "^#\\s*\\w+", Subjects::lines },
    { "setting: word = digits", "\\w+=\\d+", Subjects::lines },
    { "last digit at the end", "\\d$", Subjects::lines },
    { "setting: word = digits", "\\w+=\\d+", Subjects::logLines },
    { "three words, then quux: absent", "\\w+ \\w+ \\w+ quux", Subjects::logLines },
};

// Subjects of 64 KiB that lack a byte every match needs, though they hold the others: the search must see the
// missing byte, whichever of the needed bytes it is, rather than try each position, each try going through the
// rest of the subject.
struct LackingCase
{
    const char* name;
    const char* pattern;
    const char* label;
    const char* filler; // repeated to fill the subject
    const char* last;   // the subject's last bytes
};

const LackingCase lackingCases[] = {
    { "(ab)+ then c: no c", "(ab)+c", "abab...", "ab", "" },
    { "(ab)+ then e: no e", "(ab)+e", "abab...", "ab", "" },
    { "a, any, then bc: no c", "a.*bc", "aa...ab", "a", "b" },
    { "(ab)+ then z: no z", "(ab)+z", "abab...", "ab", "" },
};

std::string lackingSubject (const LackingCase& c)
{
    constexpr std::size_t size = 64 * 1024;
    const std::string last = c.last;
    std::string subject;
    while (subject.size() < size - last.size())
        subject += c.filler;
    subject.resize (size - last.size());
    return subject + last;
}

std::string micro (double seconds)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.3f", seconds * 1e6);
    return text;
}

// Checks that both engines give the same results on the subjects, times both (PCRE2 also with its compile hoisted)
// and prints one row of the table. Gives our CPU time over PCRE2's per call.
double compareRow (const char* name, const char* pattern, const char* label, const std::vector<const char*>& subjects,
                   long& sink)
{
    int differing = 0;
    int matches = 0;
    for (const char* subject : subjects)
    {
        const Outcome a = ours (pattern, subject);
        matches += a.result == 1 ? 1 : 0;
        if (!(a == pcrePerCall (pattern, subject)))
            ++differing;
    }

    const HoistedPcre hoisted (pattern);
    Timing ourTime;
    Timing pcreTime;
    Timing hoistedTime;
    for (int round = 0; round < rounds; ++round)
    {
        keepFaster (ourTime,
                    perCall (
                        subjects, [pattern] (const char* s) { return ours (pattern, s); }, sink),
                    round);
        keepFaster (pcreTime,
                    perCall (
                        subjects, [pattern] (const char* s) { return pcrePerCall (pattern, s); }, sink),
                    round);
        keepFaster (hoistedTime,
                    perCall (
                        subjects, [&hoisted] (const char* s) { return hoisted.match (s); }, sink),
                    round);
    }

    char results[64];
    if (differing == 0)
        std::snprintf (results, sizeof results, "same (%d of %zu match)", matches, subjects.size());
    else
        std::snprintf (results, sizeof results, "%d of %zu DIFFER", differing, subjects.size());
    const double ratio = ourTime.cpu / pcreTime.cpu;
    std::printf ("%-31s %-9s %9s %9s %9s %9s %9s %7.2f %7.2f %8.2f  %s\n", name, label, micro (ourTime.cpu).c_str(),
                 micro (ourTime.wall).c_str(), micro (pcreTime.cpu).c_str(), micro (pcreTime.wall).c_str(),
                 micro (hoistedTime.cpu).c_str(), ratio, ourTime.wall / pcreTime.wall, ourTime.cpu / hoistedTime.cpu,
                 results);
    return ratio;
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

// n a's, then "!b": the "b" the first two patterns need is there, so every start position is tried, and the "!"
// makes each try fail.
std::string pathologicalSubject (int n) { return std::string (static_cast<std::size_t> (n), 'a') + "!b"; }

// The subject length at which one search of the pattern first takes more than a second.
int lengthPastOneSecond (const Pathological& p, double& secondsAtLength, long& sink)
{
    int below = 0;
    int n = 8;
    double seconds = 0;
    while ((seconds = timeOnce (p.pattern (n).c_str(), pathologicalSubject (n), sink)) <= 1.0)
    {
        below = n;
        n *= 2;
    }
    secondsAtLength = seconds;
    // Narrow to within about 3 %.
    while (n - below > std::max (1, n / 32))
    {
        const int middle = below + (n - below) / 2;
        const double t = timeOnce (p.pattern (middle).c_str(), pathologicalSubject (middle), sink);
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
    const std::vector<std::string> logLines = makeLogLines();
    std::vector<const char*> logSubjects;
    std::size_t logBytes = 0;
    for (const auto& line : logLines)
    {
        logSubjects.push_back (line.c_str());
        logBytes += line.size() + 1;
    }

    long sink = 0;
    int withinGoal = 0;
    std::vector<double> ratios;

    std::printf ("Pattern matcher against PCRE2 %d.%d (interpreter, no JIT): microseconds per call, CPU time and wall "
                 "time\n",
                 PCRE2_MAJOR, PCRE2_MINOR);
    std::printf ("Text: %zu bytes; its lines: %zu of %zu bytes on average; log lines: %zu of %zu bytes on average "
                 "(%zu bytes)\n\n",
                 corpus.text.size(), corpus.lines.size(), corpus.text.size() / corpus.lines.size(), logLines.size(),
                 logBytes / logLines.size(), logBytes);
    std::printf ("%-31s %-9s %9s %9s %9s %9s %9s %7s %7s %8s  %s\n", "case", "subject", "ours CPU", "ours wall",
                 "pcre2 CPU", "pcre2 wall", "hoist CPU", "ratio", "(wall)", "vs hoist", "results");

    for (const auto& c : commonCases)
    {
        const auto& subjects = c.subjects == Subjects::text    ? textSubject
                               : c.subjects == Subjects::lines ? lineSubjects
                                                               : logSubjects;
        const char* label = c.subjects == Subjects::text    ? "64 KiB"
                            : c.subjects == Subjects::lines ? "lines"
                                                            : "log lines";
        const double ratio = compareRow (c.name, c.pattern, label, subjects, sink);
        ratios.push_back (ratio);
        withinGoal += ratio <= 1.5 ? 1 : 0;
    }

    std::sort (ratios.begin(), ratios.end());
    std::printf ("\nGoal: at most 1.5 times PCRE2's per-call CPU time (compiling per call, as ours does). Met by %d of "
                 "%zu cases; median ratio %.2f. Each figure is the least CPU time of %d rounds, the engines taking "
                 "turns.\n\n",
                 withinGoal, ratios.size(), ratios[ratios.size() / 2], rounds);

    std::printf ("Subjects lacking a byte every match needs\n");
    for (const auto& c : lackingCases)
    {
        const std::string subject = lackingSubject (c);
        compareRow (c.name, c.pattern, c.label, { subject.c_str() }, sink);
    }
    std::printf ("\n");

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
    std::printf ("Pathological patterns over n a's and \"!b\": n at which one search passes one second\n");
    for (const auto& p : pathological)
    {
        double seconds = 0;
        const int n = lengthPastOneSecond (p, seconds, sink);
        const std::string pattern = p.pattern (n);
        const std::string subject = pathologicalSubject (n);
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
