#include "accessible_windows.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDialog>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// A progress bar whose range is 0 to 0 shows work of unknown size: busy,
// at its start rather than at the "no value yet" of -1.
class ProgressBarDescription : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarDescription(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = Busy();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return Bar()->text();  // none while busy
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override
    {
        return std::clamp(Bar()->value(), Bar()->minimum(), Bar()->maximum());
    }
    void setCurrentValue(const QVariant&) override {}  // the work sets it, never the user
    QVariant maximumValue() const override { return Bar()->maximum(); }
    QVariant minimumValue() const override { return Bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }
    bool Busy() const { return Bar()->minimum() == Bar()->maximum(); }
};

// One name of a list in which nothing can be chosen: there to be read, never
// selectable, and disabled where the list greys it.
class ListedName : public QAccessibleInterface {
public:
    ListedName(QListView* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->model()->rowCount(list_->rootIndex()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    int row() const { return row_; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? Index().data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        return list_->visualRect(Index()).translated(list_->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.disabled = !(Index().flags() & Qt::ItemIsEnabled);
        state.invisible = !list_->viewport()->rect().intersects(list_->visualRect(Index()));
        return state;
    }

private:
    QModelIndex Index() const { return list_->model()->index(row_, 0, list_->rootIndex()); }

    QPointer<QListView> list_;
    int row_;
};

// A list in which nothing can be chosen: Qt tells its items as enabled,
// there to choose.
class NamesToReadDescription : public QAccessibleWidget {
public:
    explicit NamesToReadDescription(QListView* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~NamesToReadDescription() override
    {
        for (QAccessible::Id id : std::as_const(names_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return List()->model()->rowCount(List()->rootIndex()); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (auto known = names_.constFind(index); known != names_.cend())
            return QAccessible::accessibleInterface(*known);
        auto* name = new ListedName(List(), index);
        names_.insert(index, QAccessible::registerAccessibleInterface(name));
        return name;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->parent() == this && child->role() == QAccessible::ListItem
                   ? static_cast<const ListedName*>(child)->row()
                   : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = List()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = List()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    QListView* List() const { return static_cast<QListView*>(widget()); }

    // Made when first asked for; a row's item tells whatever name is in
    // that row, also after the list has changed.
    mutable QHash<int, QAccessible::Id> names_;
};

// A button's text as read: without the & that marks its access key.
QString WithoutAccessKeyMark(const QString& text)
{
    QString read;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i == text.size())
            break;
        read += text[i];
    }
    return read;
}

// A push button in a window that is no dialog. Enter presses it only while
// it has the focus; Qt tells it then as the window's default button, the
// one Enter presses wherever the focus is, and tells no change when the
// focus leaves, so that a screen reader keeps it as the default. Such a
// window has none: the button is told as one to press, focused or not.
class ButtonOutsideDialog : public QAccessibleWidget {
public:
    explicit ButtonOutsideDialog(QPushButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutAccessKeyMark(Button()->text());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction())
            QAccessibleWidget::doAction(action);
        else if (widget()->isEnabled())
            Button()->animateClick();
    }

private:
    QPushButton* Button() const { return static_cast<QPushButton*>(widget()); }
};

constexpr char kNamesToRead[] = "quorvelNamesToRead";

// Asked for each class of an object from the most derived one up, ahead of
// Qt's own descriptions.
QAccessibleInterface* Describe(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("TForm1") || className == QLatin1String("TForm2"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (auto* list = qobject_cast<QListView*>(widget);
        list && className == QLatin1String("QListView") && list->property(kNamesToRead).toBool())
        return new NamesToReadDescription(list);
    if (auto* button = qobject_cast<QPushButton*>(widget); button && className == QLatin1String("QPushButton") &&
                                                          !button->menu() && !button->isCheckable() &&
                                                          !qobject_cast<QDialog*>(button->window()))
        return new ButtonOutsideDialog(button);
    if (className == QLatin1String("QProgressBar"))
        return new ProgressBarDescription(static_cast<QProgressBar*>(widget));
    return nullptr;
}

}  // namespace

void InstallAccessibleDescriptions()
{
    static const bool installed = [] {
        QAccessible::installFactory(Describe);
        return true;
    }();
    (void)installed;
}

void DescribeAsNamesToRead(QListView& list)
{
    list.setProperty(kNamesToRead, true);
    // A description made before is Qt's own: it goes, and the next question makes ours.
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(&list);
    if (told && !dynamic_cast<NamesToReadDescription*>(told))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(told));
}
