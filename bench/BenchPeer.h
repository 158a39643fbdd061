#pragma once
// Runs a peer script of bench/peers once: it prints the seconds of each timed repetition, one number a line.
// VEXA_PYTHON names another interpreter (default /usr/bin/python3), VEXA_BENCH_PEERS another folder of scripts.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The times printed by the script, or none with *error saying why when it failed or printed another count.
inline std::vector<double> benchPeerTimes(const std::string &script, const std::string &arguments, size_t expected,
                                          std::string *error)
{
    std::string folder;
    if (const char *f = std::getenv("VEXA_BENCH_PEERS"); f && *f) {
        folder = f;
    } else {
        const std::string here = __FILE__;
        const size_t slash = here.find_last_of('/');
        folder = (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/peers";
    }
    const char *python = std::getenv("VEXA_PYTHON");
    const std::string command =
        std::string(python && *python ? python : "/usr/bin/python3") + " '" + folder + "/" + script + "' " + arguments;
    std::vector<double> times;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        *error = "cannot start " + command;
        return times;
    }
    double s = 0;
    while (std::fscanf(p, "%lf", &s) == 1)
        times.push_back(s);
    if (pclose(p) != 0 || times.size() != expected) {
        times.clear();
        *error = "the peer failed: " + command;
    }
    return times;
}

// Without OPENBLAS_NUM_THREADS the program starts itself again with 1, so that it and its peers run on one thread.
inline void benchOneBlasThread(char **argv)
{
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
}
