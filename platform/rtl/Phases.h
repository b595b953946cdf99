#pragma once
// Marks along a program's start, for bench/phases: with TZV_PHASES set in the environment each
// mark writes "phase NAME NS" (CLOCK_MONOTONIC, nanoseconds) on stderr; otherwise nothing. With
// TZV_STOP_AT=NAME the process stops itself (SIGSTOP) at the first mark of that name, so that a
// benchmark reads its memory and mappings as they are at that moment before it lets it go on.
void PhaseMark(const char* name);
