#pragma once

namespace tarvelo {

// SIGTERM and SIGINT end the program promptly: the open transactions are rolled back and the
// attachments closed, then the program ends by that signal. (Left to itself, the Firebird
// client catches both and the program keeps running.) Call first thing in main, before any
// thread starts: the signals are blocked in every thread and taken by one thread of their own.
void installStopSignals();

} // namespace tarvelo
