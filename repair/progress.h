// The console's progress display: a note after the current line of a terminal.
#pragma once

// Shows the progress of long work on standard error while standard error is a terminal: the
// text after the end of the current line, rewritten in place and erased when the work is done,
// so that the lines of the run stay as they are. Elsewhere nothing is shown.
void show_progress_on_terminal();
