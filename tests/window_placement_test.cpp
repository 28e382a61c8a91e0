// Where the windows open, on a 1280 by 800 screen at 96 pixels per inch and,
// as CTest runs the tests again, scaled by 1.5 (853 by 533) and 2 (640 by
// 400).
#include "Unit1.h"
#include "Unit2.h"
#include "window_test_support.h"

#include <QScreen>

#include <string_view>

namespace {

using quorvel::testing::ScriptedDialogs;

struct Designed {
    const char* name;
    QRect outer;        // the frame's place and size at 96 pixels per inch
    QSize clientSize;   // the window's own area within that frame
};

class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.show();
        users.ShowInFront();
        QApplication::processEvents();
    }

    ScriptedDialogs dialogs;
    TForm1 main{dialogs};
    TForm2 users;
    std::pair<QWidget*, Designed> windows[2] = {
        {&main, {"main", QRect(192, 107, 343, 402), QSize(335, 375)}},
        {&users, {"Users config", QRect(192, 107, 696, 480), QSize(688, 453)}},
    };
};

TEST_F(WindowPlacement, EachWindowIsWholeInsideTheScreensAvailableArea)
{
    for (const auto& [window, designed] : windows) {
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << designed.name << " " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    }
}

TEST_F(WindowPlacement, EachWindowKeepsItsPlaceAndSizeWhereTheyFit)
{
    for (const auto& [window, designed] : windows) {
        const QRect area = window->screen()->availableGeometry();
        if (!area.contains(designed.outer))
            continue;
        EXPECT_EQ(window->pos(), designed.outer.topLeft()) << designed.name;
        EXPECT_EQ(window->size(), designed.clientSize) << designed.name;
    }
}

TEST_F(WindowPlacement, UsersConfigComesBackInsideWhenShownAgain)
{
    users.move(-2000, -2000);
    users.close();
    users.ShowInFront();
    QApplication::processEvents();
    EXPECT_TRUE(users.screen()->availableGeometry().contains(users.frameGeometry()));
}

}  // namespace

// --scale-factor=F scales the screen by F, as QT_SCALE_FACTOR does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUORVEL_TEST_DATA "/screens/1280x800.json");
    const std::string_view scaleOption = "--scale-factor=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.substr(0, scaleOption.size()) == scaleOption)
            qputenv("QT_SCALE_FACTOR", QByteArray(argv[i] + scaleOption.size()));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
