// How often a widget is painted while this lives: each paint of Users
// config lays out the lines in view anew. Shared by the window tests and
// the window benchmark.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& widget) : widget_(&widget) { widget.installEventFilter(this); }
    ~PaintCount() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    int Paints() const { return paints_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints_ += event->type() == QEvent::Paint;
        return false;
    }

private:
    QPointer<QWidget> widget_;
    int paints_ = 0;
};
