#include "desktop_font.h"

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

double FontScaleFor(double pointSize)
{
    return std::max(1.0, pointSize / kDefaultDesktopPointSize);
}

double DesktopFontScale()
{
    // The size the desktop asks for: the font matched (QFontInfo) can tell
    // another, as under Windows without a display. A desktop font given in
    // pixels has none, and leaves the windows as drawn.
    return FontScaleFor(QApplication::font().pointSizeF());
}

int ScaledToDesktopFont(int pixels)
{
    return static_cast<int>(std::lround(pixels * DesktopFontScale()));
}

QSize ScaledToDesktopFont(QSize size)
{
    return {ScaledToDesktopFont(size.width()), ScaledToDesktopFont(size.height())};
}

QRect ScaledToDesktopFont(const QRect& outer)
{
    return {outer.topLeft(), ScaledToDesktopFont(outer.size())};
}

void ScaleFormToDesktopFont(QWidget& form)
{
    const double scale = DesktopFontScale();
    if (scale == 1.0)
        return;
    QList<QWidget*> widgets = form.findChildren<QWidget*>();
    widgets.prepend(&form);
    // The others take theirs from the form.
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont))
            continue;
        QFont font = widget->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        widget->setFont(font);
    }
    if (form.layout())
        return;
    for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect place = control->geometry();
        control->setGeometry(ScaledToDesktopFont(place.x()), ScaledToDesktopFont(place.y()),
                             ScaledToDesktopFont(place.width()), ScaledToDesktopFont(place.height()));
    }
}
