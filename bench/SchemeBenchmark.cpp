// Runs the same programs on our Scheme-like interpreter and on Debian's tinyscheme, side by side in one run, and
// prints the time and peak memory of each and the ratios. Each run is a fresh process (this program started again
// with --run, or tinyscheme on a file), so both pay their own start-up and their peak memory is their own; the
// fastest of a few runs counts. Our interpreter never releases a call's environment, by design: the memory column
// shows what that costs.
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
    const char* expected;
};

// Only the space separates tokens in our reader, so each expression stands on one line without line breaks. Both
// interpreters read the same texts; the programs use only what both languages agree on.
const std::vector<Program> programs = {
    { "start-up only", {}, "0", "0" },
    { "fib 25", { "(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))" }, "(fib 25)", "75025" },
    { "tak 18 12 6",
      { "(define tak (lambda (x y z) (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) z)))" },
      "(tak 18 12 6)",
      "7" },
    { "lists: 128 x range, reverse, sum of 300",
      {
          "(define range (lambda (a b) (if (< a b) (cons a (range (+ a 1) b)) (quote ()))))",
          "(define reverse (lambda (l) (if (null? l) (quote ()) (append (reverse (cdr l)) (list (car l))))))",
          "(define sum (lambda (l) (if (null? l) 0 (+ (car l) (sum (cdr l))))))",
          "(define work (lambda (d) (if (< d 1) (sum (reverse (range 0 300))) (+ (work (- d 1)) (work (- d 1))))))",
      },
      "(work 7)",
      "5740800" },
};

constexpr int runsPerMeasure = 3;

struct Measure
{
    double seconds = 0;
    long peakKiB = 0;
    std::string output;
    bool ok = false;
};

// Runs argv as a child with its standard output captured; the wall time from start to end and the child's peak
// resident memory.
Measure runChild (const std::vector<std::string>& arguments)
{
    Measure measure;
    int fds[2];
    if (pipe (fds) != 0)
        return measure;

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2 (fds[1], 1);
        close (fds[0]);
        close (fds[1]);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);
        execv (argv[0], argv.data());
        _exit (127);
    }
    close (fds[1]);
    char buffer[256];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        measure.output.append (buffer, static_cast<std::size_t> (n));
    close (fds[0]);

    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4 (pid, &status, 0, &usage) != pid)
        return measure;
    measure.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    measure.peakKiB = usage.ru_maxrss;
    measure.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    while (!measure.output.empty() && (measure.output.back() == '\n' || measure.output.back() == ' '))
        measure.output.pop_back();
    return measure;
}

Measure fastestOf (const std::vector<std::string>& arguments)
{
    Measure best;
    for (int i = 0; i < runsPerMeasure; ++i)
    {
        Measure next = runChild (arguments);
        if (i == 0 || (next.ok && next.seconds < best.seconds))
            best = next;
    }
    return best;
}

// The child side: one program on our interpreter, its value on standard output.
int runOurs (const Program& program)
{
    scheme::Environment global;
    scheme::installBuiltins (global);
    for (const char* definition : program.definitions)
        scheme::evaluate (scheme::parseText (definition), &global);
    const scheme::Cell value = scheme::evaluate (scheme::parseText (program.expression), &global);
    std::printf ("%s\n", scheme::cellToText (value).c_str());
    std::fprintf (stderr, "%zu call environments\n", scheme::callEnvironmentCount());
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
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--run") == 0)
        return runOurs (programs.at (static_cast<std::size_t> (std::atoi (argv[2]))));

    const char* tinyscheme = "/usr/bin/tinyscheme";
    const bool havePeer = access (tinyscheme, X_OK) == 0;
    if (!havePeer)
        std::printf ("%s is missing (apt-get install tinyscheme): our figures only\n", tinyscheme);

    std::printf ("%-40s %10s %10s %9s %10s %10s %9s\n", "program", "ours s", "tiny s", "time", "ours KiB", "tiny KiB",
                 "memory");
    bool allOk = true;
    for (std::size_t i = 0; i < programs.size(); ++i)
    {
        const Program& program = programs[i];
        const Measure ours = fastestOf ({ selfPath(), "--run", std::to_string (i) });
        const bool oursOk = ours.ok && ours.output == program.expected;

        Measure tiny;
        bool tinyOk = true;
        if (havePeer)
        {
            const std::string file = writeTinyschemeFile (program);
            tiny = fastestOf ({ tinyscheme, file });
            std::remove (file.c_str());
            tinyOk = tiny.ok && tiny.output == program.expected;
        }
        allOk = allOk && oursOk && tinyOk;

        std::printf ("%-40s %10.3f %10.3f %8.2fx %10ld %10ld %8.2fx%s%s\n", program.name, ours.seconds, tiny.seconds,
                     havePeer ? ours.seconds / tiny.seconds : 0.0, ours.peakKiB, tiny.peakKiB,
                     havePeer ? static_cast<double> (ours.peakKiB) / static_cast<double> (tiny.peakKiB) : 0.0,
                     oursOk ? "" : "  [ours gave a wrong result]", tinyOk ? "" : "  [tinyscheme gave a wrong result]");
        if (!oursOk)
            std::printf ("    ours printed \"%s\", expected %s\n", ours.output.c_str(), program.expected);
        if (!tinyOk)
            std::printf ("    tinyscheme printed \"%s\", expected %s\n", tiny.output.c_str(), program.expected);
    }
    std::printf ("time and memory: ours divided by tinyscheme's (below 1 is better); fastest of %d runs each\n",
                 runsPerMeasure);
    return allOk ? 0 : 1;
}
