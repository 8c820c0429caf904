/*
 * Holds a tree of labelled, checkable items behind mutex_. Handles come from the counter next_,
 * nodes_ keeps them at the index item minus first_, and each node lists its children's handles in
 * insertion order. Every change is made under the lock and then reported through Notify after the
 * lock is released; inserts and clears also raise revision_, while state edits do not. ClickByUser
 * copies its handlers under the lock and calls them unlocked, so a handler may call back into the
 * tree.
 */
#include "platform/ui/CheckTree.h"

#include <algorithm>

namespace ui {

CheckTree::Node* CheckTree::Find(TreeItem item) {
    // Items are removed only all at once, so the handles in nodes_ run unbroken from first_. For
    // example, after items 5, 6 and 7 are cleared, first_ becomes 8, so Find(6) returns null;
    // handles not yet given out fail the size check.
    if (item < first_ || item - first_ >= static_cast<TreeItem>(nodes_.size())) return nullptr;
    return &nodes_[static_cast<size_t>(item - first_)];
}

const CheckTree::Node* CheckTree::Find(TreeItem item) const {
    return const_cast<CheckTree*>(this)->Find(item);
}

const std::vector<TreeItem>& CheckTree::ChildrenOf(TreeItem parent) const {
    static const std::vector<TreeItem> kNone;
    // kNoTreeItem stands for the root. An unknown parent gives an empty list, and callers must
    // hold mutex_.
    if (parent == kNoTreeItem) return top_;
    const Node* node = Find(parent);
    return node ? node->children : kNone;
}

template <class Change>
bool CheckTree::Edit(TreeItem item, Change change) {
    {
        std::lock_guard lock(mutex_);
        Node* node = Find(item);
        if (!node) return false;
        change(node->state);
    }
    Notify();
    return true;
}

TreeItem CheckTree::InsertItem(TreeItem parent, const std::string& label, int64_t data) {
    TreeItem item;
    {
        std::lock_guard lock(mutex_);
        Node* under = parent != kNoTreeItem ? Find(parent) : nullptr;
        // An unknown parent adds nothing, leaves next_ unchanged and does not notify.
        if (parent != kNoTreeItem && !under) return kNoTreeItem;
        // The handle is taken just before the node is appended, which keeps its index in nodes_
        // equal to item minus first_.
        item = next_++;
        (under ? under->children : top_).push_back(item);
        Node node;
        node.state.item = item;
        node.state.parent = parent;
        node.state.label = label;
        node.state.data = data;
        nodes_.push_back(std::move(node));
        ++revision_;
    }
    Notify();
    return item;
}

void CheckTree::DeleteAllItems() {
    {
        std::lock_guard lock(mutex_);
        nodes_.clear();
        top_.clear();
        // Moving first_ to next_ makes every old handle invalid, and no handle number is ever used
        // twice.
        first_ = next_;
        selected_ = kNoTreeItem;
        ++revision_;
    }
    Notify();
}

bool CheckTree::SetCheck(TreeItem item, bool checked) {
    return Edit(item, [&](TreeItemState& s) { s.checked = checked; });
}

bool CheckTree::SetBold(TreeItem item, bool bold) {
    return Edit(item, [&](TreeItemState& s) { s.bold = bold; });
}

bool CheckTree::Expand(TreeItem item) {
    return Edit(item, [](TreeItemState& s) { s.expanded = true; });
}

bool CheckTree::SelectItem(TreeItem item) {
    // The selection is kept in selected_ rather than in item state, and can only be set to an
    // existing item.
    return Edit(item, [&](TreeItemState& s) { selected_ = s.item; });
}

TreeItem CheckTree::GetSelectedItem() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

std::optional<TreeItemState> CheckTree::GetItem(TreeItem item) const {
    std::lock_guard lock(mutex_);
    const Node* node = Find(item);
    if (!node) return std::nullopt;
    return node->state;
}

std::vector<TreeItem> CheckTree::GetChildren(TreeItem parent) const {
    std::lock_guard lock(mutex_);
    return ChildrenOf(parent);
}

std::vector<TreeItemState> CheckTree::GetItems() const {
    std::lock_guard lock(mutex_);
    // Depth first, each item before its children and after its earlier siblings' subtrees.
    std::vector<TreeItemState> items;
    items.reserve(nodes_.size());
    // The stack holds pairs of a sibling list and the next index in it. The lock keeps the
    // children vectors from changing while the walk points into them. For example, top items A and
    // B, with C under A, give A, C, B.
    std::vector<std::pair<const std::vector<TreeItem>*, size_t>> path{{&top_, 0}};
    while (!path.empty()) {
        auto& [siblings, next] = path.back();
        if (next == siblings->size()) {
            path.pop_back();
            continue;
        }
        const Node& node = *Find((*siblings)[next++]);
        items.push_back(node.state);
        path.push_back({&node.children, 0});
    }
    return items;
}

// The path is split on '/', and each part is matched against labels at the current level, the
// first equal label winning. "a/b" finds the top item "a" and then its child "b"; an empty part
// matches only an item with an empty label.
TreeItem CheckTree::FindByPath(std::string_view path) const {
    std::lock_guard lock(mutex_);
    TreeItem parent = kNoTreeItem;
    for (;;) {
        const size_t slash = path.find('/');
        const std::string_view label = path.substr(0, slash);
        const std::vector<TreeItem>& children = ChildrenOf(parent);
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](TreeItem child) { return Find(child)->state.label == label; });
        if (found == children.end()) return kNoTreeItem;
        if (slash == std::string_view::npos) return *found;
        parent = *found;
        path.remove_prefix(slash + 1);
    }
}

uint64_t CheckTree::GetRevision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void CheckTree::OnClick(std::function<void(TreeItem, bool)> handler) {
    std::lock_guard lock(mutex_);
    clickHandler_ = std::move(handler);
}

void CheckTree::OnCheck(std::function<void(TreeItem, bool)> handler) {
    std::lock_guard lock(mutex_);
    checkHandler_ = std::move(handler);
}

bool CheckTree::ClickByUser(TreeItem item, bool onCheckBox) {
    std::function<void(TreeItem, bool)> click, check;
    {
        std::lock_guard lock(mutex_);
        // An unknown item returns false without calling either handler.
        if (!Find(item)) return false;
        click = clickHandler_;
        check = checkHandler_;
    }
    if (click) click(item, onCheckBox);
    if (!onCheckBox) return true;
    bool checked = false;
    // The click handler may have rebuilt the tree; a box that is gone is not flipped.
    if (!Edit(item, [&](TreeItemState& s) { checked = s.checked = !s.checked; })) return true;
    // The check handler receives the new state of the box, after the click handler has run and
    // after the flip has been reported through Notify.
    if (check) check(item, checked);
    return true;
}

}  // namespace ui
