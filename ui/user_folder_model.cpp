#include "user_folder_model.h"

#include "backup_gathering.h"
#include "display_text.h"

#include <algorithm>

namespace {

// Where the backslash is the path separator it is shown as it is.
constexpr quorvel::Backslash kBackslash =
    quorvel::kPathSeparator == '\\' ? quorvel::Backslash::AsIs : quorvel::Backslash::Escaped;

// A tooltip shows the whole of a long name in lines of this many characters.
constexpr qsizetype kToolTipLine = 64;

QString WrappedForToolTip(const QString& text)
{
    QString wrapped;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype length = std::min(kToolTipLine, text.size() - start);
        if (start + length < text.size() && text[start + length].isLowSurrogate())
            --length;  // never between the halves of a character
        if (!wrapped.isEmpty())
            wrapped += QLatin1Char('\n');
        wrapped += QStringView(text).mid(start, length);
        start += length;
    }
    return wrapped;
}

}  // namespace

void UserFolderModel::SetNames(std::vector<std::string> names)
{
    beginResetModel();
    names_ = std::make_shared<std::vector<std::string>>(std::move(names));
    endResetModel();
}

std::vector<std::string>& UserFolderModel::Writable()
{
    if (names_.use_count() > 1)
        names_ = std::make_shared<std::vector<std::string>>(*names_);
    return *names_;
}

void UserFolderModel::AppendNames(std::vector<std::string>& batch)
{
    if (batch.empty())
        return;
    std::vector<std::string>& names = Writable();
    const int first = static_cast<int>(names.size());
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    names.insert(names.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    endInsertRows();
}

int UserFolderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(names_->size());
}

QVariant UserFolderModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= rowCount())
        return {};
    const std::string& name = (*names_)[static_cast<std::size_t>(index.row())];
    QString shown = QString::fromStdString(quorvel::VisibleText(quorvel::DisplayText(name), kBackslash));
    return role == Qt::ToolTipRole ? WrappedForToolTip(shown) : shown;
}
