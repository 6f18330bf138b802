// The crash handler of a program that runs without a launcher: a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, and an exception nobody caught, which ends in SIGABRT) is logged and, once the program has run
// 5 s and its previous starts ended cleanly, a new copy is started that waits for this one to end.
//
// Everything the handler needs is made beforehand, so that the handler itself only formats numbers, sends
// one datagram and starts the prepared program: no allocation, no lock, no library that might be what broke.
#pragma once

class CMurvexExApp;

// The crash entries go to the system log's socket, or to the datagram socket this variable names.
constexpr const char* kCrashLogSocketVariable = "MX_CRASH_LOG_SOCKET";

// Clears g_bNoCrashRestart and installs the handlers.
void InstallCrashHandler(CMurvexExApp& app);
// Makes the copy's arguments and the entry's source again, after start-up changed the command line or learnt
// the registry base key.
void RefreshCrashRestart(CMurvexExApp& app);
