// Runs the same programs on our Scheme-like interpreter and on Debian's tinyscheme, side by side in one run, and
// prints the wall and CPU time and the peak memory of each and the ratios. Each run is a fresh process (this program
// started again with --run, or tinyscheme on a file), so both pay their own start-up and their peak memory is their
// own. The two alternate, run by run, and the run with the least CPU time counts: wall time alone misleads on a
// shared machine.
#include "interp/Scheme.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Program
{
    const char* name;
    std::vector<const char*> definitions;
    const char* expression; // its value is the result
    const char* expected;   // our result: the value, or the message of a fatal end
    int expectedExit;       // our exit code
    // tinyscheme's result where it differs: the message it gives where its fixed heap runs out.
    const char* tinyschemeExpected = nullptr;
};

const char* const buildAndSum[] = {
    "(define build (lambda (n) (if (< n 1) (quote ()) (cons n (build (- n 1))))))",
    "(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))",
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
          "(define range (lambda (a b) (if (< a b) (cons a (range (+ a 1) b)) (quote ()))))",
          "(define reverse (lambda (l) (if (null? l) (quote ()) (append (reverse (cdr l)) (list (car l))))))",
          "(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))",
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

std::string writeTinyschemeFile (const Program& program)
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
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--run") == 0)
        return runOurs (programs.at (static_cast<std::size_t> (std::atoi (argv[2]))));

    const char* tinyscheme = "/usr/bin/tinyscheme";
    const bool havePeer = access (tinyscheme, X_OK) == 0;
    if (!havePeer)
        std::printf ("%s is missing (apt-get install tinyscheme): our figures only\n", tinyscheme);

    std::printf ("%-40s | %-27s | %-27s | %-13s | %s\n", "", "ours", "tinyscheme", "ours / tiny", "");
    std::printf ("%-40s | %8s %8s %9s | %8s %8s %9s | %6s %6s | %s\n", "program", "wall s", "CPU s", "peak KiB",
                 "wall s", "CPU s", "peak KiB", "CPU", "memory", "call environments left, notes");
    bool allOk = true;
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const Program& program = programs[i];
        const std::string file = havePeer ? writeTinyschemeFile (program) : std::string();
        Measure ours;
        Measure tiny;
        for (int run = 0; run < runsPerMeasure; ++run)
        {
            keepBest (ours, runChild ({ selfPath(), "--run", std::to_string (i) }), run);
            if (havePeer)
                keepBest (tiny, runChild ({ tinyscheme, file }), run);
        }
        if (havePeer)
            std::remove (file.c_str());

        const bool oursOk = ours.exitCode == program.expectedExit && ours.output == program.expected;
        const char* tinyExpected =
            program.tinyschemeExpected != nullptr ? program.tinyschemeExpected : program.expected;
        const bool tinyOk = !havePeer || tiny.output == tinyExpected;
        allOk = allOk && oursOk && tinyOk;

        std::string notes = ours.exitCode == 0 ? ours.error.substr (0, ours.error.find ('\n')) : "-";
        if (program.expectedExit != 0)
            notes += std::string (", ours: \"") + ours.output + "\", exit " + std::to_string (ours.exitCode);
        if (havePeer && program.tinyschemeExpected != nullptr)
            notes += std::string (", tinyscheme: \"") + tiny.output + "\"";
        if (!oursOk)
            notes += "  [ours gave \"" + ours.output + "\", exit " + std::to_string (ours.exitCode) + "; expected " +
                     program.expected + "]";
        if (!tinyOk)
            notes += "  [tinyscheme gave \"" + tiny.output + "\"; expected " + tinyExpected + "]";

        std::printf ("%-40s | %8.3f %8.3f %9ld | %8.3f %8.3f %9ld | %5.2fx %5.2fx | %s\n", program.name,
                     ours.wallSeconds, ours.cpuSeconds, ours.peakKiB, tiny.wallSeconds, tiny.cpuSeconds, tiny.peakKiB,
                     ratio (ours.cpuSeconds, tiny.cpuSeconds),
                     ratio (static_cast<double> (ours.peakKiB), static_cast<double> (tiny.peakKiB)), notes.c_str());
    }
    std::printf ("CPU time (user + system) and peak memory: ours divided by tinyscheme's (below 1 is better). Runs "
                 "alternate; of %d runs each, the one with the least CPU time counts, and the smallest peak.\n",
                 runsPerMeasure);
    return allOk ? 0 : 1;
}
