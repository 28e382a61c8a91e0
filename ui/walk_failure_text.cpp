#include "walk_failure_text.h"

#include "display_text.h"
#include "long_work.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

constexpr quorvel::Backslash kBackslash =
    quorvel::kPathSeparator == '\\' ? quorvel::Backslash::AsIs : quorvel::Backslash::Escaped;

// The reasons an administrator meets on a share or a locked-down disk in
// their words; any other as the system says it.
QString ErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("權限不足");
    case ENOENT:
        return QStringLiteral("找不到檔案或目錄");
    case ENOTDIR:
        return QStringLiteral("不是目錄");
    case EIO:
        return QStringLiteral("輸入/輸出錯誤");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開啟的檔案過多");
    case ENOMEM:
        return QStringLiteral("記憶體不足");
    case ENAMETOOLONG:
        return QStringLiteral("路徑過長");
    case ETIMEDOUT:
        return QStringLiteral("連線逾時");
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
        return QStringLiteral("無法連線到伺服器");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString Shown(const std::string& bytes)
{
    return QString::fromStdString(quorvel::VisibleText(quorvel::DisplayText(bytes), kBackslash));
}

// The first failures, one a line, and how many more there were.
QString NamedFailures(const WalkFailures& failures)
{
    QStringList lines;
    for (const quorvel::WalkFailure& failure : failures.first)
        lines << QStringLiteral("%1：%2").arg(Shown(failure.folder), ReasonText(failure.status));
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
        return QStringLiteral("讀取中斷（%1）").arg(ErrorText(status.error));
    case Failure::EndedEarly:
        return QStringLiteral("讀取中斷（檔案比開啟時短）");
    case Failure::AttributesUnreadable:
        return QStringLiteral("無法讀取屬性（%1）").arg(ErrorText(status.error));
    case Failure::CannotOpen:
        break;
    }
    return ErrorText(status.error);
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
