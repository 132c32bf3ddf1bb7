/*
 * The single instance that signal handlers set and the program polls.
 */
#include "screen/signal_notes.h"

namespace qor {
SignalNotes g_signals;
}
