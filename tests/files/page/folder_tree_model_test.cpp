// The folder tree model: lazy children, subtrees kept across re-reads,
// and Qt's own consistency checks on every change.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "files/page/folder_tree_model.h"

namespace vx {
namespace {

std::vector<std::string> childrenOf(const FolderTreeModel& m, const std::string& path) {
    std::vector<std::string> out;
    const QModelIndex parent = m.indexOf(path);
    for (int r = 0; r < m.rowCount(parent); ++r) out.push_back(m.pathOf(m.index(r, 0, parent)));
    return out;
}

TEST(FolderTreeModel, FillsLazilyAndKeepsSubtreesAcrossReads) {
    FolderTreeModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.pathOf(m.index(0, 0)), "/");
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "/");
    EXPECT_TRUE(m.hasChildren(m.index(0, 0))) << "a branch before it is read";
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);

    m.setChildren("/", {"/boot", "/etc", "/usr"});
    m.setChildren("/etc", {"/etc/apt", "/etc/ssh"});
    m.setChildren("/etc/ssh", {"/etc/ssh/sshd_config.d"});
    EXPECT_EQ(childrenOf(m, "/"), (std::vector<std::string>{"/boot", "/etc", "/usr"}));
    EXPECT_EQ(m.data(m.indexOf("/etc/ssh")).toString(), "ssh");

    // A re-read: /boot gone, /home and /var new, /etc keeps its subtree.
    const QPersistentModelIndex etc = m.indexOf("/etc");
    m.setChildren("/", {"/etc", "/home", "/usr", "/var"});
    EXPECT_EQ(childrenOf(m, "/"), (std::vector<std::string>{"/etc", "/home", "/usr", "/var"}));
    EXPECT_TRUE(etc.isValid());
    EXPECT_EQ(m.pathOf(etc), "/etc");
    EXPECT_EQ(childrenOf(m, "/etc/ssh"), (std::vector<std::string>{"/etc/ssh/sshd_config.d"}));
    EXPECT_FALSE(m.indexOf("/boot").isValid());

    // A folder emptied on the server loses its children.
    m.setChildren("/etc", {});
    EXPECT_TRUE(childrenOf(m, "/etc").empty());
    EXPECT_FALSE(m.indexOf("/etc/ssh/sshd_config.d").isValid());
}

TEST(FolderTreeModel, DeepPathsAppearBeforeTheirParentsAreRead) {
    FolderTreeModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex doc = m.ensurePath("/usr/share//doc/");
    EXPECT_EQ(m.pathOf(doc), "/usr/share/doc");
    EXPECT_EQ(m.pathOf(doc.parent()), "/usr/share");
    // Reading the parent later keeps the node and adds its siblings in order.
    m.setChildren("/usr/share", {"/usr/share/applications", "/usr/share/doc", "/usr/share/zoneinfo"});
    EXPECT_EQ(m.indexOf("/usr/share/doc").row(), 1);
    EXPECT_EQ(childrenOf(m, "/usr/share").size(), 3u);
    // A different order from the server (names that differ only in case)
    // rebuilds the children rather than mixing them up.
    m.setChildren("/usr/share", {"/usr/share/doc", "/usr/share/applications"});
    EXPECT_EQ(childrenOf(m, "/usr/share"), (std::vector<std::string>{"/usr/share/doc", "/usr/share/applications"}));
}

}  // namespace
}  // namespace vx
