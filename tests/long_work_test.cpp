// Waiting for long work on a thread of its own: the windows answer all
// along, quiet at first, then a dialog titled as the program whose Cancel
// ends the wait at once, also while the walk is blocked.
#include "long_work.h"
#include "window_test_support.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("Quorvel 使用者設定檔還原程式");

QProgressDialog* OpenProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// A window that counts the paint events, window blocks and activations it
// gets.
class Watched : public QWidget {
public:
    int paints = 0;
    int blocks = 0;
    int activations = 0;

protected:
    bool event(QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        blocks += e->type() == QEvent::WindowBlocked;
        activations += e->type() == QEvent::WindowActivate;
        return QWidget::event(e);
    }
};

// A walk that hands on `before` numbers with their count, blocks at the
// gate, then hands on `after` more.
BackgroundWalk<int>::Walk BlockingWalk(std::shared_ptr<quorvel::testing::Gate> gate, int before, int after = 0)
{
    return [gate = std::move(gate), before, after](WalkFeed<int>& feed) {
        int done = 0;
        for (; done < before; ++done) {
            feed.Add(done);
            feed.Progress(done + 1);
        }
        gate->WaitUntilOpen();
        for (; done < before + after; ++done) {
            feed.Add(done);
            feed.Progress(done + 1);
        }
        return quorvel::FileStatus();
    };
}

class LongWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        window.show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        gate->Open();
        // No walk outlives its test, so that the sanitizers see none.
        quorvel::testing::WaitForWalksToEnd(walks);
    }

    // Runs `act` with the dialog once it shows, inside the wait.
    static void OnDialog(std::function<void(QProgressDialog&)> act)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            if (QProgressDialog* dialog = OpenProgressDialog()) {
                poll->deleteLater();
                poll->stop();
                act(*dialog);
            }
        });
        poll->start(5);
    }

    Watched window;
    std::shared_ptr<quorvel::testing::Gate> gate = std::make_shared<quorvel::testing::Gate>();
    WalkThreads walks;
    std::vector<int> taken;
    BackgroundWalk<int>::Take take = [this](std::vector<int>& batch) {
        taken.insert(taken.end(), batch.begin(), batch.end());
    };
};

TEST_F(LongWorkTest, ShowsProgressOnlyAfterHalfASecondAndCancelEndsTheWaitWhileTheWalkIsBlocked)
{
    QElapsedTimer waited;
    waited.start();
    LongWork work(&window, kTitle, QStringLiteral("%1 / %2"), 900);
    BackgroundWalk<int> walk(BlockingWalk(gate, 512), take, walks);
    bool shownEarly = true;
    // On a loaded machine the look may come late: only one before the
    // half second can see the dialog too early.
    QTimer::singleShot(100, [&] { shownEarly = waited.elapsed() < 500 && OpenProgressDialog() != nullptr; });
    qint64 shownAfter = -1;
    QString label;
    int value = -1;
    OnDialog([&](QProgressDialog& dialog) {
        shownAfter = waited.elapsed();
        QTimer::singleShot(60, [&] {  // a tick of the dialog's later
            label = dialog.labelText();
            value = dialog.value();
            dialog.cancel();
        });
    });
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_FALSE(shownEarly);
    // Half a second, and a margin for a machine busy elsewhere.
    EXPECT_LT(shownAfter, 2000);
    EXPECT_GE(shownAfter, 500);
    EXPECT_EQ(label, "512 / 900");
    EXPECT_EQ(value, 512);
    EXPECT_TRUE(work.Cancelled());
    EXPECT_EQ(walks.Running(), 1);  // still blocked: nobody waited for it
    EXPECT_EQ(taken.size(), 512u);
}

TEST_F(LongWorkTest, DialogIsTitledAsTheProgramWithADialogFrameAndGroupedCounts)
{
    LongWork work(&window, kTitle, QStringLiteral("%1 / %2"), 300000);
    work.ShowAfter(std::chrono::milliseconds(0));
    // A count alone, with no results to wait for the window's turn.
    BackgroundWalk<int> walk(
        [gate = gate](WalkFeed<int>& feed) {
            feed.Progress(12345);
            gate->WaitUntilOpen();
            return quorvel::FileStatus();
        },
        take, walks);
    OnDialog([&](QProgressDialog& dialog) {
        QTimer::singleShot(60, [&] {
            EXPECT_EQ(dialog.windowTitle(), kTitle);
            EXPECT_EQ(dialog.windowType(), Qt::Dialog);
            EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_EQ(dialog.labelText(), "12,345 / 300,000");
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
    });
    EXPECT_FALSE(work.Wait(walk));
}

// A restore of no user chosen that a busy machine holds past the quiet
// period counts none of none, not a placeholder.
TEST_F(LongWorkTest, AKnownTotalOfNoneIsShownAsNone)
{
    LongWork work(&window, kTitle, QStringLiteral("%1 / %2"), 0);
    work.ShowAfter(std::chrono::milliseconds(0));
    BackgroundWalk<int> walk(BlockingWalk(gate, 0), take, walks);
    QString label;
    OnDialog([&](QProgressDialog& dialog) {
        label = dialog.labelText();
        work.Cancel();
    });
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_EQ(label, "0 / 0");
}

// Escape and the dialog's close button cancel at once, as its Cancel
// does, before the dialog's next look at itself; the walk blocked all
// along. Escape reaches the dialog as its shortcut, or, where that does not
// catch it, as a key the dialog takes itself: it then rejects.
TEST_F(LongWorkTest, EscapeAndTheCloseButtonCancelAtOnce)
{
    const std::pair<const char*, std::function<void(QProgressDialog&)>> ways[] = {
        {"Escape",
         [](QProgressDialog& dialog) {
             EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
             QTest::keyClick(&dialog, Qt::Key_Escape);
         }},
        {"Escape the dialog takes itself", [](QProgressDialog& dialog) { dialog.reject(); }},
        {"close button", [](QProgressDialog& dialog) { dialog.close(); }},
    };
    for (const auto& [name, cancel] : ways) {
        LongWork work(&window, kTitle, QStringLiteral("%1"));
        work.ShowAfter(std::chrono::milliseconds(0));
        BackgroundWalk<int> walk(BlockingWalk(gate, 0), take, walks);
        bool atOnce = false;
        OnDialog([&, cancel = cancel](QProgressDialog& dialog) {
            cancel(dialog);
            atOnce = work.Cancelled();
            work.Cancel();  // the wait ends whatever the way did
        });
        EXPECT_FALSE(work.Wait(walk)) << name;
        EXPECT_TRUE(atOnce) << name;
        EXPECT_TRUE(walk.Cancelled()) << name;
    }
}

// Another window of the program activated while the dialog shows, as a
// click on its title bar does: the dialog comes back in front, as a modal
// one would.
TEST_F(LongWorkTest, TheDialogComesBackInFrontWhenAnotherWindowIsActivated)
{
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    work.ShowAfter(std::chrono::milliseconds(0));
    BackgroundWalk<int> walk(BlockingWalk(gate, 0), take, walks);
    bool backInFront = false;
    QTimer look;
    OnDialog([&](QProgressDialog& dialog) {
        const int activations = window.activations;
        window.activateWindow();
        QElapsedTimer waited;
        waited.start();
        // Until the dialog is active again after the window was, or, on a
        // machine busy elsewhere, long enough to say it never will be.
        QObject::connect(&look, &QTimer::timeout, [&, activations, waited] {
            backInFront = window.activations > activations && QApplication::activeWindow() == &dialog;
            if (backInFront || waited.elapsed() > 5000) {
                look.stop();
                dialog.cancel();
            }
        });
        look.start(5);
    });
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_TRUE(backInFront);
}

TEST_F(LongWorkTest, CountsAreGroupedInThousands)
{
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {300000, "300,000"}, {1234567, "1,234,567"}};
    for (const auto& [count, shown] : cases)
        EXPECT_EQ(GroupedCount(count), shown) << count;
}

// The paint asked for during the wait comes whenever the loaded machine
// lets it: the test waits for it rather than for a time.
TEST_F(LongWorkTest, WindowsArePaintedWhileTheWalkIsBlocked)
{
    constexpr qint64 kPaintTimeoutMs = 30'000;
    QElapsedTimer waited;
    waited.start();
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    BackgroundWalk<int> walk(BlockingWalk(gate, 0), take, walks);
    int paints = -1;
    bool shownEarly = false;
    QTimer::singleShot(50, [&] {
        paints = window.paints;
        window.update();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool painted = paints >= 0 && window.paints > paints;
        if (!painted && waited.elapsed() < kPaintTimeoutMs)
            return;
        // Only a look within the quiet period can see the dialog too early.
        shownEarly = waited.elapsed() < LongWork::kQuietPeriod.count() && OpenProgressDialog() != nullptr;
        work.Cancel();
    });
    poll.start(5);
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_GT(window.paints, paints);
    EXPECT_FALSE(shownEarly);
}

TEST_F(LongWorkTest, DialogKeepsInputFromOtherWindowsButBlocksNone)
{
    auto* button = new QPushButton("x", &window);
    button->setGeometry(0, 0, 100, 30);
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    {
        LongWork work(&window, kTitle, QStringLiteral("%1"));
        work.ShowAfter(std::chrono::milliseconds(0));
        BackgroundWalk<int> walk(BlockingWalk(gate, 256), take, walks);
        OnDialog([&](QProgressDialog& dialog) {
            QTest::mouseClick(button, Qt::LeftButton);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
            EXPECT_EQ(clicks.count(), 0);
            EXPECT_EQ(window.blocks, 0);  // so its close button still reaches it
            dialog.cancel();
        });
        EXPECT_FALSE(work.Wait(walk));
    }
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(LongWorkTest, EverythingTheWalkHandsOnArrivesInOrderAndItsEndEndsTheWait)
{
    gate->Open();
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    BackgroundWalk<int> walk(BlockingWalk(gate, 20000, 20000), take, walks);
    EXPECT_TRUE(work.Wait(walk));
    EXPECT_TRUE(walk.Ended());
    ASSERT_EQ(taken.size(), 40000u);
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(taken[static_cast<std::size_t>(i)], i);
}

// A window slower than the walk: the walk waits while 2,048 results wait
// for the window, and the window takes at most 1,024 at a time, so that
// what is held stays bounded and the window answers between batches.
TEST_F(LongWorkTest, WhatWaitsForTheWindowStaysBoundedAndComesInBatches)
{
    constexpr int kCount = 20000;
    std::atomic<int> added {0}, takenSoFar {0};
    int mostHeld = 0;
    std::size_t largestBatch = 0;
    BackgroundWalk<int> walk(
        [&](WalkFeed<int>& feed) {
            for (int i = 0; i < kCount; ++i) {
                feed.Add(i);
                mostHeld = std::max(mostHeld, ++added - takenSoFar);
                feed.Progress(static_cast<std::size_t>(i) + 1);
            }
            return quorvel::FileStatus();
        },
        [&](std::vector<int>& batch) {
            largestBatch = std::max(largestBatch, batch.size());
            takenSoFar += static_cast<int>(batch.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        walks);
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    EXPECT_TRUE(work.Wait(walk));
    EXPECT_EQ(takenSoFar, kCount);
    EXPECT_LE(largestBatch, 1024u);
    // Waiting for the window, taken over by it, and the one being added.
    EXPECT_LE(mostHeld, 2048 + 2048 + 1024 + 1);
}

TEST_F(LongWorkTest, ACancelKeepsWhatArrivedAndDropsWhatComesAfter)
{
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    BackgroundWalk<int> walk(BlockingWalk(gate, 100, 100), take, walks);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (taken.size() == 100)
            work.Cancel();
    });
    poll.start(1);
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_EQ(walk.Done(), 100u);
    gate->Open();
    quorvel::testing::WaitForWalksToEnd(walks);
    QApplication::processEvents();
    EXPECT_EQ(taken.size(), 100u);
}

TEST_F(LongWorkTest, AnExceptionOfTheWalkReachesTheWaitingSide)
{
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    BackgroundWalk<int> walk([](WalkFeed<int>&) -> quorvel::FileStatus { throw std::runtime_error("disk"); }, take,
                             walks);
    EXPECT_TRUE(work.Wait(walk));
    EXPECT_THROW(walk.RethrowException(), std::runtime_error);
}

TEST_F(LongWorkTest, ACancelBeforeTheWaitEndsItAtOnce)
{
    LongWork work(&window, kTitle, QStringLiteral("%1"));
    BackgroundWalk<int> walk(BlockingWalk(gate, 0), take, walks);
    work.Cancel();
    EXPECT_FALSE(work.Wait(walk));
    EXPECT_TRUE(walk.Cancelled());
}

// A walk is counted where its owner said, from its start until its thread
// returns, its object gone or not: another owner's walk blocked on a share
// is none of this one's.
TEST_F(LongWorkTest, AWalkIsCountedByItsOwnerUntilItsThreadReturns)
{
    WalkThreads others;
    auto othersGate = std::make_shared<quorvel::testing::Gate>();
    BackgroundWalk<int> blockedElsewhere(BlockingWalk(othersGate, 0), [](std::vector<int>&) {}, others);
    {
        LongWork work(&window, kTitle, QStringLiteral("%1"));
        BackgroundWalk<int> walk(BlockingWalk(gate, 3), take, walks);
        EXPECT_EQ(walks.Running(), 1);
        work.Cancel();
        EXPECT_FALSE(work.Wait(walk));
    }
    EXPECT_EQ(walks.Running(), 1);  // let go, still blocked
    gate->Open();
    quorvel::testing::WaitForWalksToEnd(walks);
    EXPECT_EQ(others.Running(), 1);
    othersGate->Open();
    quorvel::testing::WaitForWalksToEnd(others);
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
