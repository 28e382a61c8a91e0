// The entries of the user list: each folder name's bytes as the directory
// holds them, shown as text only when a row is painted, with control and
// bidirectional characters made visible (one row per name, read in the
// order of its characters), and whole in the row's tooltip.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

class UserFolderModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void SetNames(std::vector<std::string> names);
    const std::vector<std::string>& Names() const { return names_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string> names_;
};
