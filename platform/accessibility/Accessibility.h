#pragma once
// The program's presence on the accessibility bus, for screen readers and other assistive
// technology.

namespace accessibility {

// Once the main form has presented its first frame, the program watches org.a11y.Status on
// the session bus and is on the accessibility bus while IsEnabled or ScreenReaderEnabled says
// something listens, for as long as it runs. Without a session bus nothing is loaded; with
// nobody listening it costs that one quiet connection; nothing ever waits for a bus.
void StartAfterFirstFrame();

}  // namespace accessibility
