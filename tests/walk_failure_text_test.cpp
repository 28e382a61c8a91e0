// What the windows say of what could not be read: every reason in the
// windows' language, never the C runtime's English.
#include "walk_failure_text.h"

#include "backup_gathering.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using quorvel::FileStatus;
using Failure = FileStatus::Failure;

bool HasLatinLetter(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

TEST(WalkFailureText, SaysEachReasonInOurWords)
{
    struct Case {
        FileStatus status;
        const char16_t* reason;
    };
    for (const Case& c : {Case{{Failure::CannotOpen, EACCES}, u"權限不足"},
                          Case{{Failure::CannotOpen, EINVAL}, u"名稱或參數無效"},
                          Case{{Failure::CutShort, EIO}, u"讀取中斷（輸入/輸出錯誤）"},
                          Case{{Failure::AttributesUnreadable, ENODATA}, u"無法讀取屬性（沒有資料）"},
                          Case{{Failure::NotRegularFile, 0}, u"不是一般檔案"},
                          Case{{Failure::CannotOpen, 9999}, u"系統錯誤 9999"}})
        EXPECT_EQ(ReasonText(c.status), QString::fromUtf16(c.reason)) << c.status.error;
}

TEST(WalkFailureText, NoErrorValueFallsBackToTheRuntimesEnglish)
{
    for (int error = 1; error < 200; ++error) {
        QString reason = ReasonText({Failure::CannotOpen, error});
        EXPECT_FALSE(reason.isEmpty() || HasLatinLetter(reason)) << error << ": " << reason.toStdString();
    }
}

#ifdef _WIN32

// Windows gives its own texts in the user's language: Traditional Chinese
// where these tests run (zh_TW under Wine).
class SystemErrorText : public testing::Test {
protected:
    void SetUp() override
    {
        if (PRIMARYLANGID(::GetUserDefaultUILanguage()) != LANG_CHINESE)
            GTEST_SKIP() << "the user's language is not Chinese";
    }
};

TEST_F(SystemErrorText, OtherWindowsErrorsAreSaidAsTheSystemSaysThem)
{
    // A bad name, a share gone, a locked file, a network lost midway, a
    // corrupt disk: each has only the nearest errno value.
    QSet<QString> reasons;
    for (unsigned long code : {ERROR_INVALID_NAME, ERROR_NETNAME_DELETED, ERROR_SHARING_VIOLATION,
                               ERROR_UNEXP_NET_ERR, ERROR_FILE_CORRUPT}) {
        QString reason = ReasonText({Failure::CannotOpen, EIO, code});
        EXPECT_FALSE(reason.isEmpty() || HasLatinLetter(reason) || reason.endsWith(QChar(u'。'))
                     || reason.contains(QLatin1Char('\n')))
            << code << ": " << reason.toStdString();
        reasons.insert(reason);
    }
    EXPECT_EQ(reasons.size(), 5) << "each error its own text";
}

TEST_F(SystemErrorText, UnopenableNameIsToldInChinese)
{
    quorvel::testing::TempTree tree;
    FileStatus status;
    quorvel::ReadBackupSetting(tree.Path("q?mark\\userinfo.txt"), status);
    ASSERT_EQ(status.failure, Failure::CannotOpen);
    EXPECT_EQ(status.systemError, static_cast<unsigned long>(ERROR_INVALID_NAME));  // told as Windows says it
    QString reason = ReasonText(status);
    EXPECT_FALSE(reason.isEmpty() || HasLatinLetter(reason)) << reason.toStdString();
}

#endif

}  // namespace
