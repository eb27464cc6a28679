#pragma once

class QQuickWindow;

namespace lirano {

// With LIRANO_REPORT_FRAMES=1 in the environment, prints to standard error when the window
// first swapped a frame ("LIRANO_FRAME first <ns>") and when it first swapped one with the main
// tabs in it ("LIRANO_FRAME tabs <ns>"), on CLOCK_MONOTONIC, for the desktop benchmark. Off
// otherwise: nothing is connected.
void reportFrames(QQuickWindow *window);

} // namespace lirano
