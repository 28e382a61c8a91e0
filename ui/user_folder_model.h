// The entries of the user list: each folder name's bytes as the directory
// holds them, shown as text only when a row is painted, with control and
// bidirectional characters made visible (one row per name, read in the
// order of its characters), and whole in the row's tooltip.
#pragma once

#include <QAbstractListModel>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class UserFolderModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit UserFolderModel(QObject* parent = nullptr);

    void SetNames(std::vector<std::string> names);
    // Puts `batch` after the names the list holds, as a scan finds them.
    // They join the rows in pieces that grow with the list, since a view
    // walks all its rows again after each insertion: a fill of any length
    // then costs the view a few walks of the whole, and names that come
    // slowly still show within a moment.
    void AppendNames(std::vector<std::string>& batch);
    // Makes the names appended so far rows now, as at the end of a scan.
    void ShowArrived();
    // The rows' names, in list order.
    const std::vector<std::string>& Names() const { return *names_; }
    // The names for a walk of its own, which may outlive the list's turn to
    // change: the list then changes a copy, never the walk's.
    std::shared_ptr<const std::vector<std::string>> SharedNames() const { return names_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string>& Writable();

    std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> arrived_;  // appended, not yet rows
    QTimer showSoon_;
};
