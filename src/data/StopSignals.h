#pragma once
#include <chrono>
#include <string>

namespace tarvelo {

// SIGTERM and SIGINT end the program promptly: the open transactions are rolled back and the
// attachments closed, then the program ends by that signal. (Left to itself, the Firebird
// client catches both and the program keeps running.) Call first thing in main, before any
// thread starts: the signals are blocked in every thread and taken by one thread of their own.
// An exit (a return from main too) under way when a stop comes is not shut down under, nor the
// reverse: the program ends by the signal either way.
void installStopSignals();

// Shuts the Firebird client down (fb_shutdown with `timeoutMs` and `reason`), waiting `bound` at
// most for it to return; false when it did not return in time (it goes on in its own thread).
bool shutdownFirebird(int timeoutMs, int reason, std::chrono::milliseconds bound);

// For a program that prints what it did (tarvelo-batch): after a stop signal has closed the
// databases, the main thread gets up to `grace` to print the work as it stands and call
// endIfStopped(); the program then ends by the signal all the same.
void letMainThreadFinishOnStop(std::chrono::milliseconds grace);

// The stop signal that came (SIGTERM, SIGINT), 0 while none has; seen from the moment it is
// sent, before the stop thread has taken it.
int stopSignal();
// For a long loop of rows, between rows (a row may need no statement to fail on): after a stop
// signal, waits (5 s at most) for the client's shutdown and throws DatabaseError, as a statement
// after the shutdown would.
void throwIfStopped();
// "SIGTERM", "SIGINT".
std::string stopSignalName(int sig);

// Ends the program by the stop signal that came, after flushing standard output and error;
// returns at once when none came.
void endIfStopped();

} // namespace tarvelo
