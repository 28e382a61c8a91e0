// Windows designed for a screen of 96 pixels per inch, kept whole on smaller
// or scaled screens.
#pragma once

class QRect;
class QWidget;

// Places the window so that its frame covers `outer`, or as much of it as the
// available area of its screen holds: moved in, and shrunk where moving is
// not enough.
void PlaceInsideScreen(QWidget& window, const QRect& outer);

// The same for where the window is now, once it has been shown.
void KeepInsideScreen(QWidget& window);
