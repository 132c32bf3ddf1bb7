#pragma once
// Signals while the program holds the terminal. The handlers only leave notes
// (screen/signal_notes.h and the two below) and wake the waiting loop through
// a pipe; the loop acts on the notes at a safe point.
//
// Every catchable signal whose default would end the process ends the run:
// the terminal is given back and the exit code is 128 + the signal number,
// the same for all of them. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGABRT, SIGSYS) are the exception: the program cannot carry on after one,
// so their handler gives the terminal back there and then, with bytes and
// modes made ready beforehand, and lets the fault take its course as if no
// handler were there (a core dump, or a sanitizer's report).
#include <termios.h>

#include <csignal>
#include <string>

namespace qor {

extern volatile std::sig_atomic_t g_resized;
extern volatile std::sig_atomic_t g_suspendRequested;
// Set when the process is continued (SIGCONT): while it was stopped, the
// shell may have put the terminal back in its own modes.
extern volatile std::sig_atomic_t g_continued;

// The pipe the handlers write to; false when it cannot be made.
bool OpenWakePipe();
int WakeFd();
void DrainWakePipe();

void InstallSignalHandlers();
// Puts back what the signals did before InstallSignalHandlers.
void RestoreSignalHandlers();

// What a fault's handler does to give the terminal back: `bytes` written to
// `fd`, then `modes` set on standard input. Until Disarm, and only while a
// fault handler is installed (InstallSignalHandlers).
void ArmFaultHandBack(int fd, const std::string& bytes, const struct termios& modes);
void DisarmFaultHandBack();

// Stops the whole process group, as the shell's job stops on Ctrl-Z (a
// script that runs setup stops with it); returns once continued.
void StopAsJob();

}  // namespace qor
