// The windows' fonts and sizes are drawn for the desktop's default font; a
// larger desktop font (an administrator who needs large text) scales them
// all alike, as a screen of more dots per inch would, so that no text is
// cut and the layout keeps its proportions.
#pragma once

class QRect;
class QSize;
class QWidget;

// The desktop's default font size, in points: Windows' and Qt's own.
inline constexpr double kDefaultDesktopPointSize = 9.0;

// How much larger than the default a desktop font of `pointSize` is; never
// below 1, so that a smaller desktop font leaves the windows as drawn.
double FontScaleFor(double pointSize);
// The same for the application's font now.
double DesktopFontScale();

// A size drawn at the default font, at the desktop's font.
int ScaledToDesktopFont(int pixels);
QSize ScaledToDesktopFont(QSize size);
// A window's place at the default font: the same corner, the size scaled.
QRect ScaledToDesktopFont(const QRect& outer);

// Scales a form made at the default font: every font it sets itself and,
// where no layout places them, its controls' places and sizes.
void ScaleFormToDesktopFont(QWidget& form);
