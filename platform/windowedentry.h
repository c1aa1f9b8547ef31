// The entry of a windowed program. The platform's own entry (WinMain on Windows, main
// elsewhere) splits the command line into an argument count and vector, by the C run-time's
// rules on Windows, and calls the program's windowed_main with them; its result is the exit
// status. A windowed program links the entry (pv_windowed_entry) and defines windowed_main.
#pragma once

// The program's own main, defined by the program.
int windowed_main(int argc, char** argv);

// Lets the text a windowed program writes instead of opening its window (its help, its
// version, a mistake on its command line) reach the console it was started from. On Windows
// a program of the windows subsystem has no console of its own, and what it writes goes
// nowhere unless it was redirected: standard output and standard error that lead nowhere are
// given the console of the program that started it, when there is one. Elsewhere they lead
// where they always do.
void use_parent_console_for_text();
