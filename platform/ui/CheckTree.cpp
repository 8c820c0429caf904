#include "platform/ui/CheckTree.h"

#include <algorithm>

namespace ui {

TreeItemState* CheckTree::Find(TreeItem item) {
    auto found =
        std::find_if(items_.begin(), items_.end(), [&](const TreeItemState& s) { return s.item == item; });
    return found == items_.end() ? nullptr : &*found;
}

const TreeItemState* CheckTree::Find(TreeItem item) const {
    return const_cast<CheckTree*>(this)->Find(item);
}

template <class Change>
bool CheckTree::Edit(TreeItem item, Change change) {
    {
        std::lock_guard lock(mutex_);
        TreeItemState* state = Find(item);
        if (!state) return false;
        change(*state);
    }
    Notify();
    return true;
}

TreeItem CheckTree::InsertItem(TreeItem parent, const std::string& label, int64_t data) {
    TreeItem item;
    {
        std::lock_guard lock(mutex_);
        if (parent != kNoTreeItem && !Find(parent)) return kNoTreeItem;
        item = next_++;
        TreeItemState state;
        state.item = item;
        state.parent = parent;
        state.label = label;
        state.data = data;
        // After the parent's last descendant, so every item follows its parent and its earlier siblings.
        auto at = items_.end();
        if (parent != kNoTreeItem) {
            std::vector<TreeItem> subtree{parent};
            at = std::find_if(items_.begin(), items_.end(),
                              [&](const TreeItemState& s) { return s.item == parent; });
            for (++at; at != items_.end(); ++at) {
                if (std::find(subtree.begin(), subtree.end(), at->parent) == subtree.end()) break;
                subtree.push_back(at->item);
            }
        }
        items_.insert(at, std::move(state));
        ++revision_;
    }
    Notify();
    return item;
}

void CheckTree::DeleteAllItems() {
    {
        std::lock_guard lock(mutex_);
        items_.clear();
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
    return Edit(item, [&](TreeItemState& s) { selected_ = s.item; });
}

TreeItem CheckTree::GetSelectedItem() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

std::optional<TreeItemState> CheckTree::GetItem(TreeItem item) const {
    std::lock_guard lock(mutex_);
    const TreeItemState* state = Find(item);
    if (!state) return std::nullopt;
    return *state;
}

std::vector<TreeItem> CheckTree::GetChildren(TreeItem parent) const {
    std::lock_guard lock(mutex_);
    std::vector<TreeItem> children;
    for (const auto& s : items_) {
        if (s.parent == parent) children.push_back(s.item);
    }
    return children;
}

std::vector<TreeItemState> CheckTree::GetItems() const {
    std::lock_guard lock(mutex_);
    return items_;
}

TreeItem CheckTree::FindByPath(std::string_view path) const {
    std::lock_guard lock(mutex_);
    TreeItem parent = kNoTreeItem;
    for (;;) {
        const size_t slash = path.find('/');
        const std::string_view label = path.substr(0, slash);
        auto found = std::find_if(items_.begin(), items_.end(), [&](const TreeItemState& s) {
            return s.parent == parent && s.label == label;
        });
        if (found == items_.end()) return kNoTreeItem;
        if (slash == std::string_view::npos) return found->item;
        parent = found->item;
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
        if (!Find(item)) return false;
        click = clickHandler_;
        check = checkHandler_;
    }
    if (click) click(item, onCheckBox);
    if (!onCheckBox) return true;
    bool checked = false;
    // The click handler may have rebuilt the tree; a box that is gone is not flipped.
    if (!Edit(item, [&](TreeItemState& s) { checked = s.checked = !s.checked; })) return true;
    if (check) check(item, checked);
    return true;
}

}  // namespace ui
