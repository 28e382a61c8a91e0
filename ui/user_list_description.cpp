#include "user_list_description.h"

#include "long_work.h"

#include <QItemSelection>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The list's extended selection, key by key as Qt's view does it.
QString SelectionWays()
{
    return QStringLiteral("可選取多位使用者：方向鍵選取一位，Shift+方向鍵或 Shift 加按一下選取一段，"
                          "Ctrl+方向鍵移動而不改變選取，Ctrl+Space 或 Ctrl 加按一下加選或取消一位，"
                          "Space 加選目前這位，Ctrl+A 或按「全選」選取全部。");
}

// What the list shows: first, as it is what changes.
QString ListedUsers(const QString& inboxes, std::size_t found, std::size_t selected)
{
    if (inboxes.isEmpty())
        return QStringLiteral("尚未開啟 Inboxes 目錄。");
    QString listed = QStringLiteral("已開啟 Inboxes 目錄 %1，找到 %2 位使用者。").arg(inboxes, GroupedCount(found));
    if (selected != 0)
        listed += QStringLiteral("已選取 %1 位。").arg(GroupedCount(selected));
    return listed;
}

}  // namespace

QString UserListDescription(const QString& inboxes, std::size_t found, std::size_t selected)
{
    return ListedUsers(inboxes, found, selected) + SelectionWays();
}

std::size_t SelectedRowCount(const QItemSelection& selection)
{
    std::vector<std::pair<int, int>> spans;
    spans.reserve(static_cast<std::size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection)
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::size_t rows = 0;
    int counted = -1;  // the last row counted
    for (auto [top, bottom] : spans) {
        top = std::max(top, counted + 1);
        if (bottom < top)
            continue;
        rows += static_cast<std::size_t>(bottom - top + 1);
        counted = bottom;
    }
    return rows;
}
