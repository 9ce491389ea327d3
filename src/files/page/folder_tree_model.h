// The folder tree of the file browser as a Qt item model. Node ids are
// normalised absolute paths; the one top-level node is "/". Folders are
// filled in lazily: every node shows an expander until it is read, and
// setChildren() replaces a node's children while keeping the subtrees of
// the folders that are still there (so open branches stay open).
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The children of `dir` become `childPaths` (folder paths in listing
    // order); `dir` and its ancestors are made first when missing.
    void setChildren(const std::string& dir, const std::vector<std::string>& childPaths);
    // The node of `path`, made with its ancestors when missing.
    QModelIndex ensurePath(const std::string& path);
    // Invalid when the tree has no node for `path`.
    QModelIndex indexOf(const std::string& path) const;
    std::string pathOf(const QModelIndex& index) const;
    // Open nodes draw the open folder icon.
    void setOpen(const std::string& path, bool open);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(Node* node) const;
    void forget(Node* node);
    void renumber(Node* node, size_t from);
    std::unique_ptr<Node> makeNode(const std::string& path, Node* parent);

    std::unique_ptr<Node> root_;  // holds "/" as its only child
    std::unordered_map<std::string, Node*> byPath_;
};

}  // namespace vx
