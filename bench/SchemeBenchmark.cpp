// Runs the same programs on our Scheme-like interpreter and on a peer, side by side in one run, and prints the wall
// and CPU time and the peak memory of each and the ratios. The peer is Debian's tinyscheme for the older rows, and
// guile 3.0 for the long lists, which tinyscheme's fixed heap cannot build. Each run is a fresh process (this
// program started again with --run, or the peer on a file), so both pay their own start-up and their peak memory
// is their own. The two alternate, run by run, and the run with the least CPU time counts: wall time alone misleads
// on a shared machine.
#include "interp/Scheme.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace
{
enum class Peer
{
    tinyscheme,
    guile,
};

struct Program
{
    const char* name;
    std::vector<const char*> definitions;
    const char* expression; // its value is the result
    const char* expected;   // our result: the value, or the message of a fatal end
    int expectedExit;       // our exit code
    // The peer's result where it differs: the message tinyscheme gives where its fixed heap runs out, or the sum
    // guile does not wrap at 32 bits.
    const char* peerExpected = nullptr;
    Peer peer = Peer::tinyscheme;
    bool doublesTheRowAbove = false; // the row above's program on twice as many elements
};

const char* const range = "(define range (lambda (a b) (if (< a b) (cons a (range (+ a 1) b)) (quote ()))))";
const char* const sum = "(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))";

// A loop of n turns that sets x to made and then y to built (from x), and drops both at the next turn. Globals and
// set!, since guile allows no definition inside the loop's body.
const char* selfLoop (const char* made, const char* built)
{
    static std::deque<std::string> texts; // keeps each text in place as more are added
    texts.push_back (std::string ("(define loop (lambda (n) (if (< n 1) 0 (begin (set! x ") + made + ") (set! y " +
                     built + ") (loop (- n 1))))))");
    return texts.back().c_str();
}

const char* const manyOntoTail =
    "(define many (lambda (k acc) (if (< k 1) acc (many (- k 1) (cons (cons k tail) acc)))))";

// An accumulator whose every new element holds the element before it, as paths and states do; and the same grown
// at its end by append, which copies the list it extends in every Lisp.
const char* const nestedOnto = "(define f (lambda (n x l) (if (< n 1) (length l) (f (- n 1) (list x) (cons x l)))))";
const char* const nestedAfter =
    "(define f (lambda (n x l) (if (< n 1) (length l) (f (- n 1) (list x) (append l (list x))))))";

// k conses onto the one list t, each dropped at once.
const char* const consesOntoHeld = "(define conses (lambda (k s) (if (< k 1) s (conses (- k 1) (length (cons k t))))))";

// A loop whose state is the rest of a list that holds the state before it.
const char* const cdrLoop = "(define loop (lambda (n s) (if (< n 1) s (loop (- n 1) (cdr (list s 0))))))";

const char* const buildAndSum[] = {
    "(define build (lambda (n) (if (< n 1) (quote ()) (cons n (build (- n 1))))))",
    sum,
};

// Only the space separates tokens in our reader, so each expression stands on one line without line breaks. Both
// interpreters read the same texts; the programs use only what both languages agree on.
const std::vector<Program> programs = {
    { "start-up only", {}, "0", "0", 0 },
    { "fib 25",
      { "(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))" },
      "(fib 25)",
      "75025",
      0 },
    { "tak 18 12 6",
      { "(define tak (lambda (x y z) (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) z)))" },
      "(tak 18 12 6)",
      "7",
      0 },
    { "lists: 128 x range, reverse, sum of 300",
      {
          range,
          "(define reverse (lambda (l) (if (null? l) (quote ()) (append (reverse (cdr l)) (list (car l))))))",
          sum,
          "(define work (lambda (d) (if (< d 1) (sum (reverse (range 0 300))) (+ (work (- d 1)) (work (- d 1))))))",
      },
      "(work 7)",
      "5740800",
      0 },
    // tinyscheme's default heap holds this recursion up to about 3,000 levels.
    { "deep recursion: list of 3,000", { buildAndSum[0], buildAndSum[1] }, "(sum (build 3000))", "4501500", 0 },
    { "deep recursion: list of 10,000",
      { buildAndSum[0], buildAndSum[1] },
      "(sum (build 10000))",
      "50005000",
      0,
      "No memory!" },
    { "tail loop: 100,000 steps",
      { "(define loop (lambda (n acc) (if (< n 1) acc (loop (- n 1) (+ acc 1)))))" },
      "(loop 100000 0)",
      "100000",
      0 },
    { "endless recursion", { "(define f (lambda (n) (+ 1 (f n))))" }, "(f 1)", "recursion too deep", 1, "No memory!" },
    // The program of the issue that found cons copying the list it extends. Our sum wraps at 32 bits, guile's not.
    { "start-up only", {}, "0", "0", 0, nullptr, Peer::guile },
    { "list of 25,000 by recursion, summed",
      { range, sum },
      "(sum (range 0 25000))",
      "312487500",
      0,
      nullptr,
      Peer::guile },
    { "list of 50,000 by recursion, summed",
      { range, sum },
      "(sum (range 0 50000))",
      "1249975000",
      0,
      nullptr,
      Peer::guile,
      true },
    { "list of 100,000 by recursion, summed",
      { range, sum },
      "(sum (range 0 100000))",
      "704982704",
      0,
      "4999950000",
      Peer::guile,
      true },
    // A loop that builds a list from one it holds and drops it: its memory stays flat whatever it builds from what.
    // x holds 11 elements, 3 in the last of these rows.
    { "loop of 100,000: y = (cons n x)",
      { "(define x 0)", "(define y 0)", selfLoop ("(cons n (list 1 2 3 4 5 6 7 8 9 10))", "(cons n x)") },
      "(loop 100000)",
      "0",
      0,
      nullptr,
      Peer::guile },
    { "loop of 100,000: y = (cons x x)",
      { "(define x 0)", "(define y 0)", selfLoop ("(cons n (list 1 2 3 4 5 6 7 8 9 10))", "(cons x x)") },
      "(loop 100000)",
      "0",
      0,
      nullptr,
      Peer::guile },
    { "loop of 100,000: y = (append x (list x))",
      { "(define x 0)", "(define y 0)",
        selfLoop ("(append (list 1 2 3 4 5 6 7 8 9 10) (list n))", "(append x (list x))") },
      "(loop 100000)",
      "0",
      0,
      nullptr,
      Peer::guile },
    { "loop of 100,000: y = (cons (list x) x)",
      { "(define x 0)", "(define y 0)", selfLoop ("(cons n (list 1 2))", "(cons (list x) x)") },
      "(loop 100000)",
      "0",
      0,
      nullptr,
      Peer::guile },
    // Many lists consed onto one shared tail, which each of them shares.
    { "1,000 conses onto a tail of 7,000",
      { range, "(define tail (range 0 7000))", manyOntoTail },
      "(length (many 1000 (quote ())))",
      "1000",
      0,
      nullptr,
      Peer::guile },
    { "1,000 conses onto a tail of 7,500",
      { range, "(define tail (range 0 7500))", manyOntoTail },
      "(length (many 1000 (quote ())))",
      "1000",
      0,
      nullptr,
      Peer::guile },
    { "nested accumulator by cons, 5,000", { nestedOnto }, "(f 5000 0 (quote ()))", "5000", 0, nullptr, Peer::guile },
    { "nested accumulator by cons, 10,000",
      { nestedOnto },
      "(f 10000 0 (quote ()))",
      "10000",
      0,
      nullptr,
      Peer::guile,
      true },
    { "nested accumulator by cons, 100,000",
      { nestedOnto },
      "(f 100000 0 (quote ()))",
      "100000",
      0,
      nullptr,
      Peer::guile },
    { "nested accumulator by append, 5,000",
      { nestedAfter },
      "(f 5000 0 (quote ()))",
      "5000",
      0,
      nullptr,
      Peer::guile },
    { "nested accumulator by append, 10,000",
      { nestedAfter },
      "(f 10000 0 (quote ()))",
      "10000",
      0,
      nullptr,
      Peer::guile,
      true },
    { "20,000 conses onto a held list of 20,000",
      { range, "(define t (range 0 20000))", consesOntoHeld },
      "(conses 20000 0)",
      "20001",
      0,
      nullptr,
      Peer::guile },
    { "2,000 conses onto a held list of 7,280",
      { range, "(define t (range 0 7280))", consesOntoHeld },
      "(conses 2000 0)",
      "7281",
      0,
      nullptr,
      Peer::guile },
    { "2,000 conses onto a held list of 7,282",
      { range, "(define t (range 0 7282))", consesOntoHeld },
      "(conses 2000 0)",
      "7283",
      0,
      nullptr,
      Peer::guile },
    { "cdr loop, 10,000 turns", { cdrLoop }, "(loop 10000 0)", "(0)", 0, nullptr, Peer::guile },
    { "cdr loop, 1,000,000 turns", { cdrLoop }, "(loop 1000000 0)", "(0)", 0, nullptr, Peer::guile },
};

constexpr int runsPerMeasure = 5;

struct Measure
{
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system
    long peakKiB = 0;
    std::string output; // standard output, or standard error's first line when standard output is empty
    std::string error;  // standard error
    int exitCode = -1;
};

std::string readAll (int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, static_cast<std::size_t> (n));
    close (fd);
    return text;
}

void trimEnd (std::string& text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
}

// Runs argv as a child with its standard output and error captured; the wall time from start to end, and the
// child's CPU time and peak resident memory.
Measure runChild (const std::vector<std::string>& arguments)
{
    Measure measure;
    int out[2];
    int err[2];
    if (pipe (out) != 0)
        return measure;
    if (pipe (err) != 0)
    {
        close (out[0]);
        close (out[1]);
        return measure;
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2 (out[1], 1);
        dup2 (err[1], 2);
        for (const int fd : { out[0], out[1], err[0], err[1] })
            close (fd);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);
        execv (argv[0], argv.data());
        _exit (127);
    }
    close (out[1]);
    close (err[1]);
    // The outputs are short: reading one pipe to its end before the other cannot block the child.
    measure.output = readAll (out[0]);
    measure.error = readAll (err[0]);

    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4 (pid, &status, 0, &usage) != pid)
        return measure;
    measure.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + t.tv_usec * 1e-6; };
    measure.cpuSeconds = seconds (usage.ru_utime) + seconds (usage.ru_stime);
    measure.peakKiB = usage.ru_maxrss;
    measure.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    trimEnd (measure.output);
    if (measure.output.empty())
        measure.output = measure.error.substr (0, measure.error.find ('\n'));
    return measure;
}

// The child side: one program on our interpreter, its value on standard output and the call environments still
// held at its end on standard error.
int runOurs (const Program& program)
{
    scheme::Environment global;
    scheme::installBuiltins (global);
    for (const char* definition : program.definitions)
        scheme::evaluate (scheme::parseText (definition), &global);
    const scheme::Cell value = scheme::evaluate (scheme::parseText (program.expression), &global);
    std::printf ("%s\n", scheme::cellToText (value).c_str());
    std::fprintf (stderr, "%zu\n", scheme::callEnvironmentCount());
    return 0;
}

std::string writePeerFile (const Program& program)
{
    char path[] = "/tmp/scheme-benchmark-XXXXXX";
    const int fd = mkstemp (path);
    if (fd < 0)
        return {};
    close (fd);
    std::ofstream out (path);
    for (const char* definition : program.definitions)
        out << definition << '\n';
    out << "(display " << program.expression << ")\n(newline)\n";
    return path;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return n > 0 ? std::string (path, static_cast<std::size_t> (n)) : std::string();
}

// Keeps the run with the least CPU time; the peak memory is the smallest seen.
void keepBest (Measure& best, Measure next, int run)
{
    const long peak = run == 0 ? next.peakKiB : std::min (best.peakKiB, next.peakKiB);
    if (run == 0 || next.cpuSeconds < best.cpuSeconds)
        best = std::move (next);
    best.peakKiB = peak;
}

double ratio (double a, double b) { return b > 0 ? a / b : 0.0; }

struct PeerProgram
{
    Peer peer;
    const char* name;
    const char* path;
    const char* option; // before the file, or null
    const char* package;
};

const PeerProgram peers[] = {
    { Peer::tinyscheme, "tinyscheme", "/usr/bin/tinyscheme", nullptr, "tinyscheme" },
    // Without auto-compilation guile evaluates the file as read, as we do, and writes no cache.
    { Peer::guile, "guile 3.0", "/usr/bin/guile-3.0", "--no-auto-compile", "guile-3.0" },
};

// Runs the programs measured against one peer whose names hold only (all when it is empty), and the start-up rows;
// false when a result was not the expected one.
bool runAgainst (const PeerProgram& peer, const std::string& only)
{
    const bool havePeer = access (peer.path, X_OK) == 0;
    std::printf ("\nAgainst %s (%s)\n", peer.name, peer.path);
    if (!havePeer)
        std::printf ("%s is missing (apt-get install %s): our figures only\n", peer.path, peer.package);

    std::printf ("%-40s | %-27s | %-27s | %-20s | %s\n", "", "ours", peer.name, "ours / peer", "");
    std::printf ("%-40s | %8s %8s %9s | %8s %8s %9s | %6s %6s %6s | %s\n", "program", "wall s", "CPU s", "peak KiB",
                 "wall s", "CPU s", "peak KiB", "CPU", "CPU-s", "memory", "call environments left, notes");
    bool allOk = true;
    Measure oursStartUp;
    Measure peerStartUp;
    Measure oursAbove;
    std::size_t rowAbove = programs.size(); // the program measured last
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const Program& program = programs[i];
        const bool startUp = program.definitions.empty() && std::strcmp (program.expression, "0") == 0;
        if (program.peer != peer.peer || (!startUp && std::string (program.name).find (only) == std::string::npos))
            continue;
        const std::string file = havePeer ? writePeerFile (program) : std::string();
        std::vector<std::string> peerCommand = { peer.path };
        if (peer.option != nullptr)
            peerCommand.push_back (peer.option);
        peerCommand.push_back (file);

        Measure ours;
        Measure other;
        for (int run = 0; run < runsPerMeasure; ++run)
        {
            keepBest (ours, runChild ({ selfPath(), "--run", std::to_string (i) }), run);
            if (havePeer)
                keepBest (other, runChild (peerCommand), run);
        }
        if (havePeer)
            std::remove (file.c_str());

        if (startUp)
        {
            oursStartUp = ours;
            peerStartUp = other;
        }

        const bool oursOk = ours.exitCode == program.expectedExit && ours.output == program.expected;
        const char* peerExpected = program.peerExpected != nullptr ? program.peerExpected : program.expected;
        const bool peerOk = !havePeer || other.output == peerExpected;
        allOk = allOk && oursOk && peerOk;

        std::string notes = ours.exitCode == 0 ? ours.error.substr (0, ours.error.find ('\n')) : "-";
        if (program.doublesTheRowAbove && rowAbove + 1 == i)
        {
            char growth[64];
            std::snprintf (growth, sizeof (growth), ", ours %.2fx the row above",
                           ratio (ours.cpuSeconds, oursAbove.cpuSeconds));
            notes += growth;
        }
        if (program.expectedExit != 0)
            notes += std::string (", ours: \"") + ours.output + "\", exit " + std::to_string (ours.exitCode);
        if (havePeer && program.peerExpected != nullptr)
            notes += std::string (", ") + peer.name + ": \"" + other.output + "\"";
        if (!oursOk)
            notes += "  [ours gave \"" + ours.output + "\", exit " + std::to_string (ours.exitCode) + "; expected " +
                     program.expected + "]";
        if (!peerOk)
            notes += std::string ("  [") + peer.name + " gave \"" + other.output + "\"; expected " + peerExpected + "]";

        // The CPU time beyond each one's own start-up, which is a fixed cost of the process and not of the program.
        const double oursWork = ours.cpuSeconds - oursStartUp.cpuSeconds;
        const double peerWork = other.cpuSeconds - peerStartUp.cpuSeconds;
        char lessStartUp[16] = "     -";
        if (!startUp && oursWork > 0 && peerWork > 0)
            std::snprintf (lessStartUp, sizeof (lessStartUp), "%5.2fx", ratio (oursWork, peerWork));

        std::printf ("%-40s | %8.3f %8.3f %9ld | %8.3f %8.3f %9ld | %5.2fx %s %5.2fx | %s\n", program.name,
                     ours.wallSeconds, ours.cpuSeconds, ours.peakKiB, other.wallSeconds, other.cpuSeconds,
                     other.peakKiB, ratio (ours.cpuSeconds, other.cpuSeconds), lessStartUp,
                     ratio (static_cast<double> (ours.peakKiB), static_cast<double> (other.peakKiB)), notes.c_str());
        std::fflush (stdout);
        oursAbove = ours;
        rowAbove = i;
    }
    return allOk;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--run") == 0)
        return runOurs (programs.at (static_cast<std::size_t> (std::atoi (argv[2]))));

    // An argument picks the rows whose names hold it.
    const std::string only = argc == 2 ? argv[1] : "";
    bool allOk = true;
    for (const PeerProgram& peer : peers)
        allOk = runAgainst (peer, only) && allOk;
    std::printf ("\nCPU time (user + system) and peak memory: ours divided by the peer's (below 1 is better); CPU-s: "
                 "the CPU time beyond each one's start-up (its first row), ours divided by the peer's. Runs "
                 "alternate; of %d runs each, the one with the least CPU time counts, and the smallest peak.\n",
                 runsPerMeasure);
    return allOk ? 0 : 1;
}
