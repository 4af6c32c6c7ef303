#pragma once

#include <functional>

// A write transaction that must wait while another workstation writes. The engine waits up to
// the limit and tells the handler how long it has waited so far (from 0, a few times a second)
// and once more with -1 when the wait is over; the window shows it in its status bar, the CLI
// on the terminal. Past the limit the transaction is refused as "База данных занята другим
// рабочим местом".
namespace LockWait {

using Handler = std::function<void(int waitedMs)>;

// One handler for the process (the window or the CLI sets it at start); an empty one is silent.
void setHandler(Handler handler);
void setLimitMs(int ms); // five minutes unless a test shortens it
int limitMs();

// Called by the engines while they wait and, with -1, when the wait is over (only if a wait was
// reported; a second -1 is ignored).
void report(int waitedMs);

} // namespace LockWait
