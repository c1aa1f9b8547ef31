// The entry of a windowed program. The platform's own entry (WinMain on Windows, main
// elsewhere) splits the command line into an argument count and vector, by the C run-time's
// rules on Windows, and calls the program's windowed_main with them; its result is the exit
// status. A windowed program links the entry (pv_windowed_entry) and defines windowed_main.
#pragma once

// The program's own main, defined by the program.
int windowed_main(int argc, char** argv);
