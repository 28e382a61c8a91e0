// Progress for long work: the windows painted from the start, quiet at
// first, then a dialog titled as the program whose Cancel stops the walk.
#include "long_work.h"
#include "window_test_support.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kTitle = QStringLiteral("Quorvel 使用者設定檔還原程式");

QProgressDialog* OpenProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// A window that counts the paint events and window blocks it gets.
class Watched : public QWidget {
public:
    int paints = 0;
    int blocks = 0;

protected:
    bool event(QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        blocks += e->type() == QEvent::WindowBlocked;
        return QWidget::event(e);
    }
};

class LongWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        window.show();
        QApplication::processEvents();
    }
    void TearDown() override { LongWork::SetQuietPeriod(LongWork::kQuietPeriod); }

    Watched window;
};

TEST_F(LongWorkTest, ShowsProgressOnlyAfterHalfASecondAndCancelStops)
{
    LongWork work(&window, kTitle, QStringLiteral("%1 / %2"), 900);
    auto progress = work.Progress();
    EXPECT_TRUE(progress(256));
    EXPECT_EQ(OpenProgressDialog(), nullptr);

    QTest::qWait(600);
    EXPECT_TRUE(progress(512));
    QProgressDialog* dialog = OpenProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), "512 / 900");
    EXPECT_EQ(dialog->value(), 512);

    dialog->cancel();
    EXPECT_FALSE(progress(768));
    EXPECT_TRUE(work.Cancelled());
}

TEST_F(LongWorkTest, DialogIsTitledAsTheProgramWithADialogFrameAndGroupedCounts)
{
    LongWork::SetQuietPeriod(std::chrono::milliseconds(0));
    LongWork work(&window, kTitle, QStringLiteral("%1 / %2"), 300000);
    EXPECT_TRUE(work.Report(12345));
    QProgressDialog* dialog = OpenProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), kTitle);
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->labelText(), "12,345 / 300,000");
}

TEST_F(LongWorkTest, CountsAreGroupedInThousands)
{
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {300000, "300,000"}, {1234567, "1,234,567"}};
    for (const auto& [count, shown] : cases)
        EXPECT_EQ(GroupedCount(count), shown) << count;
}

TEST_F(LongWorkTest, WindowsArePaintedAtOnceAndThroughTheQuietPeriod)
{
    int paints = window.paints;
    window.update();
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    EXPECT_GT(window.paints, paints);  // what lay under a closed dialog is gone
    paints = window.paints;
    window.update();
    QTest::qSleep(150);
    EXPECT_TRUE(work.Report(256));
    EXPECT_GT(window.paints, paints);
    EXPECT_EQ(OpenProgressDialog(), nullptr);
}

TEST_F(LongWorkTest, DialogKeepsInputFromOtherWindowsButBlocksNone)
{
    auto* button = new QPushButton("x", &window);
    button->setGeometry(0, 0, 100, 30);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    LongWork::SetQuietPeriod(std::chrono::milliseconds(0));
    {
        LongWork work(&window, kTitle, QStringLiteral("%1"));
        EXPECT_TRUE(work.Report(256));
        ASSERT_NE(OpenProgressDialog(), nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(work.Report(512));
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(window.blocks, 0);  // so its close button still reaches it
    }
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(LongWorkTest, CancelStopsTheWorkAtItsNextReport)
{
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    EXPECT_FALSE(work.Cancelled());
    work.Cancel();
    EXPECT_TRUE(work.Cancelled());
    EXPECT_FALSE(work.Report(256));
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
