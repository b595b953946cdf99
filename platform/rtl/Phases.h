#pragma once
// Marks along a program's start, for bench/phases: with TZV_PHASES set in the environment each
// mark writes "phase NAME NS" (CLOCK_MONOTONIC, nanoseconds) on stderr; otherwise nothing.
void PhaseMark(const char* name);
