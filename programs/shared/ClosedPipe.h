#pragma once
// A menu whose stderr is a pipe nobody reads any more (a session log that went away) must keep
// running: its lines are lost, the menu is not.

// Makes a write to a closed pipe fail with EPIPE instead of ending the program. Programs the
// menu starts get the default behaviour back.
void SurviveClosedPipes();
