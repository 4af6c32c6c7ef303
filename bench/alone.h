#pragma once

// A piece of work run alone in a new process of the same benchmark, so its peak memory is its
// own: not the benchmark's input, nor the other side's, nor what an earlier round left behind.
// The benchmark's main answers `--alone WORK ARGS…` by doing that work and calling
// reportAlone(); runAlone() starts it and reads the answer.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace Bench {

struct Alone {
    double ms = 0;
    long long value = 0; // what the work counted (rows, bytes), to compare the two sides
    long peakKb = 0;     // the process's peak resident memory
};

inline bool isAlone(int argc, char* argv[]) {
    return argc > 2 && QByteArray(argv[1]) == "--alone";
}

// In the child: its time, its count and its peak resident memory, on one line. The peak is the
// process's own (VmHWM): getrusage would keep the parent's across the start of the child.
inline int reportAlone(double ms, long long value) {
    long peakKb = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &peakKb) == 1)
                break;
        std::fclose(status);
    }
    std::printf("alone %.3f %lld %ld\n", ms, value, peakKb);
    return 0;
}

// In the benchmark: the work named by the arguments, in a process of its own. A child that
// fails ends the benchmark with its messages.
inline Alone runAlone(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--alone")} +
                                                             arguments);
    Alone out;
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "the measured work (%s) failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    QList<QByteArray> words;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("alone "))
            words = line.trimmed().split(' ');
    if (words.size() != 4) {
        std::fprintf(stderr, "the measured work (%s) gave no answer\n",
                     qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    out.ms = words[1].toDouble();
    out.value = words[2].toLongLong();
    out.peakKb = words[3].toLong();
    return out;
}

} // namespace Bench
