/*
 * Turns the statuses and failure lists of a scan or restore into Traditional Chinese text for the
 * user. ReasonText picks a phrase by the kind of failure and, where an error code explains more,
 * takes its words from ErrorText. The message functions set that phrase, or the lines
 * NamedFailures builds from several failures, into full sentences. Reasons therefore carry no
 * closing full stop of their own.
 */
#include "walk_failure_text.h"

#include "display_text.h"
#include "long_work.h"

#include <QStringList>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr quorvel::Backslash kBackslash =
    quorvel::kPathSeparator == '\\' ? quorvel::Backslash::AsIs : quorvel::Backslash::Escaped;

// The reasons a scan or a read meets, in the windows' own words: the C
// runtime's texts are English whatever the user's language.
struct ErrorWords {
    int error;
    const char16_t* text;
};
// Searched from the top, so the first match wins. Two names may share one number, as ENOTSUP and
// EOPNOTSUPP do on Linux; a table allows that, where a switch would not compile.
constexpr ErrorWords kErrorWords[] = {
    {EACCES, u"權限不足"},
    {EPERM, u"權限不足"},
    {ENOENT, u"找不到檔案或目錄"},
    {ENOTDIR, u"不是目錄"},
    {EISDIR, u"是目錄而非檔案"},
    {EIO, u"輸入/輸出錯誤"},
    {EMFILE, u"開啟的檔案過多"},
    {ENFILE, u"開啟的檔案過多"},
    {ENOMEM, u"記憶體不足"},
    {ENAMETOOLONG, u"路徑過長"},
    {EINVAL, u"名稱或參數無效"},
    {ELOOP, u"符號連結的層數過多"},
    {EBUSY, u"裝置或資源忙碌中"},
    {EAGAIN, u"資源暫時無法使用"},
    {EINTR, u"呼叫被中斷"},
    {ENXIO, u"找不到裝置或位址"},
    {ENODEV, u"找不到裝置"},
    {EOVERFLOW, u"數值超出範圍"},
    {EFBIG, u"檔案過大"},
    {EBADF, u"檔案描述元無效"},
    {EILSEQ, u"名稱的位元組無效"},
    {ENOTSUP, u"不支援此操作"},
    {EOPNOTSUPP, u"不支援此操作"},
    {ENODATA, u"沒有資料"},
    {ETIMEDOUT, u"連線逾時"},
    {ECONNRESET, u"連線被重設"},
    {ECONNABORTED, u"連線被中止"},
    {ECONNREFUSED, u"連線被拒絕"},
    {ENOTCONN, u"尚未連線"},
    {EHOSTUNREACH, u"無法連線到伺服器"},
    {ENETDOWN, u"無法連線到伺服器"},
    {ENETUNREACH, u"無法連線到伺服器"},
#ifdef EHOSTDOWN
    {EHOSTDOWN, u"無法連線到伺服器"},
#endif
#ifdef ESTALE
    {ESTALE, u"網路檔案的控制代碼已失效"},
#endif
#ifdef EUCLEAN
    {EUCLEAN, u"檔案系統結構需要修復"},
#endif
};

#ifdef Q_OS_WIN
// The system's own text for a Windows error, in the user's language as
// Windows gives it; empty when it has none.
QString SystemErrorText(unsigned long code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in `text`, hence the cast
    // and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders. On failure the length is 0 and `text` stays null, which gives an empty
    // message.
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // One line, as the phrase stands in a line of ours.
    QString message = QString::fromWCharArray(text, static_cast<qsizetype>(length)).simplified();
    ::LocalFree(text);
    // A phrase in our messages, which end it themselves.
    while (message.endsWith(QChar(u'。')) || message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message;
}
#endif

QString ErrorText(const quorvel::FileStatus& status)
{
#ifdef Q_OS_WIN
    // A Windows code goes before the errno value; when Windows has no text for it, the table below
    // still gets its turn.
    if (status.systemError != 0) {
        QString system = SystemErrorText(status.systemError);
        if (!system.isEmpty())
            return system;
    }
#endif
    for (const ErrorWords& words : kErrorWords)
        if (words.error == status.error)
            return QString::fromUtf16(words.text);
    // An error missing from the table still shows its number, so the reason is not blank.
    return QStringLiteral("系統錯誤 %1").arg(status.error);
}

QString Shown(const std::string& bytes)
{
    return QString::fromStdString(quorvel::VisibleText(quorvel::DisplayText(bytes), kBackslash));
}

// The first failures, one a line, and how many more there were.
QString NamedFailures(const WalkFailures& failures)
{
    QStringList lines;
    // Both texts go into one arg call, which replaces in a single pass: a folder named "a%2" keeps
    // its name, where chained calls would put the reason inside it.
    for (const quorvel::WalkFailure& failure : failures.first)
        lines << QStringLiteral("%1：%2").arg(Shown(failure.folder), ReasonText(failure.status));
    // `count` covers the failures beyond those kept in `first`: with 25 counted and 20 kept, the
    // last line speaks of 5 more.
    if (failures.count > failures.first.size())
        lines << QStringLiteral("及其他 %1 個。").arg(GroupedCount(failures.count - failures.first.size()));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString ReasonText(const quorvel::FileStatus& status)
{
    using Failure = quorvel::FileStatus::Failure;
    switch (status.failure) {
    case Failure::None:
        return {};
    case Failure::NotRegularFile:
        return QStringLiteral("不是一般檔案");
    case Failure::CutShort:
        return QStringLiteral("讀取中斷（%1）").arg(ErrorText(status));
    case Failure::EndedEarly:
        return QStringLiteral("讀取中斷（檔案比開啟時短）");
    case Failure::AttributesUnreadable:
        return QStringLiteral("無法讀取屬性（%1）").arg(ErrorText(status));
    // Leaves the switch for the bare error words, with no phrase around them.
    case Failure::CannotOpen:
        break;
    }
    return ErrorText(status);
}

QString UnopenedInboxesMessage(const QString& dir, const quorvel::FileStatus& status)
{
    return QStringLiteral("無法開啟 Inboxes 目錄 %1：%2。").arg(dir, ReasonText(status));
}

QString ShortScanMessage(const QString& dir, const quorvel::FileStatus& status, std::size_t listed)
{
    return QStringLiteral("Inboxes 目錄 %1 未能讀完：%2。已列出的 %3 個資料夾可能不完整。")
        .arg(dir, ReasonText(status), GroupedCount(listed));
}

QString UnjudgedFoldersMessage(const WalkFailures& failures)
{
    return QStringLiteral("有 %1 個資料夾無法判斷是否為隱藏資料夾，因此未列出：\n%2")
        .arg(GroupedCount(failures.count), NamedFailures(failures));
}

QString UnreadUsersMessage(const WalkFailures& failures)
{
    return QStringLiteral("有 %1 位使用者的 userinfo.txt 無法讀取，未還原：\n%2")
        .arg(GroupedCount(failures.count), NamedFailures(failures));
}
