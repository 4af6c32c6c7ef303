/*
 * Keeps one wait handler and limit for the process, plus a flag per thread, so that report()
 * passes on an ending only after that thread reported a wait.
 */
#include "db/lockwait.h"

namespace {

LockWait::Handler& handler() {
    static LockWait::Handler h;
    return h;
}

int limit = 5 * 60 * 1000;
thread_local bool waiting = false;

} // namespace

namespace LockWait {

void setHandler(Handler h) {
    handler() = std::move(h);
}

void setLimitMs(int ms) {
    limit = ms;
}

int limitMs() {
    return limit;
}

void report(int waitedMs) {
    if (waitedMs < 0 && !waiting)
        return;
    waiting = waitedMs >= 0;
    if (handler())
        handler()(waitedMs);
}

} // namespace LockWait
