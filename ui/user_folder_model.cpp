#include "user_folder_model.h"

#include "shown_names.h"

#include <algorithm>

namespace {

// The least piece of names that joins the rows at once; a larger piece
// waits until it is as long as the list: each insertion makes a view walk
// every row again, so the walks of a whole fill add up to about twice its
// length.
constexpr std::size_t kFewestJoining = 1024;
// Names that come slowly show within this time, or within a millisecond
// for each thousand rows, so that the view's walks for them take a small
// share of the fill however long the list.
constexpr int kShowWithinMilliseconds = 100;
constexpr std::size_t kRowsForAMillisecond = 1000;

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

UserFolderModel::UserFolderModel(QObject* parent) : QAbstractListModel(parent)
{
    showSoon_.setSingleShot(true);
    connect(&showSoon_, &QTimer::timeout, this, &UserFolderModel::ShowArrived);
}

void UserFolderModel::SetNames(std::vector<std::string> names)
{
    showSoon_.stop();
    arrived_.clear();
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
    arrived_.insert(arrived_.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (arrived_.size() >= std::max(kFewestJoining, names_->size()))
        ShowArrived();
    else if (!arrived_.empty() && !showSoon_.isActive())
        showSoon_.start(std::max(kShowWithinMilliseconds, static_cast<int>(names_->size() / kRowsForAMillisecond)));
}

void UserFolderModel::ShowArrived()
{
    showSoon_.stop();
    if (arrived_.empty())
        return;
    std::vector<std::string>& names = Writable();
    const int first = static_cast<int>(names.size());
    beginInsertRows({}, first, first + static_cast<int>(arrived_.size()) - 1);
    names.insert(names.end(), std::make_move_iterator(arrived_.begin()), std::make_move_iterator(arrived_.end()));
    endInsertRows();
    arrived_.clear();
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
    QString shown = ShownText(name);
    return role == Qt::ToolTipRole ? WrappedForToolTip(shown) : shown;
}
