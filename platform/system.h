// Facts of the machine and of this process's terminal: the physical memory, and whether a
// standard handle leads to a terminal, how wide it is and what it acts on.
#pragma once

#include <cstdint>

// The machine's memory, for budgets that grow with it.

// The bytes of physical memory the system has; 0 when it cannot tell.
uint64_t physical_memory();

// Terminals: whether a handle leads to one, how wide its lines are, where its cursor is, and
// whether it acts on escape sequences.

// The handles of standard output and standard error.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// True when the handle is a terminal that a person watches.
bool is_terminal(int fd);

// The columns of a line of the terminal the handle leads to (on Windows the console's screen
// buffer, whose width is where its lines wrap); 0 when it is no terminal or does not say.
int terminal_columns(int fd);

// The column of the terminal's cursor, from 0, where the system tells it without asking the
// terminal itself (a Windows console); -1 elsewhere (a Linux terminal).
int terminal_cursor_column(int fd);

// Makes the terminal act on the escape sequences that save and restore the cursor (ESC 7,
// ESC 8) and erase the rest of a line (ESC [ K) instead of showing them; true when it does.
// A Linux terminal does. A Windows console does once its virtual-terminal processing is on,
// which older consoles refuse, and which a console may also take and still show the bytes:
// the setting is tried first on a screen buffer of the console's that is never shown, and
// turned on for the handle only where ESC 7 ESC 8 written there left the cursor where it was.
// A mode that was changed is given back when the process ends. False when the handle is no
// terminal.
bool terminal_escapes(int fd);
