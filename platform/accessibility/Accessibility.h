#pragma once
// The program's presence on the accessibility bus, for screen readers and other assistive
// technology.

namespace accessibility {

// From the first time the loop is idle (the first frame is on the screen by then) the
// program watches org.a11y.Status on the session bus and is on the accessibility bus while
// IsEnabled or ScreenReaderEnabled says something listens, for as long as it runs. Without a
// session bus, or with nobody listening, it costs nothing more; nothing ever waits for a bus.
void StartAfterFirstFrame();

}  // namespace accessibility
