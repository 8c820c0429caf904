#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

// Handle of an item of a check-box tree; kNoTreeItem stands for none (and, as a parent, for the top).
using TreeItem = int;
inline constexpr TreeItem kNoTreeItem = 0;

struct TreeItemState {
    TreeItem item = kNoTreeItem;
    TreeItem parent = kNoTreeItem;
    std::string label;
    int64_t data = 0;
    bool checked = false;
    bool bold = false;
    bool expanded = false;
};

// A tree whose items carry a label, a number for the owner, a check box, a bold state and an expanded
// state, with several items at the top and one selected item. A person's click goes to the owner's click
// handler; a click on the check box then flips the box and goes to the check handler. Handles stay valid
// until DeleteAllItems and are never reused by one tree.
class CheckTree : public Observable {
public:
    // Appends an item under parent (kNoTreeItem: at the top); kNoTreeItem when parent is not an item.
    TreeItem InsertItem(TreeItem parent, const std::string& label, int64_t data = 0);
    void DeleteAllItems();

    // Each is false when item is not an item of the tree.
    bool SetCheck(TreeItem item, bool checked);
    bool SetBold(TreeItem item, bool bold);
    bool Expand(TreeItem item);
    bool SelectItem(TreeItem item);

    TreeItem GetSelectedItem() const;
    std::optional<TreeItemState> GetItem(TreeItem item) const;
    // The items under parent in order (kNoTreeItem: the top items).
    std::vector<TreeItem> GetChildren(TreeItem parent) const;
    // Every item, each after its parent.
    std::vector<TreeItemState> GetItems() const;
    // The item reached by labels separated by '/' from the top ("Focus/Auto Focus"); where labels repeat,
    // the first; kNoTreeItem when none.
    TreeItem FindByPath(std::string_view path) const;
    // Counts the changes of the items present (insertions and deletions), so views know when to rebuild
    // rather than refresh.
    uint64_t GetRevision() const;

    // The handlers run on the thread of the click, without the tree's lock.
    void OnClick(std::function<void(TreeItem item, bool onCheckBox)> handler);
    void OnCheck(std::function<void(TreeItem item, bool checked)> handler);
    // A person clicked item, on its check box or elsewhere on it; false when it is not an item.
    bool ClickByUser(TreeItem item, bool onCheckBox);

private:
    struct Node {
        TreeItemState state;
        std::vector<TreeItem> children;  // in insertion order
    };
    Node* Find(TreeItem item);
    const Node* Find(TreeItem item) const;
    const std::vector<TreeItem>& ChildrenOf(TreeItem parent) const;
    template <class Change>
    bool Edit(TreeItem item, Change change);

    mutable std::mutex mutex_;
    // Item first_ + i is nodes_[i]: every item is found, and appended under its parent, in constant time.
    std::vector<Node> nodes_;
    std::vector<TreeItem> top_;
    TreeItem first_ = 1;
    TreeItem selected_ = kNoTreeItem;
    TreeItem next_ = 1;
    uint64_t revision_ = 0;
    std::function<void(TreeItem, bool)> clickHandler_;
    std::function<void(TreeItem, bool)> checkHandler_;
};

}  // namespace ui
