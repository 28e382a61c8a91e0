// The windows drawn for the desktop's default font, scaled with a larger
// one as on a screen of more dots per inch: every text grows, and none is
// cut by the control that shows it.
#include "desktop_font.h"
#include "directory_chooser.h"
#include "temp_tree.h"
#include "window_test_support.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using quorvel::testing::Forms;

TEST(DesktopFontScale, FollowsTheDesktopFontAboveTheDefaultOnly)
{
    const std::pair<double, double> cases[] = {
        {9.0, 1.0},       // the default: the windows as drawn
        {7.0, 1.0},       // smaller: still as drawn, never smaller texts
        {13.5, 1.5},
        {16.0, 16.0 / 9.0},
        {27.0, 3.0},
    };
    for (const auto& [pointSize, scale] : cases)
        EXPECT_DOUBLE_EQ(FontScaleFor(pointSize), scale) << pointSize;
}

// The desktop's font for one test. Windows gives lists a font of their
// own too, that of the icons' titles, which a larger text for messages
// leaves as it was.
class DesktopFontOf {
public:
    explicit DesktopFontOf(double pointSize) : before_(QApplication::font())
    {
        QFont font = before_;
        font.setPointSizeF(pointSize);
        QApplication::setFont(font);
        QFont lists = before_;
        lists.setPointSizeF(kDefaultDesktopPointSize);
        QApplication::setFont(lists, "QAbstractItemView");
    }
    ~DesktopFontOf() { QApplication::setFont(before_); }
    DesktopFontOf(const DesktopFontOf&) = delete;
    DesktopFontOf& operator=(const DesktopFontOf&) = delete;

private:
    QFont before_;
};

// How tall each text of the two windows is drawn, whether its control
// shows it whole, and the windows' sizes.
struct Texts {
    std::map<std::string, int> heights;
    std::vector<std::string> cut;
    QSize mainWindow;
    QSize usersConfig;
    QSize chooser;
};

void Measure(Texts& texts, const std::string& what, const QWidget& control, QSize needed, QSize room)
{
    texts.heights[what] = QFontMetrics(control.font()).height();
    if (needed.width() > room.width() || needed.height() > room.height())
        texts.cut.push_back(what + " needs " + std::to_string(needed.width()) + "x" +
                            std::to_string(needed.height()) + " in " + std::to_string(room.width()) + "x" +
                            std::to_string(room.height()));
}

// How many of a control's pixels are drawn in its text's colour, dark on
// the light face of a label or a button; a button's frame is left out.
int InkPixels(QWidget& control)
{
    const QImage image = control.grab().toImage();
    const int frame = qobject_cast<QPushButton*>(&control) ? 3 : 0;
    int ink = 0;
    for (int y = frame; y < image.height() - frame; ++y)
        for (int x = frame; x < image.width() - frame; ++x)
            ink += qGray(image.pixel(x, y)) < 64;
    return ink;
}

// Whether a label or button draws its text whole: as much of it as when
// it has its own size again on every side. The line a font asks for is no
// measure: a Chinese font's leaves room above and below its glyphs.
bool ShowsItsTextWhole(QWidget& control)
{
    const QSize size = control.size();
    const int drawn = InkPixels(control);
    control.resize(size * 3);
    const int roomy = InkPixels(control);
    control.resize(size);
    // A glyph placed at another fraction of a pixel may cover a pixel more.
    return roomy > 0 && drawn * 100 >= roomy * 99;
}

Texts MeasuredAt(double pointSize)
{
    DesktopFontOf desktop(pointSize);
    quorvel::testing::TempTree tree;
    tree.MakeDir("Inboxes/wang.xiaoming");
    Forms forms;
    forms.main.show();
    forms.users.show();
    forms.dialogs.answers.push_back(QString::fromStdString(tree.Path("Inboxes")));
    QTest::mouseClick(forms.main.Button1, Qt::LeftButton);
    quorvel::testing::WaitForWalksToEnd(forms.main.Walks());

    Texts texts;
    for (QWidget* control : std::initializer_list<QWidget*>{forms.main.Label1, forms.main.Button1,
                                                           forms.main.Button3, forms.main.Button4}) {
        texts.heights[control->objectName().toStdString()] = QFontMetrics(control->font()).height();
        if (!ShowsItsTextWhole(*control))
            texts.cut.push_back(control->objectName().toStdString() + " cuts its text");
    }
    // A row of the user list holds a name in the list's font.
    QListView& list = *forms.main.ListBox1;
    const QModelIndex row = list.model()->index(0, 0);
    const QFontMetrics listFont(list.font());
    Measure(texts, "ListBox1", list, {listFont.horizontalAdvance(row.data().toString()), listFont.height()},
            list.visualRect(row).size());
    QPlainTextEdit& memo = *forms.users.Memo1;
    Measure(texts, "Memo1", memo, {0, QFontMetrics(memo.font()).height()}, memo.viewport()->size());
    // The windows' own controls lie within them.
    for (QWidget* control : forms.main.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!forms.main.rect().contains(control->geometry()))
            texts.cut.push_back(control->objectName().toStdString() + " outside the main window");
    texts.mainWindow = forms.main.frameGeometry().size();
    texts.usersConfig = forms.users.frameGeometry().size();
    WalkThreads chooserWalks;
    texts.chooser =
        DirectoryChooser(QDir::currentPath(), nullptr, ListDirectory,
                         quorvel::testing::OneVolumeOf(QDir::currentPath().toStdString()), chooserWalks)
            .size();
    // No walk outlives its test (the chooser's drives), so that the sanitizers see none.
    quorvel::testing::WaitForWalksToEnd(chooserWalks);
    return texts;
}

TEST(DesktopFontScale, LargeDesktopFontScalesEveryTextAndTheLayoutWithNothingCut)
{
    const Texts atDefault = MeasuredAt(kDefaultDesktopPointSize);
    const Texts large = MeasuredAt(16);
    for (const Texts* texts : {&atDefault, &large})
        for (const std::string& cut : texts->cut)
            ADD_FAILURE() << cut;
    for (const auto& [what, height] : atDefault.heights)
        EXPECT_GE(large.heights.at(what), 1.5 * height) << what << ": " << height << " then " << large.heights.at(what);
    for (const auto& [what, before, after] : {std::tuple{"main window", atDefault.mainWindow, large.mainWindow},
                                              std::tuple{"Users config", atDefault.usersConfig, large.usersConfig},
                                              std::tuple{"chooser", atDefault.chooser, large.chooser}}) {
        EXPECT_GE(after.width(), 1.5 * before.width()) << what;
        EXPECT_GE(after.height(), 1.5 * before.height()) << what;
    }
}

}  // namespace

// A screen that holds the windows at twice their size.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVEL_TEST_DATA "/screens/1920x1200.json");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
