/*
 * Holds the remote folder tree for a Qt view and updates it in place as folders are read. root_ is
 * an unseen node whose single child is "/"; below it each node owns its children, and byPath_
 * finds a node by its cleaned path. ensurePath adds one folder with its missing ancestors, and
 * setChildren fits a folder's children to a new listing while keeping the nodes that survive. Each
 * change must keep three things in step: the child vectors, the row numbers and byPath_.
 */
#include "files/page/folder_tree_model.h"

#include <algorithm>
#include <set>

#include "common/text.h"
#include "files/remote_entry.h"
#include "ui/icons.h"

namespace vx {

// Nodes are held by unique_ptr, so their addresses stay the same when a child vector shifts; model
// indexes and byPath_ rely on that. `row` caches the position in the parent's children and lets
// indexOfNode work without a search.
struct FolderTreeModel::Node {
    std::string path;
    Node* parent = nullptr;
    size_t row = 0;
    bool open = false;
    std::vector<std::unique_ptr<Node>> children;
};

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {
    // With "/" present from the start, the recursion in ensurePath has a place to stop.
    root_->children.push_back(makeNode("/", root_.get()));
}

FolderTreeModel::~FolderTreeModel() = default;

// Enters the node in byPath_ but leaves its row at 0; the caller must put it among the parent's
// children and renumber.
std::unique_ptr<FolderTreeModel::Node> FolderTreeModel::makeNode(const std::string& path, Node* parent) {
    auto node = std::make_unique<Node>();
    node->path = path;
    node->parent = parent;
    byPath_[path] = node.get();
    return node;
}

// Clears the map entries of a whole subtree and frees nothing. It must run before the nodes are
// erased, or byPath_ would keep dangling pointers.
void FolderTreeModel::forget(Node* node) {
    for (auto& child : node->children) forget(child.get());
    byPath_.erase(node->path);
}

void FolderTreeModel::renumber(Node* node, size_t from) {
    for (size_t i = from; i < node->children.size(); ++i) node->children[i]->row = i;
}

// An invalid index stands for root_, as Qt uses it for the top level; indexOfNode does the
// reverse.
FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::indexOfNode(Node* node) const {
    if (!node || node == root_.get()) return {};
    return createIndex(static_cast<int>(node->row), 0, node);
}

QModelIndex FolderTreeModel::indexOf(const std::string& path) const {
    auto hit = byPath_.find(cleanRemotePath(path));
    return hit == byPath_.end() ? QModelIndex() : indexOfNode(hit->second);
}

std::string FolderTreeModel::pathOf(const QModelIndex& index) const {
    Node* node = nodeOf(index);
    return node == root_.get() ? std::string() : node->path;
}

QModelIndex FolderTreeModel::ensurePath(const std::string& rawPath) {
    const std::string path = cleanRemotePath(rawPath);
    if (auto hit = byPath_.find(path); hit != byPath_.end()) return indexOfNode(hit->second);
    // Climbs until it meets a known folder, then inserts on the way back. With only "/" known,
    // "/var/log" first adds "/var" and then "/var/log" below it.
    Node* parent = nodeOf(ensurePath(remoteDirName(path)));
    // Keep the listing order among what is known: by lower-cased name.
    const std::string key = toLower(remoteBaseName(path));
    // Finds the first child with a greater name. For "home" among bin, Lib and var that is Lib, so
    // the new row is 1 and Lib and var move to 2 and 3. An equal key goes after its match.
    auto pos = std::find_if(parent->children.begin(), parent->children.end(), [&](const auto& c) {
        return toLower(remoteBaseName(c->path)) > key;
    });
    const int row = static_cast<int>(pos - parent->children.begin());
    beginInsertRows(indexOfNode(parent), row, row);
    parent->children.insert(pos, makeNode(path, parent));
    renumber(parent, static_cast<size_t>(row));
    endInsertRows();
    return indexOfNode(parent->children[static_cast<size_t>(row)].get());
}

// Works in three passes: remove, check the order, insert. Children a, b, c, d with a new listing
// a, d, e lose rows 1 to 2 in one step and then gain e as row 2. The nodes of a and d stay, with
// their own children and open state.
void FolderTreeModel::setChildren(const std::string& rawDir, const std::vector<std::string>& rawPaths) {
    Node* node = nodeOf(ensurePath(rawDir));
    std::vector<std::string> wanted;
    wanted.reserve(rawPaths.size());
    for (const auto& p : rawPaths) wanted.push_back(cleanRemotePath(p));
    const QModelIndex parentIndex = indexOfNode(node);

    // Drop the children that are gone, in runs from the end.
    const std::set<std::string> keep(wanted.begin(), wanted.end());
    // Going from the end leaves the rows still to be checked where they are. Each run of
    // neighbours is announced to the view as one removal.
    for (size_t end = node->children.size(); end > 0;) {
        if (keep.contains(node->children[end - 1]->path)) {
            --end;
            continue;
        }
        size_t begin = end - 1;
        while (begin > 0 && !keep.contains(node->children[begin - 1]->path)) --begin;
        beginRemoveRows(parentIndex, static_cast<int>(begin), static_cast<int>(end - 1));
        for (size_t i = begin; i < end; ++i) forget(node->children[i].get());
        node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(begin),
                             node->children.begin() + static_cast<std::ptrdiff_t>(end));
        // Rows are corrected before endRemoveRows, because views may ask for indexes as soon as it
        // signals.
        renumber(node, begin);
        endRemoveRows();
        end = begin;
    }

    // The survivors must be in the new order; otherwise start afresh.
    bool ordered = true;
    // Looks for each child in `wanted`, going on from the last match. Children b, a against a, b
    // fail: b matches at 1 and nothing is left for a. No children at all count as ordered, so the
    // reset below always has rows to remove.
    for (size_t i = 0, w = 0; i < node->children.size() && ordered; ++i) {
        while (w < wanted.size() && wanted[w] != node->children[i]->path) ++w;
        ordered = w < wanted.size();
        ++w;
    }
    // This reset also drops the open state and the known subfolders of the children.
    if (!ordered) {
        beginRemoveRows(parentIndex, 0, static_cast<int>(node->children.size()) - 1);
        for (auto& c : node->children) forget(c.get());
        node->children.clear();
        endRemoveRows();
    }

    // Insert the new ones, a run at a time.
    for (size_t i = 0; i < wanted.size();) {
        if (i < node->children.size() && node->children[i]->path == wanted[i]) {
            ++i;
            continue;
        }
        // wanted[i] is new (the survivors are in order): the run goes up
        // to the next survivor.
        const std::string* next = i < node->children.size() ? &node->children[i]->path : nullptr;
        size_t end = i;
        while (end < wanted.size() && (!next || wanted[end] != *next)) ++end;
        // The run holds at least wanted[i], which differs from the next survivor. Qt takes the
        // last row inclusively, hence end - 1.
        beginInsertRows(parentIndex, static_cast<int>(i), static_cast<int>(end - 1));
        std::vector<std::unique_ptr<Node>> fresh;
        for (size_t k = i; k < end; ++k) fresh.push_back(makeNode(wanted[k], node));
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(i),
                              std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        renumber(node, i);
        endInsertRows();
        i = end;
    }
}

// Changes only the icon. An unknown path or an unchanged state sends no signal.
void FolderTreeModel::setOpen(const std::string& path, bool open) {
    auto hit = byPath_.find(cleanRemotePath(path));
    if (hit == byPath_.end() || hit->second->open == open) return;
    hit->second->open = open;
    QModelIndex idx = indexOfNode(hit->second);
    emit dataChanged(idx, idx, {Qt::DecorationRole});
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    Node* p = nodeOf(parent);
    if (column != 0 || row < 0 || static_cast<size_t>(row) >= p->children.size()) return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

// For "/" the parent is root_, which indexOfNode turns into the invalid index that Qt expects at
// the top level.
QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOfNode(nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children. The invalid index has column -1, so it passes and counts "/".
    if (parent.column() > 0) return 0;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    // Every folder is a branch: its children are known only once read.
    return !parent.isValid() || parent.column() == 0;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = nodeOf(index);
    switch (role) {
        case Qt::DisplayRole: return node->path == "/" ? QString("/") : QString::fromStdString(remoteBaseName(node->path));
        case Qt::ToolTipRole: return QString::fromStdString(node->path);
        // "/" shows the open icon whatever its flag says.
        case Qt::DecorationRole: return node->path == "/" || node->open ? yellowFolderOpenIcon() : yellowFolderIcon();
        default: return {};
    }
}

}  // namespace vx
