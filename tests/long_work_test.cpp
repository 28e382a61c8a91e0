// Progress for long work: quiet at first, then a dialog whose Cancel stops
// the walk.
#include "long_work.h"
#include "window_test_support.h"

#include <QProgressDialog>
#include <QTest>

namespace {

QProgressDialog* OpenProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(LongWork, ShowsProgressOnlyAfterHalfASecondAndCancelStops)
{
    QWidget window;
    window.show();
    LongWork work(&window, QStringLiteral("%1 / %2"), 1000);
    auto progress = work.Progress();
    EXPECT_TRUE(progress(256));
    EXPECT_EQ(OpenProgressDialog(), nullptr);

    QTest::qWait(600);
    EXPECT_TRUE(progress(512));
    QProgressDialog* dialog = OpenProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->labelText(), "512 / 1000");
    EXPECT_EQ(dialog->value(), 512);

    dialog->cancel();
    EXPECT_FALSE(progress(768));
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
