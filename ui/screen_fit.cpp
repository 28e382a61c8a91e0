#include "screen_fit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The frame a window manager puts around a window, until the real one is
// known once the window is shown: the designed outer size less the client
// area (8 by 27 pixels).
constexpr QMargins kTypicalFrame(4, 23, 4, 4);

QMargins FrameOf(const QWidget& window)
{
    if (!window.windowHandle())
        return kTypicalFrame;
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

int Clamped(int start, int length, int areaStart, int areaLength)
{
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

void PlaceInsideScreen(QWidget& window, const QRect& outer)
{
    const QRect area = window.screen()->availableGeometry();
    const QSize size = outer.size().boundedTo(area.size());
    const QMargins frame = FrameOf(window);
    window.resize(size.shrunkBy(frame));
    // A window's position is that of its frame.
    window.move(Clamped(outer.x(), size.width(), area.x(), area.width()),
                Clamped(outer.y(), size.height(), area.y(), area.height()));
}

void KeepInsideScreen(QWidget& window)
{
    if (window.windowHandle())
        PlaceInsideScreen(window, window.frameGeometry());
}
